// The table of commands (their words, summary lines, usage texts and handlers), the summary
// made from it, the usage of every subcommand, the other spellings of their names, and the
// tail of a template's help.
#include <algorithm>

#include "cli/commands.h"
#include "cli/config.h"
#include "cli/fonts.h"
#include "cli/help.h"
#include "cli/printer.h"
#include "cli/reference.h"
#include "update/services.h"

namespace cli {

namespace {

// The flags of every command that renders and prints, as its help lists them.
constexpr char kRenderFlags[] = R"txt(  -o, --output FILE    write FILE.png (a picture) or FILE.bin (ESC/POS bytes) instead of printing; - is stdout
  -n, --dry-run        render and check; write and print nothing
  -P, --printer NAME   print on this printer instead of the default
  -s, --style NAME     modern or handwritten;  -p, --paper 80|58;  -l, --lang TAG
  --strict             exit 5 instead of printing boxes for characters no font has
  --force              print a receipt longer than 3 m (over 1 m gets a warning)
  scrivlet help lists every flag.
)txt";

// The release note's address and the signing team this build uses, for the update text.
std::string updateUsage() {
    // This runs once, while commands() builds its table, so it runs whichever command was typed,
    // as soon as anything looks at the table. The host read here stays in the update text for the
    // rest of the process. Nothing called from here may call commands(), because entering that
    // function again while its static is still being built is undefined behaviour.
    const std::string host(update::releaseHost());
    // The host goes in bare: the scheme is put in front and the path behind it, so a host that
    // carried its own scheme or a trailing slash would show them doubled. With an empty host the
    // sentence still has to read well after "It reads the release note from", so words naming the
    // environment variable take the address's place.
    const std::string note = host.empty() ? "the address SCRIVLET_UPDATE_URL names (this build has none of its own)"
                                          : "https://" + host + "/download/latest.json";
    // The value lands inside brackets in the middle of a sentence, so the fallback is worded to
    // fit there: an empty team reads "(team not set in this build)". Wrapping it in std::string
    // gives the test empty() and gives both arms of the choice a type that joins with the literals
    // below.
    const std::string team = std::string(kSigningTeam).empty() ? "not set in this build" : std::string(kSigningTeam);
    // The text is three raw literals with note and team joined between them. The note gets a line
    // of its own because the first literal ends with a newline and the second starts with one. The
    // bracket straight after the third literal opens is text: it closes "(team". The exit codes,
    // JSON keys and file names in here are plain words that no code in this function checks, so a
    // change to what update does has to be made here by hand too.
    return R"txt(usage: scrivlet update [--check | -n | --rollback] [--yes] [--json]

Installs the newest Scrivlet in place of this one. It reads the release note from
)txt" + note + R"txt(
and trusts it only when its signature matches the release key built into scrivlet. It sends nothing about you or
this computer.

  scrivlet update --check     only say whether a newer release is out (exit 10 when one is)
  scrivlet update -n          say what an update would do, and change nothing (exit 10 when one is out)
  scrivlet update             download the build for this computer, check it, and install it; the version it
                               replaces is kept beside it as scrivlet.old
  scrivlet update --rollback  put scrivlet.old back (and keep the newer one as scrivlet.old)

Before anything is replaced, the download must match the size and SHA-256 in the release note, carry Scrivlet's
Developer ID signature on macOS (team )txt" + team + R"txt(), and run and report the new version.
The new file then replaces the old one in a single rename, so a failure leaves the old one working.

If you can't write to the folder scrivlet is in, it says why and asks "Installing into DIR needs your password.
Continue? [y/N]", then uses sudo only to move the files into place; sudo asks for the password itself. --yes skips
that question. Without a terminal it changes nothing and says what to run. A copy installed with Scrivlet.pkg is
updated with the new signed installer package (sudo installer), and has no --rollback. A copy that Homebrew or
another package manager installed is left to it.

Exit codes: 0 done or up to date, 10 a newer release is out (--check, -n), 6 the release server couldn't be reached,
7 the release note couldn't be trusted, 8 the download failed a check (nothing changed), 9 nothing installed
because it needs you (you said no, no terminal to ask, a package manager's copy, no build for this computer, or
nothing to roll back).

With --json: --check and -n give {"status", "current", "latest", "update_available", "released", "notes_url"} (-n
adds the plan), an install gives {"status": "installed", "previous", "current", "path", "backup"}, and --rollback
{"status": "rolled_back", "current", "previous", "path", "backup"}. notes_url is there only when the release has
release notes. A dev build (0.2.0-dev+COMMIT) is older than the 0.2.0 release.
)txt";
}

}  // namespace

