// The fonts command: the bundled fonts and the packs, which font draws what, a check of the
// font settings, and fetching and mirroring packs.
#include "cli/fonts.h"

#include <sys/stat.h>

#include <algorithm>

#include "cli/errors.h"
#include "cli/flags.h"
#include "cli/process.h"
#include "cli/report.h"
#include "fontfetch/fontfetch.h"
#include "fontfetch/internal.h"
#include "http/http.h"
#include "json/value.h"
#include "licenses/licenses.h"
#include "render/chain.h"
#include "road/fonts.h"
#include "road/settle.h"
#include "style/style.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/suggest.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace cli {

using namespace std::chrono_literals;

// There is one setup for the whole process, made on the first call. It is handed out by reference,
// so a change a caller makes to the packs, deadlines or client holds for later calls too.
FontsSetup& fontsSetup() {
    static FontsSetup s{fontfetch::Packs(), 600s, 1200s, nullptr};
    return s;
}

namespace {

void out(std::string_view s) { proc().writeOut(s); }

// The environment set in o comes before that of the process. Paths here must be resolved through
// it, not through the process directly.
const sys::Env& envOf(const Opts& o) { return o.env ? *o.env : sys::ProcessEnv(); }

Words after(const Words& words, size_t n) {
    return n >= words.size() ? Words{} : Words(words.begin() + static_cast<std::ptrdiff_t>(n), words.end());
}

// fontsList indexes this with the fontfetch::State value, so the order has to follow that enum.
const char* const kStates[] = {"not installed", "installed", "damaged"};

// One pass over the packs builds both the JSON rows and the text lines, and o.json decides which
// is written. The size is the sum the pack's file table states, so it shows for packs that aren't
// installed too.
void fontsList(Opts& o, const fontfetch::Options& fo) {
    std::vector<std::string> bundled;
    for (const licenses::Component& c : licenses::Table())
        if (c.Kind == "font") bundled.push_back(c.Name);

    json::Value rows = json::Array();
    std::string lines;
    for (const fontfetch::Pack& p : fontsSetup().Packs) {
        int64_t size = 0;
        for (const fontfetch::File& f : p.Files) size += f.Size;
        const fontfetch::State st = fontfetch::Check(p, fo.Dir);
        rows.Push(json::Record({{"name", p.Name},
                                {"script", p.Script},
                                {"version", p.Version},
                                {"size", size},
                                {"status", kStates[st]}}));
        // A pack that isn't installed gets a blank as its mark, which keeps the names in one
        // column. A size of 100000 shows as 104500 / 1024 = 102 KB, while the JSON keeps the exact
        // bytes.
        const char* mark = st == fontfetch::Installed ? "✓" : st == fontfetch::Damaged ? "!" : " ";
        // (size + 4500) / 1024: the listing's own rounding of a pack's size.
        lines += text::Format("  %s %-22s %-11s v%-6s %4d KB  %s\n", mark, p.Name, p.Script, p.Version,
                              (size + 4500) / 1024, kStates[st]);
    }
    if (o.json) {
        writeJSON(json::Object({{"bundled", json::Array(bundled)}, {"dir", fo.Dir}, {"packs", rows}}));
        return;
    }
    std::string names;
    for (const std::string& n : bundled) names += (names.empty() ? "" : ", ") + n;
    out(text::Format("Bundled (always there)\n  %s\n\n", names) + "Downloadable (scrivlet fonts fetch NAME|SCRIPT|all)\n" +
        lines + text::Format("\nInstalled in %s\n", fo.Dir));
}

// Lists each distinct character of words with the font found for it. cmdFonts hands the configured
// chain to render::SetChain before it calls this; keep that order.
void fontsWhich(Opts& o, const scrivcfg::Config& cfg, const std::string& words) {
    std::string name = o.style;
    // --style comes first, then the configured style, then "modern". A configured style that isn't
    // a plain scalar is passed over.
    if (name.empty())
        if (scrivcfg::Setting s = cfg.Get("style"); s && s.Node->Kind == yaml::ScalarNode) name = s.Node->Value;
    if (name.empty()) name = "modern";
    style::Style st;
    try {
        st = style::Get(name, 80);
    } catch (const std::exception& e) {
        throw fail(Exit::Usage, "%v", e);
    }
    auto body = st.Fonts.find("body");
    // A style without a "body" font leaves face empty, and the lookup below still runs with it.
    const std::string face = body == st.Fonts.end() ? "" : body->second;

    struct Hit {
        char32_t cp = 0;
        std::string chr, code, script, font;
    };
    std::vector<Hit> hits;
    std::u32string seen;
    for (std::string_view rest = words; !rest.empty();) {
        const text::Rune r = text::DecodeRune(rest);
        // The character is taken off before the test below; otherwise its continue would meet the
        // same character forever.
        rest.remove_prefix(r.size);
        // "hello" yields h, e, l and o, in the order they first appear. Of the blanks only U+0020
        // is left out.
        if (r.cp == U' ' || seen.find(r.cp) != std::u32string::npos) continue;
        seen.push_back(r.cp);
        Hit h;
        h.cp = r.cp;
        text::AppendRune(h.chr, r.cp);
        h.code = text::Format("U+%04X", uint32_t(r.cp));
        const std::string_view script = render::Script(r.cp);
        h.script = script.empty() ? "Common" : render::ScriptName(script);
        h.font = render::Which(face, r.cp);
        hits.push_back(std::move(h));
    }

    if (o.json) {
        // Text made only of blanks leaves no hits, and the JSON is then an empty json::Value, not
        // an empty array.
        if (hits.empty()) return writeJSON(json::Value());
        json::Value list = json::Array();
        for (const Hit& h : hits)
            list.Push(json::Record({{"char", h.chr}, {"code", h.code}, {"script", h.script}, {"font", h.font}}));
        return writeJSON(list);
    }
    struct Group {
        std::string font, script, chars;
    };
    std::vector<Group> groups;
    for (const Hit& h : hits) {
        // Characters are gathered by font and script together, so one script drawn by two fonts
        // makes two groups. Groups keep the order in which they first appear.
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& x) { return x.font == h.font && x.script == h.script; });
        // The iterator is taken anew from insert, because growing the vector can invalidate the
        // old one.
        if (g == groups.end()) g = groups.insert(groups.end(), Group{h.font, h.script, ""});
        // A mark listed alone would join the letter before it, and the distinct letters of a
        // word would read as that word misspelt: it stands on a dotted circle, as charts show it.
        if (text::IsMark(h.cp)) g->chars += "\u25CC";
        g->chars += h.chr;
    }
    // The script column widens past its 14 characters for a longer name ("Chinese or
    // Japanese"), keeping two blanks before the fonts so the name doesn't run into them.
    size_t column = 14;
    // Widths are counted in characters, not bytes. "Chinese or Japanese" has 19, so the column
    // becomes 20: one blank of padding, and one more from the format string.
    for (const Group& g : groups) column = std::max(column, text::RuneCount(g.script) + 1);
    std::string text;
    bool missing = false;
    for (const Group& g : groups) {
        // An empty font name means none was found. One such group is enough for the closing hint,
        // but the command still succeeds.
        missing = missing || g.font.empty();
        text += g.script + std::string(column - text::RuneCount(g.script), ' ') +
                text::Format(" %s  %s\n", g.font.empty() ? "no font (prints as a box)" : g.font, g.chars);
    }
    if (missing)
        text += "\nscrivlet fonts fetch SCRIPT downloads a font for many scripts; scrivlet fonts list shows which.\n";
    out(text);
}

