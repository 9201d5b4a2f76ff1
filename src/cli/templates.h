#pragma once
// The pieces of the template file commands (scrivlet templates eject|new|diff|reset) that
// are worth testing on their own.
#include <cstddef>
#include <string>
#include <string_view>

namespace cli {

// The longest name templates new writes a file for, in characters.
inline constexpr size_t kMaxTemplateName = 64;

// A name templates new may write a file for: letters, digits, "-" and "_", starting with a
// letter or digit, at most kMaxTemplateName characters. Nothing else, so the name can
// neither leave its folder nor change the YAML it is written into.
bool usableName(std::string_view name);

// The first of PATH.bak, PATH.bak.1, PATH.bak.2 ... that nothing has (a link counts).
std::string freeBackup(const std::string& path);

// " --example " and the first example of the template as the catalogue knows it, or "".
std::string exampleFlag(const std::string& name);

// The diff keeps a table of (old lines + 1) × (new lines + 1) counts; past this many cells it
// writes every old line out and every new line in instead, so a huge file can't take the
// memory (64 MB of table).
inline constexpr size_t kMaxDiffCells = size_t(16) << 20;

// The line diff of two texts: "--- OLD\n+++ NEW\n" and hunks headed "@@ line N @@" (N the old
// line number) with two lines of context, changes at most four lines apart sharing a hunk;
// empty when the texts are equal.
std::string unifiedDiff(const std::string& oldName, const std::string& newName, std::string_view oldText,
                        std::string_view newText);

}  // namespace cli
