/*
 * Turns the parsed words of one run into an action. dispatch reads o.rest and tries, in this
 * order, no words at all, --help, a known command, a shortcut, an existing file and a user
 * template; the first match wins, and a word that matches none ends as a usage error. Piped input
 * without words, shortcuts, files and user templates all end in render under the command "print".
 * Small commands that only report on the program itself are answered here too, as JSON when o.json
 * is set and as plain text otherwise.
 */
#include <algorithm>

#include "assets/assets.h"
#include "cli/commands.h"
#include "cli/config.h"
#include "cli/errors.h"
#include "cli/fonts.h"
#include "cli/help.h"
#include "cli/printer.h"
#include "cli/process.h"
#include "cli/reference.h"
#include "cli/validate.h"
#include "cli/report.h"
#include "sys/file.h"
#include "text/suggest.h"

#ifndef SCRIVLET_VERSION
#define SCRIVLET_VERSION "0.0.0"
#endif
#ifndef SCRIVLET_COMMIT
#define SCRIVLET_COMMIT ""
#endif
#ifndef SCRIVLET_REVISION
#define SCRIVLET_REVISION ""
#endif

namespace cli {

namespace {

void out(std::string_view s) { proc().writeOut(s); }

// A count at or past the end gives an empty list instead of an iterator beyond end(), so
// after(rest, 1) is fine on a single word.
Words after(const Words& rest, size_t n) {
    return n >= rest.size() ? Words{} : Words(rest.begin() + static_cast<std::ptrdiff_t>(n), rest.end());
}

bool isShortcut(const std::string& w) {
    return std::find(kShortcuts.begin(), kShortcuts.end(), w) != kShortcuts.end();
}

}  // namespace

std::pair<std::string, std::string> buildInfo(const std::string& version, const std::string& commit,
                                              const std::string& revision) {
    std::string c = commit;
    // A given commit wins. The revision fills in only when it has at least 12 characters, and is
    // cut to those; a shorter one leaves the commit empty.
    if (c.empty() && revision.size() >= 12) c = revision.substr(0, 12);
    return {version, c};
}

std::pair<std::string, std::string> buildInfo() {
    return buildInfo(SCRIVLET_VERSION, SCRIVLET_COMMIT, SCRIVLET_REVISION);
}

void cmdVersion(Opts& o) {
    const auto [version, commit] = buildInfo();
    if (o.json) {
        writeJSON(json::Object({{"version", version}, {"commit", commit}}));
        return;
    }
    std::string shown = version;
    // The commit is added only when the version doesn't already hold its first seven characters:
    // "1.2.0" with "abcdef123456" shows as "1.2.0 (abcdef123456)", while "1.2.0-abcdef1" stays as
    // it is.
    if (!commit.empty() && version.find(commit.substr(0, 7)) == std::string::npos)
        shown += " (" + commit + ")";
    out("scrivlet " + shown + "\n");
}

void cmdStyles(Opts& o) {
    if (o.json) {
        writeJSON(json::Array(std::vector<json::Value>{
            json::Record({{"aliases", json::Array()},
                          {"default", true},
                          {"description", "sans serif display, the default"},
                          {"name", "modern"}}),
            json::Record({{"aliases", json::Array(std::vector<json::Value>{"hand"})},
                          {"default", false},
                          {"description", "Playpen Sans and Caveat, pen-drawn rules and boxes"},
                          {"name", "handwritten"}})}));
        return;
    }
    out("modern       sans serif display, the default\n"
        "handwritten  Playpen Sans and Caveat, pen-drawn rules and boxes (alias hand)\n");
}

void cmdIcons(Opts& o) {
    std::vector<std::string> names;
    // The size test passes over a file called just ".png", whose name would be empty once the
    // extension is cut.
    for (const std::string& f : assets::List("icons"))
        if (f.size() > 4 && f.ends_with(".png")) names.push_back(f.substr(0, f.size() - 4));
    if (o.json) {
        writeJSON(json::Array(names));
        return;
    }
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    if (names.empty()) text = "\n";
    out(text);
}

bool fileExists(const std::string& path) {
    // Anything that exists and isn't a folder counts. A path whose status can't be read counts as
    // absent, so dispatch goes on to the template lookup instead of failing.
    try {
        auto info = sys::StatIfExists(path);
        return info && info->Type != sys::FileType::Dir;
    } catch (const std::exception&) {
        return false;
    }
}

bool isFolder(const std::string& path) {
    try {
        auto info = sys::StatIfExists(path);
        return info && info->Type == sys::FileType::Dir;
    } catch (const std::exception&) {
        return false;
    }
}

ExitError folderError(const std::string& path) {
    return fail(Exit::IO, "%s is a folder; name a document file in it", path);
}

void renderCommand(Opts& o, const std::string& command, const Words& args) {
    std::string src;
    // Without a source, a terminal on stdin is a usage error, as the run would otherwise sit
    // waiting for typed input; piped input is read as "-".
    if (args.empty()) {
        if (proc().stdinInteractive()) throw fail(Exit::Usage, "scrivlet %s needs a file, a template name or - for stdin", command);
        src = "-";
    } else {
        src = args[0];
    }
    // validate gets the whole word list, while the other commands take the first word as the
    // source and hand the rest to render.
    if (command == "validate") return validate(o, args.empty() ? Words{src} : args);
    render(o, command, src, after(args, 1));
}

void cmdHelp(Opts& o, const Words& args) {
    if (!args.empty() && args[0] == "agents") return cmdAgents(o, after(args, 1));
    showHelp(o, args);
}

void dispatch(Opts& o) {
    const Words& rest = o.rest;
    if (rest.empty()) {
        if (o.help) {
            out(summary());
            return;
        }
        if (proc().stdinInteractive()) {
            // The summary goes to stderr here because the run fails; asked for with --help it goes
            // to stdout.
            proc().writeErr(summary());
            throw fail(Exit::Usage, "nothing to print");
        }
        render(o, "print", "-", {});
        return;
    }
    if (o.help) {
        showHelp(o, rest);
        return;
    }
    const std::string& cmd = rest[0];
    const Words args = after(rest, 1);
    if (const Command* c = findCommand(cmd)) {
        // Words that start with "--" are template params only where a source is printed.
        if (cmd != "print" && cmd != "preview" && !c->IgnoresWords) {
            // parseFlags leaves unknown words with two dashes in rest, since they may be template
            // parameters, so the commands that take none refuse them here. "--" ends the check,
            // and the words after it pass unjudged.
            for (const std::string& w : args) {
                if (w == "--") break;
                if (!w.starts_with("--") || std::find(c->Options.begin(), c->Options.end(), w) != c->Options.end())
                    continue;
                throw fail(Exit::Usage, "unknown flag %s%s (scrivlet help %s lists its flags)", w, flagHint(w),
                           c->Name);
            }
        }
        return c->Run(o, args);
    }
    if (isShortcut(cmd)) {
        // Every dash becomes an underscore, so a shortcut "a-b" is rendered as the source "a_b".
        std::string src = cmd;
        std::replace(src.begin(), src.end(), '-', '_');
        render(o, "print", src, args);
        return;
    }
    // Files come before user templates, so a file in reach hides a template of the same name.
    if (fileExists(cmd)) {
        render(o, "print", cmd, args);
        return;
    }
    if (userTemplate(o, cmd)) {
        render(o, "print", cmd, args);
        return;
    }
    const std::vector<std::string> candidates = commandWords();
    throw fail(Exit::Usage, "unknown command %q%s (run scrivlet help)", cmd, text::DidYouMean(cmd, std::span<const std::string>(candidates)));
}

}  // namespace cli
