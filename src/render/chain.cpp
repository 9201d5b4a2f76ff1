/*
 * Finds fonts for characters that a face lacks. Font returns a face whose fallback callback sorts
 * a character into a script and opens the fonts that chainNames lists for it, keeping that list
 * for the script's other characters. The installed chain, its generation number, the missing
 * characters and the system font choices share one lock. Changing the chain raises the generation,
 * which is part of the font cache key, so fonts built for an earlier chain are not found again.
 * Characters reported to noteMissing gather until TakeMissing hands them over or the chain is set
 * or cleared.
 */
#include "render/chain.h"

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "render/faces.h"
#include "render/sysfonts.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace render {

namespace {

struct SystemEntry {
    std::string_view script;
    std::vector<std::string_view> prefixes;
    char32_t sample;
};

// File-name prefixes of fonts that serve a script, best first, and the character such a
// font must have. The empty script stands for any script.
const std::vector<SystemEntry> kSystemFonts = {
    {"han",
     {"NotoSansJP", "NotoSansSC", "NotoSansTC", "NotoSansCJK", "SourceHanSans", "BIZUDPGothic", "BIZUDGothic",
      "MPLUS1p", "ZenKakuGothicNew", "DroidSansFallback", "wqy-", "msyh", "msgothic", "YuGothic"},
     0x65E5},
    {"hangul", {"NotoSansKR", "NanumGothic", "GothicA1", "IBMPlexSansKR", "malgun"}, 0xD55C},
    {"thai", {"NotoSansThai", "IBMPlexSansThai", "Sarabun", "Kanit", "Prompt", "tahoma"}, 0x0E01},
    {"hebrew", {"NotoSansHebrew", "IBMPlexSansHebrew", "Rubik", "Heebo", "Assistant", "arial"}, 0x05D0},
    {"arabic", {"NotoSansArabic", "NotoNaskhArabic", "IBMPlexSansArabic", "Cairo", "Tajawal", "DejaVuSans"}, 0x0639},
    {"devanagari", {"NotoSansDevanagari", "IBMPlexSansDevanagari", "Hind-", "Mukta", "Martel"}, 0x0915},
    {"bengali", {"NotoSansBengali", "HindSiliguri", "Galada"}, 0x0995},
    {"tamil", {"NotoSansTamil", "Catamaran", "MuktaMalar"}, 0x0BA4},
    {"armenian", {"NotoSansArmenian", "DejaVuSans"}, 0x0531},
    {"georgian", {"NotoSansGeorgian", "DejaVuSans"}, 0x10D0},
    {"ethiopic", {"NotoSansEthiopic", "AbyssinicaSIL"}, 0x12A0},
    {"symbols", {"NotoSansSymbols2", "NotoSansSymbols", "DejaVuSans", "Symbola", "seguisym"}, 0x2602},
    {"", {"NotoSans-Regular", "DejaVuSans", "LiberationSans-Regular", "arial"}, 0x0416},
};

// The process-wide font state, all of it guarded by mu.
struct State {
    std::mutex mu;
    std::shared_ptr<const Chain> chain;  // none until the first SetChain
    // Goes up by one whenever the chain really changes, clearing included, and never goes back, so
    // a number is not used for two chains. The first chain gets 1, which leaves 0 free to mean no
    // chain in Font.
    int64_t generation = 0;
    std::set<char32_t> missing;
    // Having a value means the folders were walked for this chain. An empty path is an answer too:
    // the script was searched and has no font, so it is not searched again.
    std::optional<std::map<std::string, std::string, std::less<>>> systemCache;  // script -> path
    std::vector<std::string> systemList;
};

State& state() {
    static State* s = new State;  // never destroyed: fonts may call back during exit
    return *s;
}

// The font file for a script in the system folders, or empty; the caller holds the state
// lock. The folders are walked once per generation and each script is chosen once.
std::string systemFont(State& st, std::string_view script, const std::vector<std::string>& dirs) {
    if (!st.systemCache) {
        st.systemCache.emplace();
        // Folders named by the chain replace the default ones from fontDirs rather than adding to
        // them. With neither, the list is empty and no script finds a font.
        st.systemList = fontFiles(!dirs.empty() ? dirs : fontDirs ? fontDirs() : std::vector<std::string>{});
    }
    if (auto it = st.systemCache->find(script); it != st.systemCache->end()) return it->second;
    std::string found;
    for (const SystemEntry& e : kSystemFonts) {
        if (e.script != script) continue;
        // File names lower-cased once; a name with a style word never serves.
        std::vector<std::string> names;
        names.reserve(st.systemList.size());
        for (const std::string& path : st.systemList) {
            std::string b = text::Lower(sys::Base(path));
            // A name with a style word is blanked, not dropped, so that names[i] still belongs to
            // systemList[i] in the search below.
            for (const char* w : {"italic", "oblique", "bold", "light", "thin"})
                if (b.find(w) != std::string::npos) b.clear();
            names.push_back(std::move(b));
        }
        // Prefixes form the outer loop, so a better prefix wins wherever its file stands in the
        // list. covers reads the whole file, so it is asked only once the name fits.
        for (std::string_view prefix : e.prefixes) {
            std::string want = text::Lower(prefix);
            for (std::size_t i = 0; i < names.size() && found.empty(); ++i)
                if (!names[i].empty() && names[i].starts_with(want) && covers(st.systemList[i], e.sample))
                    found = st.systemList[i];
            if (!found.empty()) break;
        }
        break;
    }
    st.systemCache->emplace(std::string(script), found);
    return found;
}

// The state a chained font's fallback callback holds.
struct Chained {
    // Shared, so a font still in use keeps the chain it was built with after SetChain installs
    // another.
    std::shared_ptr<const Chain> chain;
    std::string face;
    double size;
    std::mutex mu;  // guards scripts
    std::map<std::string, std::vector<pil::FontPtr>, std::less<>> scripts;