// Checks the font files the settings name and the state of each pack. Findings go to notes or
// problems, and only problems make the command fail, after the full report has been written.
void fontsDoctor(Opts& o, const scrivcfg::Config& cfg, const fontfetch::Options& fo) {
    const render::Chain chain = road::fontChain(cfg, envOf(o));
    std::vector<std::string> notes, problems;

    // Only the first bytes decide, so only they are read: a fallback naming a pipe or a
    // device must not hang the check, nor a large font collection cost its size.
    auto check = [&](const std::string& label, const std::string& path) {
        std::string head;
        try {
            head = sys::ReadHead(path, 12);
        } catch (const sys::Error& e) {
            problems.push_back(text::Format("%s: %v", label, e.what()));
            return;
        }
        // A file shorter than four bytes just gives a shorter tag here, and the size test below
        // turns it away.
        const std::string_view tag = std::string_view(head).substr(0, 4);
        // The length 4 is spelled out because the tag starts with a zero byte, at which a plain C
        // string would end. Three openings pass: 00 01 00 00, "true" and "ttcf".
        if (head.size() < 12 || (tag != std::string_view("\x00\x01\x00\x00", 4) && tag != "true" && tag != "ttcf"))
            problems.push_back(text::Format(
                "%s: %s isn't a TrueType font (.otf files with CFF outlines can't print)", label, path));
    };
    // Each problem is labelled with the setting that named the file. Fallback entries are numbered
    // from 0, so the first is fonts.fallback[0].
    for (const auto& [script, path] : chain.Scripts) check("fonts.scripts." + script, path);
    for (size_t i = 0; i < chain.Files.size(); i++) check(text::Format("fonts.fallback[%d]", i), chain.Files[i]);

    std::vector<std::string> damaged;
    for (const fontfetch::Pack& p : fontsSetup().Packs) {
        switch (fontfetch::Check(p, fo.Dir)) {
            case fontfetch::Installed: notes.push_back(text::Format("%s installed for %s", p.Name, p.Script)); break;
            case fontfetch::Damaged:
                damaged.push_back(text::Format("%s is damaged or incomplete in %s; scrivlet fonts fetch %s repairs it",
                                               p.Name, fo.Dir, p.Script));
                break;
            // A pack that was never fetched is neither a note nor a problem.
            case fontfetch::NotInstalled: break;
        }
    }
    problems.insert(problems.end(), damaged.begin(), damaged.end());
    if (!fo.Mirror.empty()) notes.push_back("mirror: " + fo.Mirror);
    if (fo.Offline) notes.push_back("offline: downloads are off");

    if (o.json) {
        // An empty list is written as an empty json::Value instead of an empty array, so readers
        // of notes and problems must expect both forms.
        auto list = [](const std::vector<std::string>& l) { return l.empty() ? json::Value() : json::Array(l); };
        writeJSON(json::Object({{"dir", fo.Dir},
                                {"notes", list(notes)},
                                {"ok", problems.empty()},
                                {"problems", list(problems)},
                                {"system", chain.System}}));
    } else {
        std::string text;
        for (const std::string& n : notes) text += "  " + n + "\n";
        for (const std::string& p : problems) text += "✗ " + p + "\n";
        if (problems.empty())
            text += text::Format("✓ fonts look fine (install folder %s, system fonts %s)\n", fo.Dir,
                                 chain.System ? "on" : "off");
        out(text);
    }
    if (problems.empty()) return;
    // With --json the report already carries the problems, so the run ends with the same code but
    // without the counted message.
    if (o.json) throw quiet(Exit::Invalid);
    throw fail(Exit::Invalid, "%d font problem(s)", problems.size());
}

