/*
 * Turns the words after the program name into an Opts. parseFlags walks them once, asks switchOf
 * about flags that stand alone and valuedOf about those that take a value, which setValue checks
 * and stores; words that are no flag go to o.rest in their order. A failure is kept in Parsed::err
 * rather than thrown to the caller. flagHint draws its suggestions from lists of its own, apart
 * from the two lookup tables, so a flag added to a table alone is parsed but never suggested.
 */
#include "cli/flags.h"

#include <algorithm>
#include <charconv>

#include "blocks/document.h"
#include "blocks/tune.h"
#include "cli/errors.h"
#include "sys/ascii.h"
#include "text/strings.h"
#include "text/suggest.h"

namespace cli {

namespace {

const std::vector<std::string>& shortFlags() {
    static const std::vector<std::string> v = {"-s", "-l", "-d", "-o", "-p", "-n", "-h", "-P", "-y"};
    return v;
}

const std::vector<std::string>& longFlags() {
    static const std::vector<std::string> v = {
        "--style",   "--lang",       "--dir",        "--seed",    "--data",     "--output",
        "--example", "--paper",      "--dry-run",    "--json",    "--help",     "--printer",
        "--config",  "--tune",       "--mascot",     "--project-dir", "--no-project", "--project",
        "--global",  "--force",      "--yes",        "--idle-alarm", "--strict", "--no-cut",
        "--offline", "--scan",       "--lan",        "--no-open", "--new",      "--port",
        "--screen",  "--check",      "--rollback"};
    return v;
}

// Returns a pointer into o, so the caller sets the switch through it, or nullptr when the key is
// no switch. parseFlags also calls it just to learn whether a word is a flag, so it must not
// change o itself.
bool* switchOf(Opts& o, std::string_view key) {
    struct Row {
        const char* a;
        const char* b;
        bool Opts::*field;
    };
    static const Row rows[] = {
        {"-n", "--dry-run", &Opts::dryRun},  {nullptr, "--json", &Opts::json},
        {"-h", "--help", &Opts::help},       {nullptr, "--project", &Opts::project},
        {nullptr, "--strict", &Opts::strict}, {nullptr, "--screen", &Opts::screen},
        {nullptr, "--no-cut", &Opts::noCut}, {nullptr, "--scan", &Opts::scan},
        {nullptr, "--global", &Opts::global}, {nullptr, "--force", &Opts::force},
        {"-y", "--yes", &Opts::yes},         {nullptr, "--idle-alarm", &Opts::idleAlarm},
        {nullptr, "--lan", &Opts::lan},      {nullptr, "--no-open", &Opts::noOpen},
        {nullptr, "--new", &Opts::newStudio}, {nullptr, "--check", &Opts::check},
        {nullptr, "--rollback", &Opts::rollback},
    };
    // The null test comes first because a row without a short form has no string to compare with.
    for (const Row& r : rows)
        if ((r.a != nullptr && key == r.a) || key == r.b) return &(o.*(r.field));
    if (key == "--no-project") return &o.noProject;
    if (key == "--offline") return &o.offline;
    return nullptr;
}

enum class Valued { None, Style, Lang, Data, Output, Example, Dir, Seed, Paper, Printer, Config,
                    ProjectDir, Mascot, Tune, Port };

Valued valuedOf(std::string_view key) {
    struct Row {
        const char* a;
        const char* b;
        Valued v;
    };
    static const Row rows[] = {
        {"-s", "--style", Valued::Style},    {"-l", "--lang", Valued::Lang},
        {"-d", "--data", Valued::Data},      {"-o", "--output", Valued::Output},
        {nullptr, "--example", Valued::Example}, {nullptr, "--dir", Valued::Dir},
        {nullptr, "--seed", Valued::Seed},   {"-p", "--paper", Valued::Paper},
        {"-P", "--printer", Valued::Printer}, {nullptr, "--config", Valued::Config},
        {nullptr, "--project-dir", Valued::ProjectDir}, {nullptr, "--mascot", Valued::Mascot},
        {nullptr, "--tune", Valued::Tune},   {nullptr, "--port", Valued::Port},
    };
    for (const Row& r : rows)
        if ((r.a != nullptr && key == r.a) || key == r.b) return r.v;
    return Valued::None;
}

// A decimal integer with an optional sign and digits only.
bool decimal(std::string_view s, int64_t& out) {
    if (s.empty()) return false;
    size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    // A sign alone has no digits and is refused.
    if (i == s.size()) return false;
    for (size_t j = i; j < s.size(); ++j)
        if (s[j] < '0' || s[j] > '9') return false;
    std::string_view digits = s.substr(i);
    int64_t v = 0;
    // from_chars reports a number too large for int64_t through ec, so it is refused, not wrapped.
    // The sign is left out of the parse and put back afterwards: "-12" is read as 12 and stored as
    // -12.
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size()) return false;
    out = s[0] == '-' ? -v : v;
    return true;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A flag given twice keeps its last value, except --tune, whose pairs gather in o.tune and replace
// each other only under the same key.
void setValue(Opts& o, Valued which, const std::string& v) {
    switch (which) {
    case Valued::Style: o.style = v; break;
    case Valued::Lang: o.lang = v; break;
    case Valued::Data: o.data = v; break;
    case Valued::Output: o.output = v; break;
    case Valued::Example: o.example = v; break;
    case Valued::Seed: o.seed = v; break;
    case Valued::Printer: o.printer = v; break;
    case Valued::Config: o.config = v; break;
    case Valued::ProjectDir: o.projectDir = v; break;
    case Valued::Mascot: o.mascot = v; break;
    case Valued::Dir:
        o.dir = v;
        if (v != "rtl" && v != "ltr" && v != "auto")
            throw text::Errorf("--dir is rtl, ltr or auto, not %q", v);
        break;
    case Valued::Paper: {
        // "80" and "80mm" both give 80. The suffix is cut once, and a bare "mm" leaves an empty
        // text, which decimal refuses.
        std::string_view s = v;
        if (s.size() >= 2 && s.ends_with("mm")) s.remove_suffix(2);
        int64_t n = 0;
        if (!decimal(s, n) || (n != 80 && n != 58)) throw fail(Exit::Usage, "--paper is 80 or 58 (mm), not %q", v);
        o.paper = n;
        break;
    }
    case Valued::Port: {
        int64_t n = 0;
        if (!decimal(v, n) || n < 1 || n > 65535)
            throw fail(Exit::Usage, "--port is a number from 1 to 65535, not %q", v);
        o.port = n;
        break;
    }
    case Valued::Tune:
        // The first "=" of a piece divides it, so "a=b=c" stores "b=c" under "a", and blanks
        // around key and value are trimmed. An empty piece, as after a trailing comma, has no "="
        // and is refused.
        for (std::string_view piece : text::Split(v, ",")) {
            const size_t eq = piece.find('=');
            if (eq == std::string_view::npos)
                throw fail(Exit::Usage, "--tune takes key=value pairs, like section=tab,chip=heavy");
            o.tune[std::string(text::TrimSpace(piece.substr(0, eq)))] =
                std::string(text::TrimSpace(piece.substr(eq + 1)));
        }
        // A pair no render takes is the command line's mistake, said before anything renders.
        try {
            // This checks the whole map, pairs from earlier --tune flags included. The result is
            // dropped; only the throw matters.
            blocks::parseTune(o.tune);
        } catch (const blocks::Errors& e) {
            // Every bad pair, one to a line when there are several.
            std::string said;
            // One bad pair stays on the line of "--tune:"; with two or more, each starts a new
            // line indented by two spaces.
            for (const blocks::Error& one : e.List) said += (e.size() > 1 ? "\n  " : " ") + one.Msg;
            throw fail(Exit::Usage, "--tune:%s", said);
        }
        break;
    case Valued::None: break;
    }
}

}  // namespace

// parseFlags asks for words with one dash, dispatch for words with two. The text is put straight
// behind the flag in the message, so a hint brings its own "; ".
std::string flagHint(std::string_view word) {
    if (word == "-v" || word == "-V") return "; scrivlet -v alone shows the version";
    if (word == "-0") return "; did you mean -o?";
    if (word.size() == 2) {
        // The same letter in the other case is offered, as -s for -S; a letter with no such
        // partner gets no hint.
        for (const std::string& f : shortFlags())
            if (sys::LowerASCII(f[1]) == sys::LowerASCII(word[1]) && f[0] == word[0]) return "; did you mean " + f + "?";
        return "";
    }
    if (!word.starts_with("--")) {
        // Short flags in one word (-ny), or a long flag with one dash (-json); spelling that
        // is further off was not meant as either.
        const std::string_view letters = word.substr(1, word.find('=') - 1);
        // For "-ny" both letters are short flags, so the hint says to write "-n -y". One letter
        // that isn't a short flag rules this answer out.
        bool allShort = true;
        std::string apart;
        for (char c : letters) {
            const std::string f = {'-', c};
            allShort = allShort && std::find(shortFlags().begin(), shortFlags().end(), f) != shortFlags().end();
            apart += (apart.empty() ? "" : " ") + f;
        }
        if (allShort) return "; short flags don't combine: write " + apart;
        // Two letters are two edits from many long flags (-nx and --new).
        if (letters.size() < 3) return "";
        // The second dash is put back first, so "-json" is compared as "--json".
        return text::DidYouMean("--" + std::string(letters), std::span<const std::string>(longFlags()));
    }
    // The value is cut off, since its letters would count as spelling differences.
    const std::string key = std::string(word.substr(0, word.find('=')));
    return text::DidYouMean(key, std::span<const std::string>(longFlags()));
}

Parsed parseFlags(const std::vector<std::string>& words) {
    Parsed r;
    Opts& o = r.opts;
    try {
        for (size_t i = 0; i < words.size(); ++i) {
            const std::string& w = words[i];
            // Without "=", eq is npos and key is the whole word.
            const size_t eq = w.find('=');
            const std::string key = w.substr(0, eq);
            if (key == "--") {
                // "--" itself stays in rest, because dispatch stops its own flag check at it.
                o.rest.insert(o.rest.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
                break;
            }
            if (bool* sw = switchOf(o, key)) {
                *sw = true;
                continue;
            }
            // Both "--output=x" and "--output x" are taken. In the first form the value is all
            // that follows the first "=", so it may hold further "=" signs or be empty.
            if (Valued which = valuedOf(key); which != Valued::None) {
                std::string value;
                if (eq != std::string::npos) {
                    value = w.substr(eq + 1);
                } else if (i + 1 < words.size()) {
                    // The next word is the value unless it is one of the program's own flags: a
                    // forgotten value must not swallow -n and print for real. "-" is a value.
                    const std::string& next = words[i + 1];
                    const std::string nextKey = next.substr(0, next.find('='));
                    // The next word is judged by its part before "=", so "-o --paper=58" is
                    // refused as well. A dash word that is no known flag is taken as the value.
                    if (switchOf(o, nextKey) != nullptr || valuedOf(nextKey) != Valued::None)
                        throw fail(Exit::Usage, "%s needs a value, and %s is a flag (write %s=%s to mean the word)",
                                   key, next, key, next);
                    // Moving i on keeps the value from being read again as a word of its own.
                    value = words[++i];
                } else {
                    throw fail(Exit::Usage, "%s needs a value", key);
                }
                setValue(o, which, value);
                continue;
            }
            // This holds only while no other word has been kept; after a command word, -v falls
            // through to the unknown flag error.
            if ((w == "-v" || w == "-V") && o.rest.empty()) {
                o.rest.push_back("version");
                continue;
            }
            // "-" alone and words like "-5" go on to rest, and so do unknown words with two
            // dashes, which dispatch judges once the command is known.
            if ((w.size() >= 2 && w[0] == '-' && isAsciiLetter(w[1])) || w == "-0")
                throw fail(Exit::Usage, "unknown flag %s%s (to print words that start with -, put -- before them)", w,
                           flagHint(w));
            o.rest.push_back(w);
        }
    } catch (...) {
        // Whatever is thrown above, by setValue too, ends the walk; the words after the failing
        // one are not read.
        r.err = std::current_exception();
    }
    return r;
}

}  // namespace cli