    // The list depends on the script alone, so the first Thai character opens the fonts and later
    // ones reuse them. Two threads may build the same list at once; the later one replaces the
    // earlier, and both come from the same chain. The result is a copy, usable after the lock is
    // let go.
    std::vector<pil::FontPtr> fonts(char32_t c) {
        std::string_view s = Script(c);
        {
            std::lock_guard<std::mutex> lock(mu);
            if (auto it = scripts.find(s); it != scripts.end()) return it->second;
        }
        // Built without the lock: opening fonts takes the font-cache lock.
        std::vector<pil::FontPtr> list = fallbackFonts(*chain, face, size, s);
        std::lock_guard<std::mutex> lock(mu);
        scripts.insert_or_assign(std::string(s), list);
        return list;
    }
};

pil::FontPtr chained(const pil::FontPtr& plain, std::shared_ptr<const Chain> chain, std::string_view name,
                     double size) {
    auto c = std::make_shared<Chained>();
    c->chain = std::move(chain);
    c->face = std::string(name);
    c->size = size;
    return plain->WithFallback([c](char32_t ch) { return c->fonts(ch); }, noteMissing);
}

}  // namespace

void SetChain(Chain chain) {
    State& st = state();
    int64_t g = 0;
    {
        std::lock_guard<std::mutex> lock(st.mu);
        st.missing.clear();
        // Setting an equal chain again keeps the generation, and with it the cached fonts and
        // system choices. The missing characters are already cleared by then, so each call starts
        // a new collection.
        if (st.chain && *st.chain == chain) return;
        st.chain = std::make_shared<const Chain>(std::move(chain));
        st.systemCache.reset();
        st.systemList.clear();
        g = ++st.generation;
    }
    // Taken after the state lock is let go: the two are never held together.
    dropChainedFonts(g);
}

void ClearChain() {
    State& st = state();
    int64_t g = 0;
    {
        std::lock_guard<std::mutex> lock(st.mu);
        st.missing.clear();
        if (!st.chain) return;
        st.chain.reset();
        st.systemCache.reset();
        st.systemList.clear();
        // Raised here as well, so that installing the same chain again later counts as new and
        // cannot pick up fonts from before the clearing.
        g = ++st.generation;
    }
    dropChainedFonts(g);
}