// In the summary's order: name, other words, summary lines, usage text, handler, the "--"
// words it takes, its place among the words a misspelt one is matched with, and whether it
// passes over the words after it.
const std::vector<Command>& commands() {
    // The rows fill Command by position, so a field added in the middle of the struct shifts every
    // row. Rows that leave out the last value get its default; styles, icons and version set it to
    // true. A handler with the right signature is named directly. A lambda is used where the words
    // must be dropped, as for styles, or a name added: print, preview and validate all go to
    // renderCommand and differ only in the string passed. The std::string around kRenderFlags is
    // needed because two character arrays can't be joined with +.
    static const std::vector<Command> table = {
        {"print",
         {},
         R"txt(  print SRC [params]     print a document, template file or built-in template (or -o FILE)
)txt",
         R"txt(usage: scrivlet print SRC [key=value ...] [-d FILE|-] [--example NAME] [flags]

Prints a document (YAML or JSON), a template file or a built-in template on the default printer. SRC - reads
stdin: a document, or plain text. Params fill a template: key=value, --key value, or the template's words.
Plain text (stdin, a .md or .txt file) wraps to the paper: **bold**, *italic* and `code` are drawn; other
Markdown (# headings, lists) prints as written, and spaces and indents close up.

)txt" + std::string(kRenderFlags) + R"txt(
  scrivlet print day.yaml -o day.png     look first
  scrivlet print day.yaml                then print
  scrivlet print note --example door -n
)txt",
         [](Opts& o, const Words& a) { renderCommand(o, "print", a); },
         {}, 1},
        {"preview",
         {},
         R"txt(  preview SRC [params]   render to SRC.png, or -o FILE
)txt",
         R"txt(usage: scrivlet preview SRC [key=value ...] [-d FILE|-] [--example NAME] [-o FILE]

Renders SRC to NAME.png in this folder (named after SRC), or to -o FILE. It never prints.

  scrivlet preview note --example door    writes note.png
  scrivlet preview day.yaml -o /tmp/day.png
)txt",
         [](Opts& o, const Words& a) { renderCommand(o, "preview", a); },
         {}, 2},
        {"validate",
         {},
         R"txt(  validate SRC...        check documents; exit 2 if any is invalid
)txt",
         R"txt(usage: scrivlet validate SRC... [--example NAME | -d FILE] [--json]

Checks each document or template by rendering it as print would, and lists every error with its path and line.
Exit 2 if any is invalid. Warnings (a layout that will print badly, a missing brand kit) don't fail it. Every source
is checked, and one that can't be is one failed result; the exit code is then the worst of them: 4 a file that
can't be read, 1 an unknown name or a receipt over 3 m without --force, 2 invalid, 5 missing characters (--strict).

A template given without --example or -d is checked in full: its structure and params, then each of its examples
in turn. A template with no examples is rendered with a sample value for each required param, so its blocks are
checked but not your data; add an example to check real values.

  scrivlet validate day.yaml --json
  scrivlet validate standup.yaml          every example of a template file
  scrivlet validate note --example door   one example
)txt",
         [](Opts& o, const Words& a) { renderCommand(o, "validate", a); },
         {}, 3},
        {"blocks",
         {},
         R"txt(  blocks [TYPE]          list block types, or one type's fields
)txt",
         R"txt(usage: scrivlet blocks [TYPE|x-NAME] [--json]

Lists the block types, then your x- blocks from the project and global blocks/ folders with their source and file.
With a TYPE, shows its fields, defaults, aliases and an example; with x-NAME, one of your x- blocks: its file, params
and examples.

  scrivlet blocks
  scrivlet blocks checklist
  scrivlet blocks x-card
)txt",
         listBlocks,
         {}, 4},
        {"schema",
         {},
         R"txt(  schema [TYPE]          the JSON Schema for documents, or one block
)txt",
         R"txt(usage: scrivlet schema [TYPE]

