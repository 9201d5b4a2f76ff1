/*
 * Turns a face name and a size into an opened font, and picks or imitates the bold and italic
 * forms of a face. plainFont resolves the name to a file, takes that file's bytes from one cache
 * and keeps the opened font in another. variant looks for a real face or sibling file in the
 * wanted style, and matchFace synthesises whatever that choice still lacks. Both caches share one
 * non-recursive mutex, so code that already holds it must not call back into the functions that
 * lock it.
 */
#include "render/faces.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "assets/fonts.h"
#include "sys/ascii.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"

namespace render {

const std::map<std::string, std::string, std::less<>> FaceFiles = {
    {"sans", "Inter-Regular.ttf"},
    {"sans-medium", "Inter-Medium.ttf"},
    {"sans-semibold", "Inter-SemiBold.ttf"},
    {"sans-bold", "Inter-Bold.ttf"},
    {"sans-xbold", "Inter-ExtraBold.ttf"},
    {"sans-black", "Inter-Black.ttf"},
    {"sans-italic", "Inter-Italic.ttf"},
    {"serif", "NotoSerifDisplay-Regular.ttf"},
    {"serif-bold", "NotoSerifDisplay-Bold.ttf"},
    {"serif-italic", "NotoSerifDisplay-Italic.ttf"},
    {"serif-sbi", "NotoSerifDisplay-SemiBoldItalic.ttf"},
    {"mono", "JetBrainsMono-Regular.ttf"},
    {"mono-bold", "JetBrainsMono-Bold.ttf"},
    {"cond-black", "NotoSans-CondensedBlack.ttf"},
    {"cond-bold", "NotoSans-CondensedBold.ttf"},
    {"hand", "PlaypenSans-Regular.ttf"},
    {"hand-bold", "PlaypenSans-Bold.ttf"},
    {"script", "Caveat-Regular.ttf"},
    {"script-bold", "Caveat-Bold.ttf"},
};

// Applied when the font is opened, while the cache key keeps the unscaled size: "script" at 20
// opens at round(26.4) = 26 pixels, "hand" at round(18.8) = 19.
const std::map<std::string, double, std::less<>> SizeFactors = {
    {"hand", 0.94}, {"hand-bold", 0.94}, {"script", 1.32}, {"script-bold", 1.32}};

// plainFont follows these entries recursively and caches a face only after its fallbacks are open,
// so the table must stay free of cycles.
const std::map<std::string, std::vector<std::string>, std::less<>> FaceFallbacks = {
    {"hand", {"sans"}},
    {"hand-bold", {"sans-bold"}},
    {"script", {"hand", "sans"}},
    {"script-bold", {"hand-bold", "sans-bold"}},
};

// Keys are {bold, italic}. "sans" has no bold italic file and gives its bold, leaving the slant to
// matchFace; "mono" has no italic entry, so variant returns "mono" itself.
const std::map<std::string, std::map<face, std::string>, std::less<>> Variants = {
    {"sans", {{{true, false}, "sans-bold"}, {{false, true}, "sans-italic"}, {{true, true}, "sans-bold"}}},
    {"serif", {{{true, false}, "serif-bold"}, {{false, true}, "serif-italic"}, {{true, true}, "serif-sbi"}}},
    {"mono", {{{true, false}, "mono-bold"}, {{true, true}, "mono-bold"}}},
};

const std::vector<std::string> BaseFaces = {"sans", "serif", "mono", "cond-bold"};

const std::map<std::string, double, std::less<>> FitAllowance = {{"script", 0.12}, {"script-bold", 0.12}};

namespace {

// The font-cache lock guards both caches. Nothing else is held with it except while a new
// font is opened (which takes no other lock).
std::mutex cacheMu;
std::map<fontKey, pil::FontPtr> fontCache;
// Keyed by the resolved file, so one file opened at several sizes is read once. Failures are not
// stored, and a missing file is looked for again on the next request.
std::map<std::string, pil::FontFile, std::less<>> fileCache;

// A whole regular file within the cap, or nothing: a file that cannot be read is no font.
std::optional<pil::FontFile> readFontFile(const std::string& path) {
    try {
        auto bytes =
            std::make_shared<const std::string>(sys::ReadFile(path, static_cast<std::size_t>(kMaxFontFileBytes)));
        // The view points at the characters of the heap string, which stay put when the owning
        // pointer is moved into the result.
        const std::string_view view = *bytes;
        return pil::FontFile{view, std::move(bytes)};
    } catch (const sys::Error&) {
        return std::nullopt;
    }
}

// The bytes of a resolved font file; the caller holds the font-cache lock. The built-in
// fonts are read where the program holds them, not copied.
pil::FontFile fontBytes(const std::string& file) {
    auto it = fileCache.find(file);
    if (it != fileCache.end()) return it->second;
    std::optional<pil::FontFile> bytes;
    // Only an absolute path is read from disk; a relative name is looked up among the built-in
    // fonts alone.
    if (!file.empty() && file[0] == '/') {
        bytes = readFontFile(file);
    } else if (auto b = assets::Font(file)) {
        // There is no owner to keep alive: these bytes last as long as the program.
        bytes = pil::FontFile{*b, nullptr};
    } else if (auto h = fontpack::Font(file)) {
        bytes = pil::FontFile{*h, nullptr};
    }
    if (!bytes) throw pil::Error("can't open the font " + file);
    fileCache.emplace(file, *bytes);
    return *bytes;
}

}  // namespace

int64_t wholeSize(double size) {
    // NaN fails every comparison, so it needs the isfinite test. 12.9 gives 12; 0.5, NaN and
    // infinity give 1.
    if (!std::isfinite(size) || size < 1) return 1;
    // Far beyond any font size that opens; keeps the conversion defined.
    if (size > 1e15) return int64_t(1e15);
    return static_cast<int64_t>(std::trunc(size));
}

pil::FontPtr cachedFont(const fontKey& key) {
    std::lock_guard<std::mutex> lock(cacheMu);
    auto it = fontCache.find(key);
    return it == fontCache.end() ? nullptr : it->second;
}

void cacheFont(const fontKey& key, pil::FontPtr font) {
    std::lock_guard<std::mutex> lock(cacheMu);
    fontCache[key] = std::move(font);
}

void dropChainedFonts(int64_t keep) {
    std::lock_guard<std::mutex> lock(cacheMu);
    // Generation 0 is spared by its own test, so a keep of 0 drops every chained font and still no
    // plain one.
    std::erase_if(fontCache, [keep](const auto& kv) { return kv.first.chain != 0 && kv.first.chain != keep; });
}

std::size_t cachedFonts() {
    std::lock_guard<std::mutex> lock(cacheMu);
    return fontCache.size();
}

pil::FontPtr plainFont(std::string_view name, double size) {
    // Truncating before the lookup lets 12.2 and 12.9 share one font.
    int64_t n = wholeSize(size);
    fontKey key{std::string(name), n, 0};
    std::unique_lock<std::mutex> lock(cacheMu);
    if (auto it = fontCache.find(key); it != fontCache.end()) return it->second;
    auto ff = FaceFiles.find(name);
    // A name missing from the table stands for the file itself, either an absolute path or an
    // embedded file name.
    std::string file = ff != FaceFiles.end() ? ff->second : std::string(name);
    auto bytes = fontBytes(file);
    double px = static_cast<double>(n);
    if (auto sf = SizeFactors.find(name); sf != SizeFactors.end()) px = std::round(static_cast<double>(n) * sf->second);
    pil::FontPtr font = pil::OpenFont(bytes, px);
    if (auto fb = FaceFallbacks.find(name); fb != FaceFallbacks.end()) {
        // Opening each fallback takes the lock itself.
        lock.unlock();
        std::vector<pil::FontPtr> fonts;
        // Fallbacks get the size as asked, not px, so that each applies its own factor: for
        // "script" at 20, "hand" opens at 19 and "sans" at 20. If one fails, the exception leaves
        // before anything is cached for this face.
        for (const std::string& f : fb->second) fonts.push_back(plainFont(f, size));
        lock.lock();
        font = font->WithFallback([fonts](char32_t) { return fonts; }, nullptr);
    }
    // Another thread may have stored the same face while the lock was released; the later font
    // simply replaces it.
    fontCache[key] = font;
    return font;
}

pil::FontPtr tryFont(std::string_view name, double size) {
    try {
        return plainFont(name, size);
    } catch (const std::exception&) {
        return nullptr;
    }
}

face faceOf(std::string_view name) {
    if (name == "cond-bold" || name == "cond-black") return {true, false};
    // This name contains none of the words searched for below, so its style has to be given here.
    if (name == "serif-sbi") return {true, true};
    // Only the last path element counts, so a directory called "bold" does not make its fonts
    // bold.
    const std::string base = sys::LowerASCII(sys::Base(name));
    auto has = [&](const char* w) { return base.find(w) != std::string::npos; };
    return {has("bold") || has("black") || has("heavy"), has("italic") || has("oblique")};
}

std::string variant(std::string_view name, bool bold, bool italic) {
    // A plain request never turns a bold or italic name back into a regular one.
    if (!bold && !italic) return std::string(name);
    face want{bold, italic};
    if (faceOf(name) == want) return std::string(name);
    if (auto v = Variants.find(name); v != Variants.end()) {
        if (auto e = v->second.find(want); e != v->second.end()) return e->second;
    }
    if (name.empty() || name[0] != '/') return std::string(name);

    std::string path(name);
    std::size_t slash = path.rfind('/');
    std::string ext = sys::Ext(path);
    std::string stem = path.substr(0, path.size() - ext.size());
    // For a file directly under the root the slash itself is kept, giving "/" rather than an empty
    // directory.
    std::string dir = std::filesystem::path(path.substr(0, slash == 0 ? 1 : slash)).lexically_normal().string();
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::size_t k = stem.find_last_of("-_");
    // The separator must lie beyond the directory. "/f/Foo-Regular.ttf" gives the prefix "/f/Foo"
    // and the candidate "/f/Foo-Bold.ttf", while in "/my-fonts/Foo.ttf" the hyphen belongs to the
    // directory and the whole stem is kept.
    std::string prefix = k != std::string::npos && k > dir.size() ? stem.substr(0, k) : stem;

    std::vector<const char*> suffixes;
    // Order is preference: without a bold italic file the bold one is taken, as matchFace can add
    // the slant.
    if (bold && italic) suffixes = {"-BoldItalic", "-Bold"};
    else if (bold) suffixes = {"-Bold"};
    else suffixes = {"-Italic"};
    for (const char* s : suffixes) {
        std::string cand = prefix + s + ext;
        if (cand == path) continue;
        if (sys::Exists(cand)) return cand;
    }
    return path;
}

pil::FontPtr matchFace(const pil::FontPtr& font, face candidate, face wanted, double size) {
    int64_t b = 0;
    if (wanted.bold && !candidate.bold) {
        double r = std::round(0.06 * size);
        // Six per cent of the size, but at least 1: size 12 gives 1, size 50 gives 3. The clamp
        // comes before the conversion because a double outside the integer's range has no defined
        // result.
        b = std::isfinite(r) ? std::max<int64_t>(1, static_cast<int64_t>(std::clamp(r, -1e6, 1e6))) : 1;
    }
    double s = wanted.italic && !candidate.italic ? 0.18 : 0;
    if (b == 0 && s == 0) return font;
    return font->Synthetic(b, s);
}

}  // namespace render
