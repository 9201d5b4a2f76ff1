// scrivlet demo and scrivlet hello: the embedded demo documents and the welcome page, printed
// or written through the print road.
#include <optional>

#include "blocks/document.h"
#include "cli/commands.h"
#include "cli/errors.h"
#include "cli/print.h"
#include "cli/process.h"
#include "cli/report.h"
#include "cli/source.h"
#include "render/decode.h"
#include "road/settle.h"
#include "scrivdemo/scrivdemo.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "text/format.h"
#include "text/suggest.h"

namespace cli {

namespace {

// The extension of an -o target as the demo command judges it: the text from the last "."
// after the last "/", compared exactly.
std::string extOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

void listDemos(Opts& o) {
    const std::vector<scrivdemo::Demo> demos = scrivdemo::All();
    if (o.json) {
        std::vector<json::Value> list;
        for (const scrivdemo::Demo& d : demos) list.push_back(json::Record({{"name", d.Name}, {"title", d.Title}}));
        writeJSON(json::Array(std::move(list)));
        return;
    }
    std::string text;
    for (const scrivdemo::Demo& d : demos) text += text::Format("%-10s %s\n", d.Name, d.Title);
    text += "\nscrivlet demo NAME prints one (-o FILE.png to look first); scrivlet demo all -o DIR writes them all.\n";
    proc().writeOut(text);
}

void allDemos(Opts& o) {
    // Seven results: with --json, one value a line, which line readers and jq both take.
    o.jsonLines = true;
    std::string folder = o.output;
    if (folder == "-") {
        // Seven pictures back to back on one stream are no use to anyone.
        throw fail(Exit::Usage, "scrivlet demo all -o - would write seven pictures into one stream; give a folder: -o DIR "
                      "writes each demo to DIR/NAME.png");
    }
    if (!folder.empty()) {
        const std::string ext = extOf(folder);
        if (ext == ".png" || ext == ".bin")
            throw fail(Exit::Usage, "scrivlet demo all -o takes a folder; each demo is written to DIR/NAME.png");
        if (!o.dryRun) {
            try {
                sys::MkdirAll(folder, 0755);
            } catch (const sys::Error& e) {
                throw fail(Exit::IO, "%v", e.what());
            }
        }
    }
    for (const scrivdemo::Demo& d : scrivdemo::All()) {
        if (!folder.empty()) o.output = sys::Join(folder, d.Name + ".png");
        demoSource(o, d.Name, d.Src);
    }
}

// The mascot picture a built-in page shows is the user's file: one that can't be read ends
// the command as an input error naming the file and what set it, not as a line of the page.
struct Mascot {
    std::string path, by;  // the user's picture and what set it; empty for the built-in one
};

Mascot checkMascot(Opts& o) {
    const scrivcfg::Config& cfg = road::conf(o);
    const std::string path = road::mascot(o, cfg);
    if (path.empty()) return {};
    std::string by = "--mascot";
    if (o.mascot.empty()) {
        const scrivcfg::Setting s = cfg.Get("mascot");
        if (s && s.Layer != nullptr) by = "mascot: " + scrivcfg::Config::where(*s.Layer, "mascot", *s.Node);
    }
    std::string head;
    try {
        if (sys::IsDir(path)) throw text::Errorf("%s is a folder", path);
        head = sys::ReadHead(path, 16);
    } catch (const std::exception& e) {
        throw fail(Exit::IO, "the mascot picture can't be read (set by %s): %v", by, e.what());
    }
    if (!pictureBytes(head))
        throw fail(Exit::IO, "the mascot picture %s isn't a picture (set by %s): use a %s file", path, by, render::kPictureKinds);
    return {path, by};
}

}  // namespace

void demoSource(Opts& o, const std::string& name, std::string_view bytes) {
    renderMemory();
    useLayers(o);
    Mascot mascot;
    if (bytes.find("scrivlet:mascot") != std::string_view::npos) mascot = checkMascot(o);
    Source s{name, std::make_shared<blocks::Document>()};
    try {
        *s.doc = blocks::Parse(bytes);
    } catch (...) {
        invalid(std::current_exception(), name);
    }
    try {
        s.doc->Dir = (o.env != nullptr ? *o.env : sys::ProcessEnv()).Cwd();
    } catch (const std::exception&) {
        // No current folder: relative file names then have nowhere to resolve.
    }
    try {
        renderSource(o, "print", s);
    } catch (const ExitError& e) {
        // The built-in pages' own pictures decode; a picture of theirs that doesn't is the
        // user's mascot, named as such rather than as a line of the page.
        if (mascot.path.empty() || e.Code != exitNumber(Exit::Invalid)) throw;
        for (const blocks::Error& err : asErrors(std::current_exception()))
            if (err.Msg.starts_with("can't decode the image"))
                throw fail(Exit::IO, "the mascot picture %s (set by %s): %s", mascot.path, mascot.by, err.Msg);
        throw;
    }
}

void cmdDemo(Opts& o, const Words& args) {
    if (args.size() >= 2) throw fail(Exit::Usage, "scrivlet demo takes one name, or all");
    if (args.empty()) return listDemos(o);
    if (args[0] == "all") return allDemos(o);
    const std::optional<scrivdemo::Demo> d = scrivdemo::Get(args[0]);
    if (!d) {
        std::vector<std::string> names = scrivdemo::Names();
        names.push_back("all");
        throw fail(Exit::Usage, "no demo %q%s (scrivlet demo lists them)", args[0],
                   text::DidYouMean(args[0], std::span<const std::string>(names)));
    }
    demoSource(o, d->Name, d->Src);
}

void cmdHello(Opts& o, const Words& args) {
    if (!args.empty()) throw fail(Exit::Usage, "scrivlet hello takes no arguments (--mascot FILE swaps the picture)");
    demoSource(o, "hello", scrivdemo::Hello());
}

}  // namespace cli