Prints the JSON Schema (draft 2020-12) for documents, or for one block type.
)txt",
         schema,
         {}, 5},
        {"templates",
         {},
         R"txt(  templates [show NAME]  list built-in templates, or one template's params
)txt",
         R"txt(usage: scrivlet templates [list|show|eject|new|diff|reset] [NAME] [--json]

  templates                 the built-in templates and your own, each with its source (built-in, project or global)
  templates show NAME       a template's params and examples, and the file it comes from (x-NAME: an x- block)
  templates eject NAME      copy a built-in template into your templates folder to edit
  templates new NAME        write a starter template (templates new x-NAME: a starter x- block)
  templates diff NAME       how your copy differs from the built-in
  templates reset NAME      go back to the built-in; your copy is kept as NAME.yaml.bak (then .bak.1, .bak.2...)

eject and new write to the project folder when there is one, else the global one (--project or --global
chooses; --force replaces a file).
)txt",
         listTemplates,
         {}, 6},
        {"demo",
         {"demos"},
         R"txt(  demo [NAME|all]        list the demos, or print one: together they show every block
)txt",
         R"txt(usage: scrivlet demo [NAME|all] [-o FILE.png | -o DIR] [--json]

Lists the demos, or prints one. Together they use every block type. demo all -o DIR writes DIR/NAME.png for
each; without -o, demo NAME and demo all print.

)txt" + std::string(kRenderFlags),
         cmdDemo,
         {}, 14},
        {"hello",
         {},
         R"txt(  hello                  print a hello page with the mascot (--mascot FILE swaps it)
)txt",
         R"txt(usage: scrivlet hello [--mascot FILE] [-o FILE.png]

Prints a welcome page with the mascot and today's date; -o writes it instead.

)txt" + std::string(kRenderFlags),
         cmdHello,
         {}, 15},
        {"styles",
         {},
         R"txt(  styles                 list styles
)txt",
         R"txt(usage: scrivlet styles [--json]

Lists the styles: modern (the default) and handwritten (alias hand). Pick one with -s.
)txt",
         [](Opts& o, const Words&) { cmdStyles(o); },
         {}, 7, true},
        {"icons",
         {},
         R"txt(  icons                  list icon names for icon: fields
)txt",
         R"txt(usage: scrivlet icons [--json]

Lists the icon names for icon: fields.
)txt",
         [](Opts& o, const Words&) { cmdIcons(o); },
         {}, 8, true},
        {"fonts",
         {"font"},
         R"txt(  fonts [list]           bundled fonts and the Noto packs you can fetch
  fonts which TEXT       which font draws each script in TEXT
  fonts doctor           check fonts.scripts, fonts.fallback and fetched packs
  fonts fetch SCRIPT...  download pinned, checksummed Noto fonts (hebrew, thai, ... or all)
  fonts mirror DIR       copy the packs into DIR, for fonts.mirror on machines without internet
)txt",
         R"txt(usage: scrivlet fonts [list|which|doctor|fetch|mirror] ...

  fonts [list]              the bundled fonts and the font packs you can fetch
  fonts which TEXT          which font draws each script in TEXT
  fonts doctor              check fonts.scripts, fonts.fallback and the fetched packs
  fonts fetch SCRIPT...     download pinned, checksummed Noto fonts (hebrew, thai, ... or all)
  fonts mirror DIR [NAME...]  copy the packs into DIR, for fonts.mirror on machines without internet
)txt",
         cmdFonts,
         {}, 12},
        {"licenses",
         {"licences"},
         R"txt(  licenses [NAME]        third-party fonts, icons and modules, or one licence in full
)txt",
         R"txt(usage: scrivlet licenses [NAME] [--json]