void fontsFetch(Opts& o, const fontfetch::Options& fo, const Words& words) {
    const std::vector<fontfetch::Pack> packs = packsFor(words);
    // The deadline is set once, before the loop, so all packs share it: a slow first pack leaves
    // less time for the rest.
    const http::Context ctx = http::Context::Timeout(fontsSetup().FetchDeadline);
    int failed = 0;
    for (const fontfetch::Pack& p : packs) {
        // The bytes moved for this pack, rounded up to whole KB when shown: 1 byte gives 1 KB and
        // 1025 give 2 KB.
        int64_t moved = 0;
        try {
            moved = fontfetch::Fetch(ctx, p, fo);
        } catch (const std::exception& e) {
            // Downloads are off: the packs after this one would only say so again.
            if (text::Is<fontfetch::ErrOffline>(e)) throw fail(Exit::IO, "%w", e);
            // Other failures are told on stderr and counted, and the loop goes on, so one broken
            // pack doesn't hold back those after it.
            proc().writeErr(text::Format("✗ %v\n", e.what()));
            failed++;
            continue;
        }
        // A mirror folder counts nothing, so with a mirror every pack is reported as fetched.
        if (moved == 0 && fo.Mirror.empty())
            out(text::Format("✓ %s already installed\n", p.Name));
        else
            out(text::Format("✓ %s v%s for %s (%d KB downloaded)\n", p.Name, p.Version, p.Script, (moved + 1023) / 1024));
    }
    // One failed pack is enough for a failing exit code. The packs that did arrive aren't removed
    // again.
    if (failed > 0) throw fail(Exit::IO, "%d of %d font packs failed", failed, packs.size());
    out(text::Format("Installed in %s; documents pick them up for their scripts.\n", fo.Dir));
}

