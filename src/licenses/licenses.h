#pragma once
// The outside components the program is made with (fonts, icons, libraries, ported code) and
// their licences, in the table's fixed order.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace licenses {

struct Component {
    std::string Name;
    std::string Kind;  // "font", "icons", "library" or "ported code"
    std::string Version;
    std::string Source;     // the project's web address
    std::string Copyright;  // the copyright line of its licence
    std::string License;    // an SPDX expression
    std::string File;       // the built-in file holding the licence text
    std::string Covers;     // what it provides inside the program
};

// The table. The libraries' versions are those of the headers this build was compiled with.
const std::vector<Component>& Table();

// The component a name stands for, compared in lower case: the first whose name or file (with
// or without ".txt") equals it, else the first whose name begins with it.
std::optional<Component> Find(std::string_view name);

// The built-in licence text of a component. A file missing from the build is a bug and
// raises std::logic_error.
std::string_view Text(const Component& c);

// The notices the FreeType and the JPEG library licences ask to be shown with the program.
extern const char* const kFreeTypeNotice;
extern const char* const kJPEGNotice;

}  // namespace licenses