int64_t ChainGeneration() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mu);
    return st.generation;
}

std::vector<char32_t> TakeMissing() {
    State& st = state();
    std::set<char32_t> taken;
    {
        std::lock_guard<std::mutex> lock(st.mu);
        // The swap empties the set under the lock, so a character noted meanwhile lands in this
        // batch or the next, not in both. The set makes the result ascending and free of
        // duplicates.
        taken.swap(st.missing);
    }
    return std::vector<char32_t>(taken.begin(), taken.end());
}

void noteMissing(char32_t c) {
    // Spaces and control characters are not reported, nor, by the test below, are format
    // characters such as the zero-width joiner U+200D.
    if (text::IsSpace(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return;
    // A mark no font has prints as a box like any letter, so it is said like one.
    if (text::GeneralCategory(c) == text::Category::Cf) return;
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mu);
    st.missing.insert(c);
}

// Unlike Font, this wraps a font the caller already has and does not store the result in the
// cache, so each call under a chain makes a new one.
pil::FontPtr withChain(const pil::FontPtr& plain, std::string_view name, double size) {
    std::shared_ptr<const Chain> chain;
    {
        State& st = state();
        std::lock_guard<std::mutex> lock(st.mu);
        chain = st.chain;
    }
    if (!chain) return plain;
    return chained(plain, std::move(chain), name, size);
}

pil::FontPtr Font(std::string_view name, double size) {
    std::shared_ptr<const Chain> chain;
    int64_t g = 0;
    {
        State& st = state();
        std::lock_guard<std::mutex> lock(st.mu);
        // The generation is copied only when a chain is set: after ClearChain it is still above 0,
        // and Font must then take the plain path.
        if (st.chain) {
            chain = st.chain;
            g = st.generation;
        }
    }
    if (g == 0) return plainFont(name, size);
    fontKey key{std::string(name), wholeSize(size), g};
    if (pil::FontPtr f = cachedFont(key)) return f;
    // The chain read with the generation, so the font stored under g falls back through
    // g's own chain even when another is installed meanwhile.
    pil::FontPtr f = chained(plainFont(name, size), std::move(chain), name, size);
    cacheFont(key, f);
    return f;
}

// The order is the order of preference: the face's own fallbacks, the other base faces, the file
// set for the script, the chain's general files, then system fonts for the script and for any
// script. Names may repeat. With System on this takes the state lock, which is not recursive, so a
// caller must not hold it.
std::vector<std::string> chainNames(const Chain& chain, std::string_view face, std::string_view script) {
    std::vector<std::string> names;
    if (auto fb = FaceFallbacks.find(face); fb != FaceFallbacks.end())
        names.insert(names.end(), fb->second.begin(), fb->second.end());
    for (const std::string& b : BaseFaces)
        if (b != face) names.push_back(b);
    if (auto s = chain.Scripts.find(script); s != chain.Scripts.end() && !s->second.empty())
        names.push_back(s->second);
    names.insert(names.end(), chain.Files.begin(), chain.Files.end());
    if (chain.System) {
        State& st = state();
        std::lock_guard<std::mutex> lock(st.mu);
        if (std::string f = systemFont(st, script, chain.Dirs); !f.empty()) names.push_back(std::move(f));
        // For the empty script the lookup above was already this one.
        if (!script.empty()) {
            if (std::string f = systemFont(st, "", chain.Dirs); !f.empty()) names.push_back(std::move(f));
        }
    }
    return names;
}

std::vector<pil::FontPtr> fallbackFonts(const Chain& chain, std::string_view face, double size,
                                        std::string_view script) {
    std::vector<pil::FontPtr> list;
    render::face want = faceOf(face);
    for (const std::string& entry : chainNames(chain, face, script)) {
        // Each entry is first turned into its variant for the wanted bold and italic. matchFace
        // then gets both the style found and the style wanted. Entries that don't open are
        // skipped, so the list may be shorter than the names or empty.
        std::string v = variant(entry, want.bold, want.italic);
        pil::FontPtr f = tryFont(v, size);
        if (!f) continue;
        list.push_back(matchFace(f, faceOf(v), want, size));
    }
    return list;
}

// Runs under the state lock when called from systemFont, so it must not call anything here that
// takes that lock, such as Font.
bool covers(const std::string& path, char32_t c) {
    try {
        auto bytes = std::make_shared<const std::string>(
            sys::ReadFile(path, static_cast<std::size_t>(kMaxFontFileBytes)));
        return pil::OpenFont(bytes, 12)->Has(c);
    } catch (const std::exception&) {
        return false;  // unreadable or not a font: covers nothing
    }
}

std::string_view Script(char32_t c) {
    // All ASCII counts as no script, letters too: "A" gives an empty name while "é" goes on to
    // give "latin".
    if (c <= 0x7F) return "";
    struct Named {
        int code;
        std::string_view script;
    };
    // Script codes looked up by name once, in the order the tests are made.
    static const std::vector<Named> kCjk = {
        {text::ScriptByName("Han"), "han"},
        {text::ScriptByName("Hiragana"), "han"},
        {text::ScriptByName("Katakana"), "han"},
        {text::ScriptByName("Bopomofo"), "han"},
    };
    static const std::vector<Named> kScripts = {
        {text::ScriptByName("Hangul"), "hangul"},
        {text::ScriptByName("Thai"), "thai"},
        {text::ScriptByName("Hebrew"), "hebrew"},
        {text::ScriptByName("Arabic"), "arabic"},
        {text::ScriptByName("Devanagari"), "devanagari"},
        {text::ScriptByName("Bengali"), "bengali"},
        {text::ScriptByName("Tamil"), "tamil"},
        {text::ScriptByName("Armenian"), "armenian"},
        {text::ScriptByName("Georgian"), "georgian"},
        {text::ScriptByName("Ethiopic"), "ethiopic"},
        {text::ScriptByName("Greek"), "greek"},
        {text::ScriptByName("Cyrillic"), "cyrillic"},
        {text::ScriptByName("Latin"), "latin"},
    };
    int code = text::Script(c);
    for (const Named& n : kCjk)
        if (n.code == code) return n.script;
    // Catches shared punctuation such as U+3001, which belongs to no single script. Standing ahead
    // of kScripts, it also makes the fullwidth letter U+FF21 "han" and not "latin".
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF)) return "han";
    for (const Named& n : kScripts)
        if (n.code == code) return n.script;
    // Tested before the category, or U+1F600 would come out as "symbols", as the umbrella U+2602
    // does.
    if (c >= 0x1F000 && c <= 0x1FAFF) return "emoji";
    text::Category cat = text::GeneralCategory(c);
    if (cat == text::Category::So || cat == text::Category::Sm) return "symbols";
    return "";
}

