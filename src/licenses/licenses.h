#pragma once
// The outside components the program is made with (fonts, icons, libraries, ported code) and
// their licences, in the table's fixed order.
#include <string>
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

// The table. So far it holds the built-in fonts.
const std::vector<Component>& Table();

}  // namespace licenses
