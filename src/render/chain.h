#pragma once
// Font fallback chains and scripts. Once a chain is installed, every font handed out by
// Font looks for a character its face lacks in, by the character's script: the face's own
// fallbacks, the base faces, the chain's font for that script, the chain's files and,
// when asked, a font found in the system font folders. Characters that no font has are
// collected and taken after the render.
//
// The state lock guards the installed chain, its generation, the missing set and the
// system font cache; it is never held together with the font-cache lock of faces.h.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pil/font.h"

namespace render {

// A fallback chain. Each font entry is a face name: a built-in face, an absolute font file
// path or the file name of an embedded font.
struct Chain {
    std::vector<std::string> Files;  // tried for every script, after the script's own font
    std::map<std::string, std::string, std::less<>> Scripts;  // script name -> font tried first
    bool System = false;             // also search the system font folders
    std::vector<std::string> Dirs;   // the folders to search; empty: the default ones
    bool operator==(const Chain&) const = default;
};

// The font to measure and draw with: the plain font of faces.h while no chain is installed,
// afterwards a font that falls back through the chain. Raises pil::Error for a face that
// cannot be opened.
pil::FontPtr Font(std::string_view name, double size);

// Installs a chain for every font handed out from now on (fonts handed out before keep
// theirs) and forgets the missing characters and the system fonts found so far. Installing
// the chain that is installed already only forgets the missing characters, so a server that
// installs its chain before each render keeps its fonts; a new chain drops the cached fonts
// of the old.
void SetChain(Chain chain);

// Installs no chain: fonts handed out from now on are the plain fonts of faces.h again, as
// before the first SetChain, and the cached fonts of the old chain are dropped. For code that
// borrows the process's fonts for a while (the tests of one program share a process).
void ClearChain();

// The generation of the installed chain: 0 before the first, one more for each change.
int64_t ChainGeneration();

// The characters no font could draw since the last call or installation, ascending, each
// once; the set is emptied.
std::vector<char32_t> TakeMissing();

// The script of a character: "han", "hangul", "thai", "hebrew", "arabic", "devanagari",
// "bengali", "tamil", "armenian", "georgian", "ethiopic", "greek", "cyrillic", "latin",
// "emoji", "symbols", or empty for ASCII and characters of no listed script.
std::string_view Script(char32_t c);

// The name of a script for people: "Chinese or Japanese", "Korean", "other", "symbol",
// "Hebrew", ...
std::string ScriptName(std::string_view script);

// The face name or chain entry that draws c in the face, or empty when none does.
std::string Which(std::string_view face, char32_t c);

// ---- Module-private: declared here for the tests. ----

// The plain font wrapped with the installed chain's fallback and missing callbacks; the
// plain font itself while no chain is installed.
pil::FontPtr withChain(const pil::FontPtr& plain, std::string_view name, double size);

// The missing callback of chained fonts: records c unless it is white space, a control or a
// format character (marks are recorded: they print as boxes too).
void noteMissing(char32_t c);

// The fallback entries for a face and script, in order, duplicates kept.
std::vector<std::string> chainNames(const Chain& chain, std::string_view face, std::string_view script);

// The fonts a chained font of the face and size tries for a character of the script: each
// entry of chainNames in the face's style, with synthetic bold or slant where it lacks it.
std::vector<pil::FontPtr> fallbackFonts(const Chain& chain, std::string_view face, double size,
                                        std::string_view script);

// Whether the font file's face maps c to a real glyph.
bool covers(const std::string& path, char32_t c);

}  // namespace render
