#pragma once
// The fixed tables of the editor's palette: the display titles of the block kinds, the
// groups the palette shows them in and the ready-made sections of blocks.
#include <map>
#include <string>
#include <vector>

namespace studio {

struct PaletteGroup {
    std::string name;
    std::vector<std::string> kinds;
};

struct PaletteSection {
    std::string name, desc, yaml;  // yaml: a list of blocks, inserted as it stands
};

// Kind name to display title.
const std::map<std::string, std::string, std::less<>>& blockTitles();
const std::vector<PaletteGroup>& paletteGroups();
const std::vector<PaletteSection>& paletteSections();

}  // namespace studio