Lists the third-party fonts, icons, modules and ported code built into scrivlet, or prints one licence in full.
)txt",
         cmdLicenses,
         {}, 13},
        {"printer",
         {"printers"},
         R"txt(  printer setup          find the USB receipt printer and make it the default
  printer [list|status|test|send|buzzer]
                         configured printers (--scan for USB), paper status, a test page, a .bin file;
                         buzzer off|on turns a NETUM NT-861's beeps off or on, --idle-alarm its reminder too
                         (see printer buzzer --help)
)txt",
         R"txt(usage: scrivlet printer [setup|list|status|test|send|buzzer] ...

  printer setup [N]             find the USB receipt printer and make it the default
  printer [list] [--scan]       the configured printers (* is the default); --scan also looks on USB
  printer status [NAME]         ask the printer about its paper; exit 3 when it is out
  printer test [NAME]           print a test page (-o FILE.png writes it instead)
  printer send FILE.bin [-P NAME]  send a file from -o FILE.bin, byte for byte
  printer buzzer off|on [NAME]  NETUM NT-861 only: its beeps off or on (see printer buzzer --help)
)txt",
         cmdPrinter,
         {}, 11},
        {"init",
         {},
         R"txt(  init [--project]       write a commented config to ~/.config/scrivlet or ./.scrivlet
)txt",
         R"txt(usage: scrivlet init [--project] [--project-dir DIR] [--json]

Writes a commented config folder: ~/.config/scrivlet, or ./.scrivlet with --project. It holds config.yaml, a
README and the folders templates/, blocks/, brands/, locales/ and assets/. Existing files are kept.
)txt",
         cmdInit,
         {}, 9},
        {"config",
         {},
         R"txt(  config [which|doctor|path|migrate]
                         where each setting comes from; check the config files
)txt",
         R"txt(usage: scrivlet config [which|doctor|path|migrate] ...

  config [which] [KEY]        each setting's value and where it came from
  config which template NAME  which file a template comes from (also block x-NAME and brand NAME)
  config doctor               check every config file, template, x- block and brand kit; never contacts a printer
  config path                 the config layers and which files exist
  config migrate              copy printer settings from ~/.config/chitwise/config.yaml
)txt",
         cmdConfig,
         {}, 10},
        {"studio",
         {},
         R"txt(  studio [FILE]          design a receipt in the browser, on 127.0.0.1 (--port N, --no-open;
                         --lan for your phone, with a token in the link; --new for another one)
)txt",
         R"txt(usage: scrivlet studio [FILE] [--port N] [--no-open] [--lan] [--new]

Designs a receipt in the browser, on a desktop or a phone. The receipt on screen is the real renderer's output.

  scrivlet studio                 a blank receipt; Save as names a file for it
  scrivlet studio day.yaml        edit a file; Save writes it (and creates it the first time)
  scrivlet studio other.yaml      with a studio already running for this folder: opens other.yaml there, in a
                                   new tab, and exits
  scrivlet studio -s hand -p 58   a blank receipt, handwritten on 58 mm

Each tab edits one file, named in its link (http://127.0.0.1:PORT/?file=receipts/day.yaml), and reloading the tab
opens it again. The studio's folder is the folder it was started in, or FILE's folder when FILE is somewhere else;
the studio opens and saves .yaml and .yml files in it and its subfolders, nothing hidden and nothing outside.

On the page:
  click text      edit that text where it's printed, even inside a row, a frame or a turned block;
                  on a phone, tap once to pick the block and again to edit
  Add / +         add a block or a ready-made section, or drag one from the palette onto the receipt
                  (on a phone, hold it a moment, then drag)
  move            Up and Down, the drag handle, or hold a block and drag it
  Fields, YAML    every field of the picked block by name; the YAML changes both ways and keeps comments
  pictures        Choose file beside an image's src, or drop a picture file on the receipt; it is saved in
                  assets/ beside the file (or in the studio's folder for an untitled receipt), never over another
  File            new file, open a file (in a new tab), import a copy from this device, save, save as, save as a
                  template, download YAML or PNG, Document settings

While it runs each tab watches its file: a change made elsewhere (an editor, a script, an agent) reloads the tab
when it has nothing unsaved, and otherwise shows a banner (Reload from disk or Keep mine). Save writes the file in
one step and asks before overwriting a version it didn't load, or saving again a file that was deleted. A file open
in two tabs says so in both. Save as asks before it replaces a file that's there.

  --port N      the port (7878 by default, or a free one when it is taken); starts a new studio
  --no-open     don't open the browser; open the link it prints
  --lan         also listen on your network, for a phone; prints a warning, and anyone with the link
                can open, edit and save the receipt files in the studio's folder and print. It is plain HTTP
                (not encrypted)
  --new         start another studio even when one is running for this folder

A running studio is reused when FILE is in its folder and --lan matches; otherwise a new one starts and says why.
It listens on 127.0.0.1 and the link carries a random token that every request needs. Printing always
asks first and names the printer. Ctrl-C stops it.
)txt",
         cmdStudio,
         {}, 16},
        {"update",
         {},
         R"txt(  update [--check|-n]    install the newest release (--check: only say if one is out; -n: show what it would do)
  update --rollback      go back to the version the last update replaced
)txt",
         updateUsage(),
         cmdUpdate,
         {}, 0},
        {"agents",
         {},
         R"txt(  agents [TOPIC]         the guide for AI agents, or one topic of it (--list the topics, --all everything;
                         also help agents)
)txt",
         R"txt(usage: scrivlet agents [TOPIC | --list | --all]