// Whether the mirror setting names the folder d: compared made absolute, and as the same
// folder on disk when both exist, so that "file://m", an absolute spelling of m or a link to
// it are all caught.
bool ownSource(const std::string& mirror, const std::string& d, const sys::Env& env) {
    const std::string src = fontfetch::localDir(mirror);
    if (src.empty()) return false;  // a server
    // Comparing the paths as text also works for a folder that doesn't exist yet, where the stat
    // calls below can't help.
    if (sys::Abs(src, env) == sys::Abs(d, env)) return true;
    // stat resolves a relative path against the folder of the process, while env may carry another
    // one, so the path is joined to env.Cwd() first.
    auto absolute = [&](const std::string& p) { return sys::IsAbs(p) ? p : sys::Join(env.Cwd(), p); };
    struct stat a, b;
    // Device and inode number together identify a folder on disk, whatever path leads to it. If
    // either path can't be read, the two count as different.
    return ::stat(absolute(src).c_str(), &a) == 0 && ::stat(absolute(d).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

void fontsMirror(Opts& o, const fontfetch::Options& fo, const std::string& folder, const Words& names) {
    // No names means every pack here, whereas fontsFetch passes its empty list on and gets the
    // usage error of packsFor.
    const std::vector<fontfetch::Pack> packs = packsFor(names.empty() ? Words{"all"} : names);
    const sys::Env& env = envOf(o);
    const std::string d = sys::ExpandHome(folder, env);
    // This stands before the loop, so a refused command has mirrored nothing.
    if (!fo.Mirror.empty() && ownSource(fo.Mirror, d, env))
        throw fail(Exit::Usage, "the mirror folder can't be its own source; unset fonts.mirror for this command");
    const http::Context ctx = http::Context::Timeout(fontsSetup().MirrorDeadline);
    for (const fontfetch::Pack& p : packs) {
        std::string path;
        try {
            path = fontfetch::Mirror(ctx, p, d, fo);
        } catch (const std::exception& e) {
            // The first failure ends the command, unlike in fontsFetch. Packs mirrored before it
            // have already been reported.
            throw fail(Exit::IO, "%w", e);
        }
        out(text::Format("✓ %s\n", path));
    }
    out(text::Format("Point fonts.mirror at %s (or serve it over HTTP) to fetch fonts without the internet.\n", d));
}

}  // namespace

// Turns the words into packs without repeats, in the order first asked for: a pack named beside
// "all" still comes once. A word that finds nothing throws, so the caller never starts on part of
// the list.
std::vector<fontfetch::Pack> packsFor(const Words& words) {
    const std::vector<fontfetch::Pack>& all = fontsSetup().Packs;
    if (words.empty()) {
        std::string scripts;
        for (const fontfetch::Pack& p : all) scripts += (scripts.empty() ? "" : ", ") + p.Script;
        throw fail(Exit::Usage, "name a script or pack (%s) or all", scripts);
    }
    std::vector<std::string> candidates;
    // Scripts and pack names both count as spellings, so a slip in either can be matched.
    for (const fontfetch::Pack& p : all) candidates.insert(candidates.end(), {p.Script, p.Name});
    std::vector<fontfetch::Pack> out;
    for (const std::string& w : words) {
        std::vector<fontfetch::Pack> found = fontfetch::Find(w, all);
        if (found.empty()) {
            // These two words get an answer of their own, since a spelling suggestion would point
            // to a font for some other script.
            const std::string tail = w == "han" || w == "hangul"
                                         ? "; Chinese, Japanese and Korean fonts are too large to fetch: point fonts.scripts." +
                                               w + " at a TrueType font you have"
                                         : text::DidYouMean(w, std::span<const std::string>(candidates));
            throw fail(Exit::Usage, "no font pack %q%s", w, tail);
        }
        // Packs are compared by name. They can be moved out because found is a list of its own,
        // not the table in fontsSetup().
        for (fontfetch::Pack& p : found)
            if (std::none_of(out.begin(), out.end(), [&](const fontfetch::Pack& x) { return x.Name == p.Name; }))
                out.push_back(std::move(p));
    }
    return out;
}

// Runs one subcommand, with "list" when no word is given. The configuration and fetch options are
// settled once here and passed down, so the subcommands share the same folder, mirror and offline
// setting.
void cmdFonts(Opts& o, const Words& words) {
    const std::string sub = words.empty() ? "list" : words[0];
    const Words rest = after(words, 1);
    // A broken configuration is reported before the word is looked at.
    const scrivcfg::Config& cfg = road::conf(o);
    fontfetch::Options fo = road::fetchOptions(cfg, envOf(o));
    // A client set in fontsSetup() replaces the one in the fetch options; when none is set, those
    // options stay as they came.
    if (fontsSetup().Client) fo.Client = fontsSetup().Client;

    if (sub == "list" || sub == "ls") return fontsList(o, fo);
    if (sub == "which") {
        if (rest.empty())
            throw fail(Exit::Usage, "scrivlet fonts which needs some text, e.g. scrivlet fonts which 'Καλημέρα שלום'");
        std::string joined;
        // Separate words are joined with blanks, which fontsWhich leaves out, so quoting the text
        // makes no difference to the list.
        for (const std::string& w : rest) joined += (joined.empty() ? "" : " ") + w;
        render::SetChain(road::fontChain(cfg, envOf(o)));
        return fontsWhich(o, cfg, joined);
    }
    if (sub == "doctor") return fontsDoctor(o, cfg, fo);
    if (sub == "fetch" || sub == "get") return fontsFetch(o, fo, rest);
    if (sub == "mirror") {
        if (rest.empty())
            throw fail(Exit::Usage, "scrivlet fonts mirror needs a folder: scrivlet fonts mirror DIR [NAME...]");
        return fontsMirror(o, fo, rest[0], after(rest, 1));
    }
    // The short forms ls and get are accepted above but aren't among the suggestions.
    throw fail(Exit::Usage, "unknown fonts command %q%s", sub,
               text::DidYouMean(sub, {"list", "which", "doctor", "fetch", "mirror"}));
}

}  // namespace cli
