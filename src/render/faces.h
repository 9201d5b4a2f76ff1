#pragma once
// Face names and the font cache. A face name is a built-in face ("sans", "serif-bold",
// "hand"), an absolute path to a font file, or the file name of an embedded font. Fonts are
// opened once per face and whole pixel size and shared for the life of the process.
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pil/font.h"

namespace render {

// Style pair of a face.
struct face {
    bool bold = false;
    bool italic = false;
    bool operator==(const face&) const = default;
    auto operator<=>(const face&) const = default;
};

// The fixed tables, built when the program starts and only read afterwards.
extern const std::map<std::string, std::string, std::less<>> FaceFiles;      // face -> file
extern const std::map<std::string, double, std::less<>> SizeFactors;         // face -> factor
extern const std::map<std::string, std::vector<std::string>, std::less<>> FaceFallbacks;
extern const std::map<std::string, std::map<face, std::string>, std::less<>> Variants;
extern const std::vector<std::string> BaseFaces;                           // tried in every chain
extern const std::map<std::string, double, std::less<>> FitAllowance;        // face -> share

// Key of the font cache: the face name as asked, the whole size, and the chain generation
// (0 for a plain font).
struct fontKey {
    std::string name;
    int64_t size = 0;
    int64_t chain = 0;
    auto operator<=>(const fontKey&) const = default;
};

// A size truncated to whole pixels, at least 1 (also for NaN and infinities).
int64_t wholeSize(double size);

// The face alone (with its face fallbacks, without a chain). Raises pil::Error when the face
// cannot be opened: "can't open the font " + the resolved file, or the font's own error.
pil::FontPtr plainFont(std::string_view name, double size);

// plainFont, or null on any failure.
pil::FontPtr tryFont(std::string_view name, double size);

// Bold and italic as the face name (or the file's own name) says.
face faceOf(std::string_view name);

// The face (or sibling file, for a path) that has the wanted style, else the name itself.
std::string variant(std::string_view name, bool bold, bool italic);

// The font, or a synthetic copy adding the bold and slant that the candidate lacks.
pil::FontPtr matchFace(const pil::FontPtr& font, face candidate, face wanted, double size);

// The font cache, also holding the chained fonts: look up and store under the font-cache
// lock. Never hold another font lock while calling these.
pil::FontPtr cachedFont(const fontKey& key);
void cacheFont(const fontKey& key, pil::FontPtr font);
// Forgets the chained fonts of every generation but keep (plain fonts stay): fonts of an old
// chain are never handed out again, and a long-running process must not keep them all.
void dropChainedFonts(int64_t keep);
// The number of fonts in the cache, plain and chained.
std::size_t cachedFonts();

// Largest font file read from disk.
inline constexpr int64_t kMaxFontFileBytes = int64_t(128) << 20;

}  // namespace render