Prints the guide for AI agents: a short core guide with the safety rules, the main commands and an index of topics.
  scrivlet agents          the core guide
  scrivlet agents TOPIC    one topic, such as images, templates or printers
  scrivlet agents --list   the topics, one line each (--json for a list)
  scrivlet agents --all    the core guide followed by every topic, in one page
scrivlet help agents [TOPIC | --list | --all] is the same.
)txt",
         cmdAgents,
         {"--list", "--all"}, 17},
        {"help",
         {},
         R"txt(  help [COMMAND [SUB]]   this summary, or one command's help (also COMMAND --help or -h)
)txt",
         "",
         cmdHelp,
         {"--version"}, 18},
        {"version",
         {"--version"},
         "",
         R"txt(usage: scrivlet version [--json]

Prints the version and the commit it was built from. --json gives {"version", "commit"}.
)txt",
         [](Opts& o, const Words&) { cmdVersion(o); },
         {}, 0, true},
    };
    // The same table is handed out on each call, and it must never change or move: findCommand
    // returns pointers into it, commandWords sorts pointers to its rows, and summary, usageTexts
    // and helpAliases copy from it once and don't look again. Being a local static, it is built on
    // the first call, so code that runs during start-up can use it as well.
    return table;
}

// Joins a fixed opening, the Summary of each row in commands() and a fixed tail. A new command
// therefore shows up here by having a row with summary lines, and its place in the list is its
// place in the table. Flags are different: they are written out in the tail, so a new one has to
// be added there by hand.
const std::string& summary() {
    // The lambda is called on the spot to fill the static, so the joining is done on the first
    // call only and later calls return the finished string. Since C++11 a second thread arriving
    // during that first call waits for it to finish.
    static const std::string text = [] {
        // This part ends with the heading "commands" and a newline, so the first row's summary
        // starts on a line of its own directly below it. It is held as a std::string so the rows
        // can be appended in place.
        std::string s = R"txt(scrivlet prints blocks on thermal paper.

  scrivlet note "Back in 5"                   print on the default printer
  scrivlet note "Back in 5" --alert -o note.png   or write a picture; --fridge, --plain
  scrivlet list milk eggs --title Groceries -o list.png
  scrivlet todo "Call Sam" "Pay rent" -o todo.png
  scrivlet print brief.yaml -o brief.png      any document or template file
  scrivlet preview note --example door        render an example to note.png

commands
)txt";
        // Nothing is put between the rows, so each Summary that isn't empty has to bring its own
        // indent and end with a newline, or the next command would run on in the same line. A row
        // may add several lines, as fonts does with five, or none: version has an empty Summary
        // and so isn't listed, although it can still be run and has a usage text.
        for (const Command& c : commands()) s += c.Summary;
        // The tail starts with an indented line and no heading, so the template shortcuts read as
        // the last entry of the command list. Those names are typed out here, while commandWords
        // takes them from kShortcuts; a shortcut added to or removed from kShortcuts must be
        // changed in this text as well. The + makes a new string, which becomes the static's
        // value.
        return s + R"txt(  note list todo shopping text qr message quote joke doc crib steps workout banner packing_slip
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
)txt";
    }();
    // Returned by reference without a copy. The string lasts as long as the program, so a caller
    // may keep the reference or a view of it.
    return text;
}

