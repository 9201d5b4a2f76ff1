// Setting up a configuration folder, and moving the older tool's settings over.
#include <algorithm>
#include <utility>

#include "scrivcfg/internal.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"

namespace scrivcfg {

namespace {

// Every line a comment, so nothing is active until the user takes the marks away.
constexpr std::string_view kConfig =
    "# Scrivlet settings. Every line is optional; delete what you don't need.\n"
    "# Layers, highest first: flags, SCRIVLET_* env, --config, the project's .scrivlet/, the global folder, "
    "built-ins.\n"
    "# scrivlet config which shows where each value comes from; scrivlet config doctor checks this file.\n"
    "\n"
    "# style: modern          # the look; scrivlet styles lists them\n"
    "# lang: en               # labels, dates and capitals: en, el, ...\n"
    "# paper: 80              # 80 or 58 (mm)\n"
    "# brand: acme            # the default brand kit for logo blocks (brands/acme.yaml)\n"
    "# mascot: me.png         # a picture to use instead of the mascot in scrivlet hello (scrivlet:mascot)\n"
    "\n"
    "# The printer to use when -P isn't given: a name from printers below.\n"
    "# printer: desk\n"
    "\n"
    "# printers:\n"
    "#   desk:                # USB: run scrivlet printer list to find the ids\n"
    "#     type: usb\n"
    "#     vendor_id: 0x0483\n"
    "#     product_id: 0x5840\n"
    "#   kitchen:\n"
    "#     type: network\n"
    "#     host: 192.168.1.50\n"
    "#     port: 9100\n"
    "#     paper: 58\n"
    "#   queue:\n"
    "#     type: cups\n"
    "#     queue: Receipt\n"
    "#   dump:                # write the ESC/POS bytes to a file instead of printing\n"
    "#     type: file\n"
    "#     path: ./scriv.bin\n"
    "\n"
    "# output:\n"
    "#   cut: true            # cut after each job\n"
    "#   feed_after: 0        # blank lines fed before the cut\n"
    "#   cut_feed: 64         # dots fed past the cutter\n"
    "#   band_height: 256     # raster band height in dots\n"
    "\n"
    "# fonts:                 # for characters the bundled fonts lack (Japanese, Thai, symbols...)\n"
    "#   fallback: [fonts/NotoSansJP-Regular.ttf]   # TrueType files, tried in order; relative to this file\n"
    "#   scripts: {han: fonts/NotoSansJP-Regular.ttf, thai: fonts/NotoSansThai-Regular.ttf}   # one font per "
    "script\n"
    "#   system: true         # also look for a font per script in the system font folders\n"
    "#   dir: ~/fonts/scrivlet   # where scrivlet fonts fetch installs (default: your data folder)\n"
    "#   mirror: https://fonts.example.com/scrivlet   # or a folder filled by scrivlet fonts mirror\n"
    "#   offline: false       # never download; a local mirror folder still works\n";

// Init writes this text only when the name is free, so a README the user has edited survives a
// second run.
constexpr std::string_view kReadme =
    "# Scrivlet folder\n"
    "\n"
    "This folder holds Scrivlet settings and your own building blocks. A project folder (.scrivlet/ in a repo) "
    "overrides\n"
    "the global one (~/.config/scrivlet), and both override the built-ins.\n"
    "\n"
    "| Path | What goes there |\n"
    "| --- | --- |\n"
    "| config.yaml | Settings: style, lang, paper, printers, output. |\n"
    "| templates/NAME.yaml | Your templates. A name here shadows the built-in of the same name. scrivlet templates "
    "eject NAME copies one in to edit. |\n"
    "| blocks/NAME.yaml | x- blocks: a template whose blocks you use as {type: x-NAME, ...} in any document. scrivlet "
    "templates new x-NAME starts one. |\n"
    "| brands/NAME.yaml | Brand kits: name, logo, mark, tagline and url for logo blocks and packing slips. Pictures "
    "are beside the file or in assets/. |\n"
    "| locales/TAG.yaml | Labels, dates and numbers per language, layered over the built-in ones key by key: "
    "locales/en.yaml with labels: {total: Sum} changes one label; a new tag adds a language. |\n"
    "| assets/ | Pictures your templates, x- blocks, brand kits and documents use. A relative picture path that "
    "isn't beside its file is looked for here. |\n"
    "\n"
    "Useful commands: scrivlet config which, scrivlet config doctor, scrivlet templates new NAME.\n";

// Init makes these in the order given and reports each as created or kept. The table in kReadme
// describes the same five, so a change here needs one there.
constexpr std::string_view kFolders[] = {"templates", "blocks", "brands", "locales", "assets"};

// Anything at all under that name, a dangling link included.
bool taken(const std::string& path) {
    try {
        // Lstat looks at the link itself. A call that follows links would report a dangling one as
        // not found and its name as free.
        sys::Lstat(path);
        return true;
    } catch (const sys::Error& e) {
        // Only "not found" proves the name free. Any other failure, such as a folder that may not
        // be searched, goes on to the caller instead of passing for a free name.
        if (e.NotFound()) return false;
        throw;
    }
}

// Nothing under that name, nor can there be: a file in the way is for MkdirAll to report.
bool absent(const std::string& path) {
    try {
        sys::Lstat(path);
        return false;
    } catch (const sys::Error& e) {
        // Unlike taken, this turns every other sys::Error into false, which ends the walk in
        // missingFolders instead of failing it.
        return e.NotFound();
    }
}

// The folders that making dir (with its parents) would create, deepest first.
std::vector<std::string> missingFolders(const std::string& dir) {
    std::vector<std::string> out;
    // With /home/u there but not .config, "/home/u/.config/scrivlet" gives that path first and
    // "/home/u/.config" second, then stops at /home/u.
    for (std::string cur = sys::Clean(dir); absent(cur);) {
        out.push_back(cur);
        const std::string parent = sys::Dir(cur);
        // A root is its own parent, so without this the loop would not end if even that were
        // absent.
        if (parent == cur) break;
        cur = parent;
    }
    return out;
}

// Takes away what a failed call made, newest first; what cannot go (a folder someone filled
// meanwhile) stays.
void undo(const std::vector<std::string>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        try {
            // Each removal has its own try, so one that fails neither stops the rest nor replaces
            // the error the caller is about to rethrow.
            sys::Remove(*it);
        } catch (const sys::Error&) {
        }
    }
}

// Writes a new file whole or not at all; false when the name is taken. A failure names the
// file, not the temporary file the bytes went to first.
bool writeNew(const std::string& path, std::string_view data) {
    sys::WriteOptions opt;
    // The caller's earlier look at the name can be out of date by now. This makes the write itself
    // refuse a name taken since.
    opt.NoReplace = true;
    // Callers make the folder themselves and list it for undo; one made in here would be missing
    // from that list.
    opt.MakeDirs = false;
    try {
        sys::WriteAtomic(path, data, opt);
        return true;
    } catch (const sys::Error& e) {
        // The path is compared too, because "exists" about another name, such as the temporary
        // file, is a failure and not a sign that the target is taken.
        if (e.Exists() && e.Path() == path) return false;
        throw sys::Error("write", path, e.Code(), e.Reason());
    }
}

// The pointer leads into cfg.Layers, so it holds only while that list is unchanged. Null means no
// layer has the name.
const Layer* layerNamed(const Config& cfg, std::string_view name) {
    for (const Layer& l : cfg.Layers)
        if (l.Name == name) return &l;
    return nullptr;
}

}  // namespace

