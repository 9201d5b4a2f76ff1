#pragma once
// Help: the summary, the usage text of every command and subcommand, and a help made from any
// template (built-in, preset or the user's own).
#include <map>
#include <string>
#include <string_view>

#include "cli/commands.h"

namespace cli {

// The maker's Apple developer team that a macOS download's signature must name; none in this
// build, which checks no macOS code signature.
inline constexpr std::string_view kSigningTeam = "";

// Command, or command and subcommand joined by one space, to its usage text.
const std::map<std::string, std::string>& usageTexts();
// Other spellings of a help key ("printers" for "printer", "fonts get" for "fonts fetch").
const std::map<std::string, std::string>& helpAliases();
// Written after a template's help.
extern const std::string kTemplateHelpTail;

// scrivlet help [WORDS], and WORDS --help: the summary, a usage text, a template's help, or the
// usage of print for an existing file or folder.
void showHelp(Opts& o, const Words& words);

// The help of a template of that name, as templates show gives it, then the tail; false when
// no template has the name.
bool templateHelp(Opts& o, const std::string& name);

}  // namespace cli