// Builds the words that a misspelt one is compared with: first the ranked command names, lowest
// rank first, then the template shortcuts. Only main names go in, so other spellings such as
// "demos" or "licences" are never offered. The list is made afresh on each call and belongs to the
// caller.
std::vector<std::string> commandWords() {
    // Pointers keep the sort cheap, since each Command carries its whole usage text. They stay
    // valid because they point into the static table, which outlives this function.
    std::vector<const Command*> ranked;
    // A rank of 0 keeps a command out of the list; update and version have it, so neither is
    // suggested for a typo. The loop variable has to be a reference: with a copy, the pointer
    // stored here would dangle after each turn.
    for (const Command& c : commands())
        if (c.SuggestRank > 0) ranked.push_back(&c);
    // Rank and table position are separate orders. demo is the seventh row, after templates, but
    // its rank of 14 puts it behind config (10), printer (11), fonts (12) and licenses (13). Only
    // the comparison counts, so gaps in the numbers do no harm. Two equal ranks would come out in
    // an unspecified order, because std::sort doesn't keep the order of equals, so give a new row
    // a rank no other has.
    std::sort(ranked.begin(), ranked.end(), [](const Command* a, const Command* b) { return a->SuggestRank < b->SuggestRank; });
    // The names are copied out as strings, so the result doesn't depend on the table and can be
    // joined with the shortcuts, which have no Command behind them.
    std::vector<std::string> words;
    // With the ranks as they stand, this gives print, preview, validate, blocks, schema,
    // templates, styles, icons and so on, ending with agents (17) and help (18).
    for (const Command* c : ranked) words.push_back(c->Name);
    // The shortcuts come after the commands, in their own order, so a caller that prefers the
    // earlier of two equally close words gets the command. Nothing removes duplicates: a shortcut
    // with the same name as a ranked command would be in the list twice.
    words.insert(words.end(), kShortcuts.begin(), kShortcuts.end());
    // The order of this vector carries the ranking, as the numbers themselves aren't returned; a
    // caller that sorts it again loses that.
    return words;
}

// Finds a command's row by its name or by one of its other words, so "licences" and "licenses"
// give the same pointer, and "--version" gives the row of version. The row belongs to the table;
// the caller must not free it and may keep it for as long as the program runs.
const Command* findCommand(std::string_view word) {
    // The match is exact, with no folding of case and no prefixes: "Print" and "pri" find nothing.
    // The first row that fits wins, so a name or alias used in two rows would always lead to the
    // upper one; keep them unique across the table. The reference in the loop matters here too,
    // since the address of the row itself is returned.
    for (const Command& c : commands())
        if (c.Name == word || std::find(c.Aliases.begin(), c.Aliases.end(), word) != c.Aliases.end()) return &c;
    // Null is an ordinary answer, not only one for typos: a template shortcut such as "note" has
    // no row either, and nor does a subcommand phrase such as "printer list". Callers have to test
    // for it before using the result.
    return nullptr;
}