// Can be run again on a folder already set up: what is there is left alone and listed in Kept. If
// a step throws, the files and folders made by this call are taken away before the error goes on.
InitResult Init(const std::string& dir) {
    InitResult r;
    // Folders made below are added after the parents, so undo takes them away first.
    std::vector<std::string> made = missingFolders(dir);
    // missingFolders lists the deepest first. Turned round, the parents lead and later entries
    // follow, which is the order undo needs to walk backwards from.
    std::reverse(made.begin(), made.end());
    try {
        // The missing folders had to be listed before this, since afterwards none is missing. If
        // it fails halfway, undo also tries folders that were never made and ignores those errors.
        sys::MkdirAll(dir);
        for (const auto& [name, data] : {std::pair{"config.yaml", kConfig}, std::pair{"README.md", kReadme}}) {
            const std::string path = sys::Join(dir, name);
            // Two guards: taken sees what is there now, and writeNew returns false for a file that
            // appears in between. Both count as kept, so undo will not touch a file this call did
            // not write.
            if (!taken(path) && writeNew(path, data)) {
                made.push_back(path);
                r.Created.push_back(path);
            } else {
                r.Kept.push_back(path);
            }
        }
        for (std::string_view name : kFolders) {
            const std::string path = sys::Join(dir, name);
            // A false from Mkdir is treated like a name found taken: the path is reported as kept
            // and stays out of made.
            if (!taken(path) && sys::Mkdir(path)) {
                made.push_back(path);
                // The slash is for the report only; made holds the plain path that undo removes.
                r.Created.push_back(path + "/");
            } else {
                r.Kept.push_back(path + "/");
            }
        }
    } catch (...) {
        undo(made);
        throw;
    }
    return r;
}

// Writes the older layer's settings to the global layer's file and returns that file's path. It
// works from layers already loaded and leaves the older file as it is.
std::string Config::Migrate() const {
    const Layer* older = layerNamed(*this, "chitwise");
    const Layer* global = layerNamed(*this, "global");
    if (older == nullptr || global == nullptr) throw Error("no chitwise or global layer in this configuration");
    // The layer can be listed without a parsed tree, and then there is nothing to move.
    if (!older->Root) throw Error(text::Format("no chitwise config at %s", older->File));
    // Built once because two places need it: the check just below and the exclusive create further
    // down.
    const std::string refusal =
        text::Format("%s already exists; copy the printers: block in by hand (scrivlet config which shows it)",
                     global->File);
    // Checked before any folder is made, so the usual refusal leaves the disk untouched.
    if (global->Exists()) throw Error(refusal);

    // The settings are emitted from the parsed tree, not copied as text, below a comment line
    // naming their source.
    const std::string data =
        "# Migrated from " + older->File + " by scrivlet config migrate.\n" + yaml::Emit(*older->Root, 4);
    // The same bookkeeping as in Init. Only folders go into made: writing the file is the last
    // step, so no later failure could call for its removal.
    std::vector<std::string> made = missingFolders(sys::Dir(global->File));
    std::reverse(made.begin(), made.end());
    try {
        sys::MkdirAll(sys::Dir(global->File));
        // Created exclusively: a file made since the check above is never replaced.
        if (!writeNew(global->File, data)) throw Error(refusal);
    } catch (...) {
        // The refusal thrown above lands here too. A folder that now holds somebody else's file
        // cannot be removed and stays.
        undo(made);
        throw;
    }
    return global->File;
}

}  // namespace scrivcfg
