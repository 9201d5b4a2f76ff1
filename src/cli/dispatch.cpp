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

const char* const kSummary = R"(
scrivlet prints blocks on thermal paper.

  scrivlet note "Back in 5"                   print on the default printer
  scrivlet note "Back in 5" --alert -o note.png   or write a picture; --fridge, --plain
  scrivlet list milk eggs --title Groceries -o list.png
  scrivlet todo "Call Sam" "Pay rent" -o todo.png
  scrivlet print brief.yaml -o brief.png      any document or template file
  scrivlet preview note --example door        render an example to note.png

commands
  print SRC [params]     print a document, template file or built-in template (or -o FILE)
  preview SRC [params]   render to SRC.png, or -o FILE
  validate SRC...        check documents; exit 2 if any is invalid
  blocks [TYPE]          list block types, or one type's fields
  schema [TYPE]          the JSON Schema for documents, or one block
  templates [show NAME]  list built-in templates, or one template's params
  demo [NAME|all]        list the demos, or print one: together they show every block
  hello                  print a hello page with the mascot (--mascot FILE swaps it)
  styles                 list styles
  icons                  list icon names for icon: fields
  fonts [list]           bundled fonts and the Noto packs you can fetch
  fonts which TEXT       which font draws each script in TEXT
  fonts doctor           check fonts.scripts, fonts.fallback and fetched packs
  fonts fetch SCRIPT...  download pinned, checksummed Noto fonts (hebrew, thai, ... or all)
  fonts mirror DIR       copy the packs into DIR, for fonts.mirror on machines without internet
  licenses [NAME]        third-party fonts, icons and modules, or one licence in full
  printer setup          find the USB receipt printer and make it the default
  printer [list|status|test|send|buzzer]
                         configured printers (--scan for USB), paper status, a test page, a .bin file;
                         buzzer off|on turns a NETUM NT-861's beeps off or on, --idle-alarm its reminder too
                         (see printer buzzer --help)
  init [--project]       write a commented config to ~/.config/scrivlet or ./.scrivlet
  config [which|doctor|path|migrate]
                         where each setting comes from; check the config files
  studio [FILE]          design a receipt in the browser, on 127.0.0.1 (--port N, --no-open;
                         --lan for your phone, with a token in the link; --new for another one)
  update [--check|-n]    install the newest release (--check: only say if one is out; -n: show what it would do)
  update --rollback      go back to the version the last update replaced
  agents [TOPIC]         the guide for AI agents, or one topic of it (--list the topics, --all everything;
                         also help agents)
  help [COMMAND [SUB]]   this summary, or one command's help (also COMMAND --help or -h)
  note list todo shopping text qr message quote joke doc crib steps workout banner packing_slip
                         shortcuts for scrivlet print NAME (packing-slip works too)

flags
  -o, --output FILE      write FILE.png (a picture) or FILE.bin (ESC/POS bytes) instead of printing; - is stdout
  -P, --printer NAME     a printer from printers: in the config (SCRIVLET_PRINTER)
  --no-cut               don't cut after the job
  --screen               with -o FILE.png: the same layout for screens, 3 pixels a dot in smooth gray; never printed
  --config FILE          use this config file (SCRIVLET_CONFIG)
  --project-dir DIR, --no-project
                         choose or skip the .scrivlet/ project folder
  --project, --global    write to ./.scrivlet or to ~/.config/scrivlet (init, templates eject|new)
  -n, --dry-run          render and lint, write nothing
  --strict               exit 5 instead of printing boxes for characters no font has
  --force                print a receipt longer than 3 m; replace a file (templates eject|new); printer send and
                         printer buzzer: see their help
  -y, --yes              don't ask before sending (printer buzzer) or installing (update)
  -s, --style NAME       modern or handwritten (hand)
  --seed TEXT            another hand for the handwritten strokes; the same seed draws the same lines
  -l, --lang TAG         labels and dates in a language, e.g. el
  --dir rtl|ltr|auto     reading direction; rtl mirrors the layout (auto: from lang or the first letters)
  -p, --paper MM         80 or 58
  -d, --data FILE        template params from a YAML or JSON file, or - for stdin
  --example NAME         start from one of the template's examples
  --tune KEY=VALUE,...   legibility settings: section=rule|tab|bar|outline|bold|pill, chip=dot|heavy|bold|solid,
                         knockout=DOTS, hand=DOTS (0 turns a floor off; see the guide)
  --mascot FILE          a picture to use for scrivlet:mascot (SCRIVLET_MASCOT, mascot: in the config)
  key=value, --key value set one template param; [a, b] is a list
  --offline              never download fonts (SCRIVLET_OFFLINE); a local fonts.mirror folder still works
  --json                 machine-readable output and errors
  -h, --help             help: scrivlet --help, scrivlet printer buzzer --help, scrivlet note -h