// Gives one map from what is asked about to its usage text. The keys come in two shapes: a command
// name on its own, such as "fonts", and a command with its subcommand joined by one space, such as
// "fonts fetch". Other spellings aren't keys here; helpAliases turns them into ones that are.
const std::map<std::string, std::string>& usageTexts() {
    // Filled once on the first call, which also builds the command table if nothing has yet, and
    // with it the update text. After that the map is constant, so concurrent lookups need no lock.
    static const std::map<std::string, std::string> texts = [] {
        // Only subcommands are written out here, as their texts have no row in the table; the
        // commands' own texts are added below from commands(), so each is kept in one place.
        // Should a key be written twice in this list, the map keeps the first and drops the second
        // without a word. A new subcommand needs an entry here as well as a mention in its
        // command's usage.
        std::map<std::string, std::string> t = {
        {"templates list", R"txt(usage: scrivlet templates [list] [--json]

Lists the built-in templates and your own, each with its source: built-in, project or global, and what it hides
(project, hides built-in). scrivlet blocks lists your x- blocks.
)txt"},
        {"templates show", R"txt(usage: scrivlet templates show NAME [--json]

Shows a template's params (* is required), its defaults and its examples; for one of yours, its file and source. An
x-NAME shows one of your x- blocks, as scrivlet blocks x-NAME does.

  scrivlet templates show note
  scrivlet templates show x-card
)txt"},
        {"templates eject", R"txt(usage: scrivlet templates eject NAME [--project|--global] [--force]

Copies a built-in template into templates/NAME.yaml in a config folder, where it replaces the built-in.
)txt"},
        {"templates new", R"txt(usage: scrivlet templates new NAME [--project|--global] [--force]

Writes a starter template to templates/NAME.yaml. For a name that starts with x-, writes a starter x- block to
blocks/NAME.yaml without the x- (templates new x-card writes blocks/card.yaml), used as {type: x-card, ...}.
)txt"},
        {"templates diff", R"txt(usage: scrivlet templates diff NAME [--json]

Shows how your copy of a built-in template differs from it, as a unified diff.
)txt"},
        {"templates reset", R"txt(usage: scrivlet templates reset NAME

Goes back to the built-in template: your copy is renamed to NAME.yaml.bak. An earlier backup is
never overwritten: the next reset keeps NAME.yaml.bak.1, then NAME.yaml.bak.2, and so on.
)txt"},
        {"fonts list", R"txt(usage: scrivlet fonts [list] [--json]

Lists the bundled fonts and the font packs, and which packs are fetched.
)txt"},
        {"fonts which", R"txt(usage: scrivlet fonts which TEXT [--json]

Shows which font draws each script in TEXT, and the characters no font has.

  scrivlet fonts which "Shalom שלום"
)txt"},
        {"fonts doctor", R"txt(usage: scrivlet fonts doctor [--json]

Checks fonts.scripts, fonts.fallback and the fetched packs.
)txt"},
        {"fonts fetch", R"txt(usage: scrivlet fonts fetch SCRIPT... [--json]

Downloads pinned, checksummed Noto fonts for scripts such as hebrew, arabic or thai, or all of them. --offline
(or SCRIVLET_OFFLINE=1) stops downloads; a fonts.mirror folder still works.
)txt"},
        {"fonts mirror", R"txt(usage: scrivlet fonts mirror DIR [NAME...]

Copies the font packs (all, or the named ones) into DIR. Point fonts.mirror at DIR on machines without internet.
)txt"},
        {"printer setup", R"txt(usage: scrivlet printer setup [N] [-n] [--json]

Finds the USB receipt printer and saves it in ~/.config/scrivlet/config.yaml as the default printer, named
receipt, so scrivlet hello prints. With several USB printers it lists them; run it again with the number of the
one to use. It changes nothing when a printer is already set up. -n says what it would write. For 58 mm paper,
add paper: 58 to the line it writes.
)txt"},
        {"printer list", R"txt(usage: scrivlet printer [list] [--scan] [--json]

Lists the printers in the config, with the default marked *. --scan also lists the USB printers it can see.
)txt"},
        {"printer status", R"txt(usage: scrivlet printer status [NAME] [--json]

Asks the printer (the default, or NAME) about its paper sensor. Exit 3 when the paper is out or it can't be
reached. Nothing is printed. -n says what it would ask and contacts nothing.
)txt"},
        {"printer test", R"txt(usage: scrivlet printer test [NAME] [-o FILE.png] [-n]

Prints a test page with the printer's settings on it. -o FILE.png writes it instead. -n renders it and says how
many bytes it would send, and sends nothing.
)txt"},
        {"printer send", R"txt(usage: scrivlet printer send FILE.bin [-P NAME] [-n] [--force]

Sends a file written by scrivlet ... -o FILE.bin to the printer, byte for byte. Send only files scrivlet
wrote; settings commands from elsewhere can change how the printer behaves until it is power-cycled. A file
holding speed, density, heat, buzzer or NETUM settings commands, or bytes that are no command scrivlet knows
(or a parameter out of its range), is refused (exit 2) and the commands or bytes are named with their offset;
--force sends it anyway, except to an SPRT/MHT-P80E (usb 0483:5720), which never gets them. A job wider than
the printer's paper (80 mm on a 58 mm printer) is refused too; --force sends it. -n checks the file and names
the printer, and sends nothing. There is no -o: to copy the file, copy it.
)txt"},
        {"printer buzzer", R"txt(usage: scrivlet printer buzzer off|on [NAME] [--idle-alarm] [-n] [--yes] [--force]

Turns the beeps of a NETUM NT-861 off or back on. This writes a setting saved in the printer; jobs never do.

  off            job-arrival alarm off (the LED stays on) and cutter alarm off
  on             both back to the factory defaults
  --idle-alarm   also turn the idle reminder off (or on)
  -n, --dry-run  show the bytes and send nothing
  -y, --yes      don't ask before sending
  --force        the printer is a NETUM NT-861 though its config can't show it (network, serial, cups, file,
                 windows or usb without ids)

Only for a NETUM NT-861: a usb printer with ids 04b8:0e20, or one whose config entry has model: netum-nt-861.
Every other printer is refused. The NETUM shows Epson's ids, so a genuine Epson TM-m30II has the same ones; give
that one a model: naming it and scrivlet refuses it. Do not send these bytes to any other printer.

Turn the printer off and on again afterwards: the new setting takes effect only after a power cycle.
There is no status: the printer can't report the setting. Its self-test page (hold FEED while powering on) may show it.
)txt"},
        {"config which", R"txt(usage: scrivlet config which [KEY | template NAME | block x-NAME | brand NAME] [--json]

Shows each setting's value and the layer and file it came from, or which file a template, an x- block or a brand
kit comes from and what it replaces.
)txt"},
        {"config doctor", R"txt(usage: scrivlet config doctor [--json]

Checks every config file, template, x- block and brand kit in every layer. Exit 2 on an error. It never contacts
a printer; scrivlet printer status does.
)txt"},
        {"config path", R"txt(usage: scrivlet config path [--json]

Lists the config layers (flags, environment, project, global, built-in) and which of their files exist.
)txt"},
        {"config migrate", R"txt(usage: scrivlet config migrate

Copies the printer settings from ~/.config/chitwise/config.yaml into ~/.config/scrivlet/config.yaml.
)txt"},
        };
        // A command whose Usage is empty gets no entry, so that a lookup misses instead of finding
        // a blank text; help is the one row like that. Assigning through [] would replace an entry
        // of the same name, but the keys above all contain a space and no command name does, so
        // the two sets can't collide.
        for (const Command& c : commands())
            if (!c.Usage.empty()) t[c.Name] = c.Usage;
        // The map is a plain local up to this point because the loop has to add to it; it becomes
        // const when it initialises the static.
        return t;
    }();
    // As the map is const, [] won't compile on it: look up with find and handle the miss, which
    // happens for "help", for aliases and for unknown words.
    return texts;
}

