#pragma once
// Where the system keeps its fonts, and which files there count as fonts. Module-private
// to render; declared here for the chain and the tests.
#include <functional>
#include <string>
#include <vector>

#include "sys/env.h"

namespace render {

// The system font folders on Linux: /usr/share/fonts, /usr/local/share/fonts,
// $XDG_DATA_HOME/fonts (else ~/.local/share/fonts) and ~/.fonts. The folders under the
// home folder are left out when the environment names no home.
std::vector<std::string> systemFontDirs(const sys::Env& env);

// The folders searched when a chain names none: systemFontDirs of the process environment.
// Tests put other folders in its place before any chain searches.
extern std::function<std::vector<std::string>()> fontDirs;

// Every file under the folders (all subfolders, links to folders not followed) whose
// extension, lower-cased, is ".ttf" or ".ttc", sorted by the bytes of the full paths.
// Whatever cannot be read, a missing folder included, is skipped.
std::vector<std::string> fontFiles(const std::vector<std::string>& dirs);

// Bounds of the walk, so that a strange tree cannot hang or exhaust the search.
inline constexpr int kMaxFontDirDepth = 32;
inline constexpr std::size_t kMaxFontFiles = 100000;
inline constexpr std::size_t kMaxFontDirEntries = 1000000;

}  // namespace render