std::string ScriptName(std::string_view script) {
    if (script == "han") return "Chinese or Japanese";
    if (script == "hangul") return "Korean";
    if (script.empty()) return "other";
    if (script == "emoji") return "emoji";
    if (script == "symbols") return "symbol";
    std::string out(script);
    // The first letter in upper case; the names of the table are ASCII.
    text::Rune first = text::DecodeRune(out);
    std::string head;
    text::AppendRune(head, text::ToUpper(first.cp));
    return head + out.substr(first.size);
}

std::string Which(std::string_view face, char32_t c) {
    if (pil::FontPtr f = tryFont(face, 24); f && f->Has(c)) return std::string(face);
    std::shared_ptr<const Chain> chain;
    {
        State& st = state();
        std::lock_guard<std::mutex> lock(st.mu);
        chain = st.chain;
    }
    // Without a chain an empty one stands in, so the face's fallbacks and the base faces are still
    // searched.
    if (!chain) chain = std::make_shared<const Chain>();
    // Entries are tried as written, without the bold or italic variants that fallbackFonts uses,
    // so the name returned is one from the list. An empty result means none has the character.
    for (const std::string& entry : chainNames(*chain, face, Script(c)))
        if (pil::FontPtr f = tryFont(entry, 24); f && f->Has(c)) return entry;
    return "";
}

}  // namespace render