// Maps other spellings to the keys usageTexts uses, as whole phrases: "printers" and "printer ls"
// are here, but "printers ls" is not, so the command word and the full phrase have to be looked up
// separately. One lookup is enough, since no value in the map is itself a key that leads
// elsewhere.
const std::map<std::string, std::string>& helpAliases() {
    // Built on first use from the command table and then left alone, like the usage map, so the
    // two agree on the command names they were made from.
    static const std::map<std::string, std::string> aliases = [] {
        // These are the spellings of subcommands, which the table has no field for. Each value
        // must be a key of usageTexts written exactly the same way, or the alias leads to no help:
        // "config layers" gives "config path", which has an entry there. Nothing checks this when
        // the map is built, so rename a subcommand in both places.
        std::map<std::string, std::string> a = {
        {"templates ls", "templates list"},
        {"printer ls", "printer list"}, {"fonts ls", "fonts list"},
        {"fonts get", "fonts fetch"}, {"config show", "config which"},
        {"config layers", "config path"},
        };
        // The commands' aliases come from the same field that findCommand searches, so a word
        // added to a row works both for running the command and for its help. This adds demos,
        // font, licences, printers and "--version", each leading to the row's main name. If two
        // rows shared an alias, the later one would win here while findCommand would take the
        // earlier.
        for (const Command& c : commands())
            for (const std::string& alias : c.Aliases) a[alias] = c.Name;
        // The finished map is passed to the static without a separate copy to keep in step; from
        // here on it is read only.
        return a;
    }();
    // A word that is missing from the map isn't an error: it may already be the main name, as
    // "fonts" is, and should then be used as it stands.
    return aliases;
}

// Starts with a newline so that a blank line separates it from text that ends with one, and shares
// kRenderFlags with the usage of print, demo and hello, so a flag changed there changes in all
// four. Unlike the functions above, this string is built at start-up and not on first use, so an
// initialiser in another source file must not count on it being ready. kRenderFlags is constexpr
// and is there before it.
const std::string kTemplateHelpTail = "\nPrints on the default printer.\n\n" + std::string(kRenderFlags);

}  // namespace cli