SRC - reads stdin: a document, or plain text.
)";

const std::vector<std::string> kCommandNames = {
    "print", "preview", "validate", "blocks",  "schema",   "templates", "styles", "icons",  "init",
    "config", "printer", "fonts",   "licenses", "demo",    "hello",     "studio", "agents", "help"};

const std::vector<std::string> kShortcuts = {"note", "list",  "todo", "shopping", "text",   "qr",
                                              "message", "quote", "joke", "doc",   "crib", "steps",
                                              "workout", "banner", "packing_slip", "packing-slip"};

namespace {

void out(std::string_view s) { proc().writeOut(s); }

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
    return fail(4, "%s is a folder; name a document file in it", path);
}

void dispatch(Opts& o) {
    const Words& rest = o.rest;
    if (rest.empty()) {
        if (o.help) {
            out(kSummary + 1);
            return;
        }
        if (proc().stdinInteractive()) {
            proc().writeErr(kSummary + 1);
            throw fail(1, "nothing to print");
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
    if (cmd == "print" || cmd == "preview" || cmd == "validate") {
        std::string src;
        if (args.empty()) {
            if (proc().stdinInteractive()) throw fail(1, "scrivlet %s needs a file, a template name or - for stdin", cmd);
            src = "-";
        } else {
            src = args[0];
        }
        if (cmd == "validate") return validate(o, args.empty() ? Words{src} : args);
        render(o, cmd, src, after(args, 1));
        return;
    }
    if (cmd == "version" || cmd == "--version") return cmdVersion(o);
    if (cmd == "styles") return cmdStyles(o);
    if (cmd == "icons") return cmdIcons(o);
    if (cmd == "fonts" || cmd == "font") return cmdFonts(o, args);
    if (cmd == "studio") return cmdStudio(o, args);
    if (cmd == "update") return cmdUpdate(o, args);
    if (cmd == "init") return cmdInit(o, args);
    if (cmd == "blocks") return listBlocks(o, args);
    if (cmd == "schema") return schema(o, args);
    if (cmd == "templates") return listTemplates(o, args);
    if (cmd == "config") return cmdConfig(o, args);
    if (cmd == "demo" || cmd == "demos") return cmdDemo(o, args);
    if (cmd == "hello") return cmdHello(o, args);
    if (cmd == "licenses" || cmd == "licences") return cmdLicenses(o, args);
    if (cmd == "agents") return cmdAgents(o, args);
    if (cmd == "printer" || cmd == "printers") return cmdPrinter(o, args);
    if (cmd == "help") {
        if (args.size() >= 1 && args[0] == "agents") return cmdAgents(o, after(args, 1));
        return showHelp(o, args);
    }
    if (isShortcut(cmd)) {
        std::string src = cmd;
        std::replace(src.begin(), src.end(), '-', '_');
        render(o, "print", src, args);
        return;
    }
    if (fileExists(cmd)) {
        render(o, "print", cmd, args);
        return;
    }
    if (userTemplate(o, cmd)) {
        render(o, "print", cmd, args);
        return;
    }
    // A word that reads as a path was meant as a file: say what is wrong with the file.
    if (isFolder(cmd)) throw folderError(cmd);
    if (cmd.find_first_of("./\\") != std::string::npos) throw fail(4, "no such file: %s", cmd);
    std::vector<std::string> candidates = kCommandNames;
    candidates.insert(candidates.end(), kShortcuts.begin(), kShortcuts.end());
    throw fail(1, "unknown command %q%s (run scrivlet help)", cmd, text::DidYouMean(cmd, std::span<const std::string>(candidates)));
}

}  // namespace cli
