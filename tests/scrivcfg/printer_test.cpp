/*
 * Exercises the way from layered YAML settings to one usable printer entry. Config::Printer picks
 * an entry by name, by the printer: setting or because it is the sole one, merges its fields over
 * the layers, resolves a file path against the layer that wrote it, and raises the first problem
 * found. The early tests build layers from text in memory, highest layer first. Tables then cover
 * the helpers beneath: the entry check, the number and value readers, and the descriptions. The
 * last fixtures go through Load with real files, where project limits, repeated keys, line numbers
 * and converted older settings come into play.
 */
#include "scrivcfg/printer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "py/py.h"
#include "scrivcfg/internal.h"
#include "testing.h"
#include "text/error.h"
#include "yaml/yaml.h"

namespace scrivcfg {
namespace {

// Builds a layer from text in memory. The file name is not opened; it matters because relative
// paths are resolved against its folder.
Layer layer(std::string name, std::string file, std::string_view yamlText) {
    Layer l;
    l.Name = std::move(name);
    l.File = std::move(file);
    l.Root = yaml::Follow(yaml::Parse(yamlText));
    return l;
}

// Like layer(), but with an engaged, empty Origins map, which layer() leaves unset. PathRewrite
// relies on such a layer keeping "./job.bin" as typed.
Layer flags(std::string_view yamlText) {
    Layer l = layer("flags", "command line", yamlText);
    l.Origins = std::map<std::string, std::string>{};
    return l;
}

// Parses one printer entry, or a whole small document, to a node that can be used without any
// Config around it.
yaml::NodePtr entry(std::string_view yamlText) { return yaml::Follow(yaml::Parse(yamlText)); }

// Equal kinds and equal values; floats compare by their bits.
::testing::AssertionResult Same(const py::Value& got, const py::Value& want) {
    // Kinds are compared first, so the integer 1 and the float 1.0 are different here. The pacing
    // tests depend on that, because a limited delay comes back as a float.
    bool eq = got.kind() == want.kind();
    if (eq) {
        switch (got.kind()) {
        case py::Value::Kind::None: break;
        case py::Value::Kind::Bool: eq = got.AsBool() == want.AsBool(); break;
        case py::Value::Kind::Int: eq = got.AsInt() == want.AsInt(); break;
        // Comparing bits keeps 0.0 apart from -0.0, and would let a NaN equal another with the
        // same bits, which == never does.
        case py::Value::Kind::Float: eq = std::bit_cast<uint64_t>(got.AsFloat()) == std::bit_cast<uint64_t>(want.AsFloat()); break;
        case py::Value::Kind::Str: eq = got.AsStr() == want.AsStr(); break;
        default: eq = false;  // no other kind is ever a setting
        }
    }
    if (eq) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << py::TypeName(got) << " " << py::Repr(got) << ", want "
                                         << py::TypeName(want) << " " << py::Repr(want);
}

// The message of the error Config::Printer raises, and whether it is the no-printer error.
struct Failure {
    std::string msg;
    bool noPrinter = false;
};

// Expects Printer to throw and returns what it threw. When an entry is chosen instead, the test is
// marked as failed and an empty Failure is returned, so the caller's own checks still run.
Failure failure(const Config& cfg, std::string_view name) {
    try {
        Printer p = cfg.Printer(name);
        ADD_FAILURE() << "chose " << p.Name;
    } catch (const Error& e) {
        // std::current_exception() is null outside a handler, so the kind has to be asked for
        // here. The wrapped error is looked for as well: the message may be longer than
        // NoPrinterError's own text.
        return {e.what(), text::Is<NoPrinterError>(std::current_exception())};
    }
    return {};
}

// Each case lays a project file over a global one and asks for a name, which may be empty.
TEST(ConfigPrinter, Choices) {
    struct Case {
        std::string global;  // the global file
        std::string project;
        std::string name;
        std::string want;  // the chosen Name, or the error when err is set
        bool err = false;
        bool noPrinter = false;
    };
    // An asked-for name beats printer:, which beats a sole entry. Names in messages are sorted,
    // whatever their order or layer. A wrong name is an ordinary error; the no-printer kind is
    // kept for when nothing was chosen. An entry that is plain text, like "desk: lp0", is listed
    // but can't be chosen. A printer: holding a list counts as a choice with an empty name, so the
    // sole entry is not used in its place.
    const Case cases[] = {
        {"", "", "", "no printer is set up: add a printers: entry to config.yaml (scrivlet init writes one to fill in)",
         true, true},
        {"printers:\n  desk: {host: a}\n  kitchen: {host: b}\n", "", "",
         "no printer is set up: pick one with -P NAME (desk, kitchen) or set printer: in config.yaml", true, true},
        {"printers:\n  kitchen: {host: b}\n", "printers:\n  desk: {host: a}\n", "",
         "no printer is set up: pick one with -P NAME (desk, kitchen) or set printer: in config.yaml", true, true},
        {"printers:\n  desk: {host: a}\n", "", "", "desk"},
        {"printers:\n  desk: {host: a}\n  kitchen: {host: b}\n", "", "kitchen", "kitchen"},
        {"printers:\n  desk: {host: a}\n  kitchen: {host: b}\n", "printer: kitchen\n", "", "kitchen"},
        // -P wins over printer:
        {"printers:\n  desk: {host: a}\n  kitchen: {host: b}\n", "printer: kitchen\n", "desk", "desk"},
        {"printers:\n  kitchen: {host: b}\n  desk: {host: a}\n", "", "office",
         "no printer named \"office\" (printers: desk, kitchen)", true},
        {"", "", "office", "no printer named \"office\"", true},
        {"printer: office\n", "", "", "no printer named \"office\"", true},
        {"printers:\n  desk: lp0\n", "", "desk", "no printer named \"desk\" (printers: desk)", true},
        {"printers:\n  desk: {host: a}\n", "printer: [1]\n", "", "no printer named \"\" (printers: desk)", true},
        // A null printer: in a higher layer does not hide a lower one.
        {"printer: desk\nprinters:\n  desk: {host: a}\n  kitchen: {host: b}\n", "printer: ~\n", "", "desk"},
        {"printers:\n  desk: {}\n", "", "", "printers.desk: a network printer needs host", true},
        {"printers:\n  desk: {type: USB}\n", "", "desk",
         "printers.desk: unknown type \"USB\"; use cups, file, network, serial, usb, windows", true},
        {"printers:\n  desk: {host: a, port: 9100x}\n", "", "",
         "printers.desk: port should be a number like 9100 or 0x0483, not \"9100x\"", true},
        // The first error wins.
        {"printers:\n  desk: {paper: 80mm}\n", "", "", "printers.desk: a network printer needs host", true},
        // Unknown fields only warn.
        {"printers:\n  desk: {host: a, hots: b}\n", "", "", "desk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.global + " | " + c.project + " | " + c.name);
        Config cfg;
        // The project comes first because earlier layers win.
        cfg.Layers = {layer("project", "/p/.scrivlet/config.yaml", c.project),
                      layer("global", "/g/config.yaml", c.global)};
        if (c.err) {
            Failure f = failure(cfg, c.name);
            EXPECT_EQ(f.msg, c.want);
            EXPECT_EQ(f.noPrinter, c.noPrinter);
        } else {
            EXPECT_EQ(cfg.Printer(c.name).Name, c.want);
        }
    }
}

TEST(ConfigPrinter, NoPrinterErrorTextAndValue) {
    Config cfg;
    cfg.Layers = {layer("global", "/g/config.yaml", "")};
    try {
        // No name, no printer: and no entries, so there is nothing to choose from.
        cfg.Printer("");
        FAIL() << "no error";
    } catch (const Error& e) {
        const NoPrinterError* inner = text::As<NoPrinterError>(std::current_exception());
        // Stops the test here on null, since the next line reads through the pointer.
        ASSERT_NE(inner, nullptr);
        EXPECT_STREQ(inner->what(), "no printer is set up");
        // Compares addresses, not text. The raised error must carry the very object that
        // ErrNoPrinter() holds; a new NoPrinterError with the same words would fail.
        EXPECT_EQ(text::As<NoPrinterError>(ErrNoPrinter()), inner);
    }
}

// Printer::Layer points into the Layers of the Config that made it, so that Config must outlive
// the Printer and its vector must not be resized in between.
TEST(ConfigPrinter, Layer) {
    Config cfg;
    // Indexes used below: 0 flags, 1 project, 2 global, 3 built-in. Both middle layers hold a part
    // of desk, but printer: stands in the global one alone.
    cfg.Layers = {flags(""), layer("project", "/p/.scrivlet/config.yaml", "printers:\n  desk: {paper: 58}\n"),
                  layer("global", "/g/config.yaml", "printers:\n  desk: {host: a}\nprinter: desk\n"),
                  layer("built-in", "built-in", "")};
    // Named by printer: in the global file: that layer.
    EXPECT_EQ(cfg.Printer("").Layer, &cfg.Layers[2]);
    // Named by -P: the highest layer holding the entry.
    EXPECT_EQ(cfg.Printer("desk").Layer, &cfg.Layers[1]);

    Config one;
    // A null printers: holds no entries, so the sole entry is found in the global layer and that
    // layer is reported.
    one.Layers = {layer("project", "/p/.scrivlet/config.yaml", "printers: ~\n"),
                  layer("global", "/g/config.yaml", "printers:\n  desk: {host: a}\n")};
    Printer p = one.Printer("");
    EXPECT_EQ(p.Name, "desk");
    EXPECT_EQ(p.Layer, &one.Layers[1]);
}

TEST(ConfigPrinter, InlineMapping) {
    Config cfg;
    // Two inline mappings merge like named entries: paper comes from the project, type and path
    // from the global file. The reported layer is the higher of the two.
    cfg.Layers = {layer("project", "/p/.scrivlet/config.yaml", "printer: {paper: 58}\n"),
                  layer("global", "/g/config.yaml", "printer: {type: file, path: ./out.bin}\n")};
    Printer p = cfg.Printer("");
    // An inline entry has no name of its own, and the empty string says so.
    EXPECT_EQ(p.Name, "");
    EXPECT_EQ(p.Layer, &cfg.Layers[0]);
    EXPECT_EQ(p.Paper, 58);
    EXPECT_EQ(p.Type(), "file");
    // An inline path is used as written, but for a home folder's "~/".
    EXPECT_EQ(scalarAt(p.Node, "path"), "./out.bin");
    sys::MapEnv home;
    home.Vars = {{"HOME", "/h"}};
    Config tilde;
    // Env is a plain pointer, so the MapEnv has to live as long as the Config is used.
    tilde.Env = &home;
    tilde.Layers = {layer("global", "/g/config.yaml", "printer: {type: file, path: ~/out.bin}\n")};
    EXPECT_EQ(scalarAt(tilde.Printer("").Node, "path"), "/h/out.bin");

    Config broken;
    broken.Layers = {layer("global", "/g/config.yaml", "printer: {type: file}\n")};
    // Problems of an inline entry start with "printer:", where a named one has "printers.NAME:".
    EXPECT_EQ(failure(broken, "").msg, "printer: a file printer needs path");
}

TEST(ConfigPrinter, PathRewrite) {
    sys::MapEnv home;
    home.Vars = {{"HOME", "/h"}};
    struct Case {
        Layer where;
        std::string path;
        std::string want;
    };
    // The layer's name and file decide the result, and its tree is filled in by the loop. A
    // relative path is joined to the folder of File and cleaned, so "out/../job.bin" under /g
    // becomes /g/job.bin. The flags and built-in layers have a File text that is no real path, and
    // theirs stays as written. "-" is not a file name and must not become /g/-.
    const Case cases[] = {
        {layer("global", "/g/config.yaml", ""), "./job.bin", "/g/job.bin"},
        {layer("global", "/g/config.yaml", ""), "out/../job.bin", "/g/job.bin"},
        // "~/" is the home folder, as for every path of the settings.
        {layer("global", "/g/config.yaml", ""), "~/job.bin", "/h/job.bin"},
        {layer("global", "/g/config.yaml", ""), "~/", "/h"},
        {layer("global", "/g/config.yaml", ""), "~user/job.bin", "/g/~user/job.bin"},
        {layer("project", "/p/.scrivlet/config.yaml", ""), "job.bin", "/p/.scrivlet/job.bin"},
        {layer("global", "/g/config.yaml", ""), "-", "-"},
        {layer("global", "/g/config.yaml", ""), "/dev/usb/lp0", "/dev/usb/lp0"},
        {flags(""), "./job.bin", "./job.bin"},
        {layer("built-in", "built-in", ""), "./job.bin", "./job.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where.Name + " " + c.path);
        Config cfg;
        cfg.Env = &home;
        // The lower layer supplies type, paper and another path. The higher layer's path must win
        // and be resolved against its own folder; a result under /elsewhere would mean the wrong
        // layer was used.
        cfg.Layers = {c.where, layer("global-entry", "/elsewhere/config.yaml",
                                     "printers:\n  out:\n    type: file\n    path: /x\n    paper: 80\n")};
        cfg.Layers[0].Root = entry("printers:\n  out:\n    path: '" + c.path + "'\n");
        Printer p = cfg.Printer("out");
        EXPECT_EQ(scalarAt(p.Node, "path"), c.want);
        // The key keeps its place, the value its line.
        yaml::NodePtr m = yaml::Follow(p.Node);
        // Content holds keys and values in turn, so indexes 2 and 3 are the second field. The
        // ASSERT guards the indexing below.
        ASSERT_GE(m->Content.size(), 4u);
        // Second place is where the lower layer has path, after type: a higher layer replaces the
        // value without moving the key.
        EXPECT_EQ(m->Content[2]->Value, "path");
        EXPECT_EQ(m->Content[3]->Line, 3);
        EXPECT_EQ(m->Content[3]->ShortTag(), "!!str");
    }

    // The layers' trees stay as loaded.
    Config cfg;
    cfg.Layers = {layer("global", "/g/config.yaml", "printers:\n  out: {type: file, path: job.bin}\n")};
    // The result is dropped on purpose. Had Printer rewritten the path in place, the layer would
    // now read /g/job.bin, and later callers would see a path that was never written in the file.
    cfg.Printer("out");
    EXPECT_EQ(scalarAt(child(child(cfg.Layers[0].Root, "printers"), "out"), "path"), "job.bin");

    // An empty path is not made into the folder: the check still reports it.
    Config empty;
    // Joined to its folder, '' would become /g and pass for a path that is set.
    empty.Layers = {layer("global", "/g/config.yaml", "printers:\n  out: {type: file, path: ''}\n")};
    EXPECT_EQ(failure(empty, "out").msg, "printers.out: a file printer needs path");
}

TEST(ConfigPrinter, MergesOverLayers) {
    Config cfg;
    cfg.Layers = {layer("project", "/p/.scrivlet/config.yaml", "printers:\n  desk:\n    paper: 58\n"),
                  layer("global", "/g/config.yaml",
                        "printers:\n  desk:\n    type: usb\n    vendor_id: 0x0483\n    product_id: 0x5840\n"
                        "    chunk_size: 512\n")};
    // The project's half has just paper; the rest must show through from the global file.
    Printer p = cfg.Printer("desk");
    EXPECT_EQ(p.Type(), "usb");
    EXPECT_EQ(p.Paper, 58);
    // Settings lists the fields meant for the connection in the order of the entry. Paper is left
    // out, though the entry holds it and p.Paper reads it.
    EXPECT_EQ(p.Settings().Keys(), (std::vector<std::string>{"type", "vendor_id", "product_id", "chunk_size"}));
    EXPECT_EQ(cfg.PrinterNames(), std::vector<std::string>{"desk"});
}

// The name has to be looked up as one key. Splitting "printers.desk.2" at its dots would search
// for a "2" inside an entry called desk, and both the layer and the path rewrite would miss.
TEST(ConfigPrinter, NamesWithDots) {
    Config cfg;
    cfg.Layers = {layer("global", "/g/config.yaml", "printers:\n  desk.2: {type: file, path: job.bin}\n")};
    Printer p = cfg.Printer("desk.2");
    EXPECT_EQ(p.Layer, &cfg.Layers[0]);
    EXPECT_EQ(scalarAt(p.Node, "path"), "/g/job.bin");
}

// Runs checkPrinter on a bare entry, so the texts have no "printers.NAME:" in front.
// Config::Printer raises the first error, which makes the order of this list part of the
// behaviour.
TEST(CheckPrinter, Table) {
    struct Case {
        std::string entry;
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    // An unknown type ends the check at once: the row with "USB" also has a misspelt field and a
    // bad vendor_id, yet gives one error and no warnings. Pacing is worked out in two steps:
    // chunk_size 1 is raised to 64, and then the delay may be at most 64/4096 = 0.015625 seconds.
    // Null or an empty text in a number field counts as not set.
    const Case cases[] = {
        {"{host: 10.0.0.5, port: 9100}", {}, {}},
        {"{}", {"a network printer needs host"}, {}},
        {"{type: network, host: ~}", {"a network printer needs host"}, {}},
        {"{type: serial}", {"a serial printer needs port"}, {}},
        {"{type: cups}", {"a cups printer needs queue"}, {}},
        {"{type: file}", {"a file printer needs path"}, {}},
        {"{type: windows}", {"a windows printer needs name"}, {}},
        {"{type: usb}", {}, {}},
        {"{type: USB, hots: x, vendor_id: 0483}", {"unknown type \"USB\"; use cups, file, network, serial, usb, windows"}, {}},
        {"{type: usb, vendor_id: 0483}", {"vendor_id should be a number like 9100 or 0x0483, not \"0483\""}, {}},
        {"{type: usb, vendor_id: 0x0483, product_id: 0o17, chunk_size: 1_024}", {}, {}},
        {"{type: usb, vendor_id: 0x0483, product_id: 0b102}",
         {"product_id should be a number like 9100 or 0x0483, not \"0b102\""}, {}},
        {"{type: serial, port: /dev/ttyUSB0, baudrate: fast}",
         {"baudrate should be a number like 9100 or 0x0483, not \"fast\""}, {}},
        {"{host: a, port: 9100x}", {"port should be a number like 9100 or 0x0483, not \"9100x\""}, {}},
        {"{host: a, paper: 80mm}", {"paper is 80 or 58, not \"80mm\""}, {}},
        {"{host: a, paper: 80.0}", {"paper is 80 or 58, not \"80.0\""}, {}},
        {"{host: a, paper: 58}", {}, {}},
        {"{host: a, hots: b}", {}, {"hots isn't a network printer field; did you mean host?"}},
        {"{host: a, colour: red}",
         {},
         {"colour isn't a network printer field (fields: type, paper, chunk_size, chunk_delay, description, model, "
          "host, port)"}},
        // Equally near: the first in the allowed order (type before host).
        {"{host: a, hype: 1}", {}, {"hype isn't a network printer field; did you mean type?"}},
        // Number fields are checked whatever the type.
        {"{host: a, vendor_id: x}",
         {"vendor_id should be a number like 9100 or 0x0483, not \"x\""},
         {"vendor_id isn't a network printer field (fields: type, paper, chunk_size, chunk_delay, description, model, "
          "host, port)"}},
        // Pacing a printer can't need is said, not refused.
        {"{type: usb, chunk_size: 1, chunk_delay: 1}",
         {},
         {"chunk_size: 1 is outside 64 to 1048576 bytes, so 64 is used",
          "chunk_delay: 1 is a longer pause than chunks of 64 bytes need (1 second for each 4096 bytes), so "
          "0.015625 is used"}},
        {"{type: usb, chunk_delay: 100000}", {}, {"chunk_delay: 100000 is outside 0 to 1 seconds, so 1 is used"}},
        // Errors in order: required, numbers, paper.
        {"{type: file, chunk_size: big, paper: 76}",
         {"a file printer needs path", "chunk_size should be a number like 9100 or 0x0483, not \"big\"",
          "paper is 80 or 58, not \"76\""},
         {}},
        // A number field's value that reaches the connection as nothing, or as a switch, is refused.
        {"{type: usb, chunk_size: [1], vendor_id: {a: 1}}",
         {"vendor_id should be a number like 9100 or 0x0483, not a mapping",
          "chunk_size should be a number like 9100 or 0x0483, not a list"},
         {}},
        {"{type: usb, chunk_delay: [1]}", {"chunk_delay should be a number of seconds like 0.05, not a list"}, {}},
        {"{type: usb, chunk_delay: {a: 1}}", {"chunk_delay should be a number of seconds like 0.05, not a mapping"}, {}},
        {"{type: usb, chunk_delay: true}", {"chunk_delay should be a number of seconds like 0.05, not \"true\""}, {}},
        {"{type: usb, chunk_delay: soon}", {"chunk_delay should be a number of seconds like 0.05, not \"soon\""}, {}},
        {"{type: usb, chunk_delay: .nan}", {"chunk_delay should be a number of seconds like 0.05, not \".nan\""}, {}},
        {"{type: usb, chunk_delay: inf}", {"chunk_delay should be a number of seconds like 0.05, not \"inf\""}, {}},
        {"{type: usb, chunk_delay: 0.05, chunk_size: 4096}", {}, {}},
        {"{type: usb, chunk_delay: 0x0, chunk_size: ~}", {}, {}},
        {"{type: usb, chunk_delay: '0.01', vendor_id: ''}", {}, {}},
        {"{type: usb, chunk_delay: ~}", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        PrinterProblems got = checkPrinter(entry(c.entry));
        // Compares whole lists, so an extra problem or a changed order fails as well as a wrong
        // text.
        std::vector<std::string> errors, warnings;
        for (const PrinterProblem& e : got.Errors) errors.push_back(e.Text);
        for (const PrinterProblem& w : got.Warnings) warnings.push_back(w.Text);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(warnings, c.warnings);
    }
    // Each problem names its field; a missing one says so.
    const PrinterProblems p = checkPrinter(entry("{type: serial, baudrate: fast, hots: x}"));
    ASSERT_EQ(p.Errors.size(), 2u);
    // Missing prints as 1 or 0. It tells a field that isn't there, which has no line to point at,
    // from one holding a bad value.
    EXPECT_EQ(p.Errors[0].Field + " " + std::to_string(p.Errors[0].Missing), "port 1");
    EXPECT_EQ(p.Errors[1].Field + " " + std::to_string(p.Errors[1].Missing), "baudrate 0");
    ASSERT_EQ(p.Warnings.size(), 1u);
    EXPECT_EQ(p.Warnings[0].Field, "hots");
}

// Sets Node directly, so neither the merge nor the checks run. Describe must give some text for
// incomplete entries too, such as "file:?" without a path.
TEST(Printer, DescribeAndUSBID) {
    struct Case {
        std::string entry;
        std::string describe;
        USBIds ids;
    };
    // USB ids are shown in lower-case hex with at least four digits: 1155 becomes 0483, and
    // 0x1a2b3 is not cut. "0483" unquoted is no number, because a leading 0 means octal and 8 is
    // no octal digit, so it is shown as written while USBID reports nothing. With one id missing
    // the text is "usb:auto". A network entry without host shows its port, or "?" when that is
    // missing too.
    const Case cases[] = {
        {"{type: usb, vendor_id: 0x0483, product_id: 0x5840}", "usb:0483:5840", {1155, 22592, true}},
        {"{type: usb, vendor_id: 1155, product_id: 0x483}", "usb:0483:0483", {1155, 1155, true}},
        {"{type: usb, vendor_id: 0x1a2b3, product_id: 0X5840}", "usb:1a2b3:5840", {107187, 22592, true}},
        {"{type: usb, vendor_id: 0483, product_id: 1}", "usb:0483:0001", {}},
        {"{type: usb}", "usb:auto", {}},
        {"{type: usb, vendor_id: 1}", "usb:auto", {}},
        // A network printer's place is its address and its port (9100 when not set); an IPv6
        // address is in brackets, so that its colons don't run into the port's.
        {"{host: 10.0.0.5, port: 9100}", "network:10.0.0.5:9100", {}},
        {"{host: 10.0.0.5, port: 631}", "network:10.0.0.5:631", {}},
        {"{host: printer.local}", "network:printer.local:9100", {}},
        {"{type: Network, host: h}", "Network:h:9100", {}},
        {"{host: \"::1\"}", "network:[::1]:9100", {}},
        {"{host: \"[::1]\", port: 9101}", "network:[::1]:9101", {}},
        {"{port: 9100}", "network:9100", {}},
        {"{type: cups, queue: receipts}", "cups:receipts", {}},
        {"{type: serial, port: /dev/ttyUSB0}", "serial:/dev/ttyUSB0", {}},
        {"{type: file, path: /tmp/x.bin}", "file:/tmp/x.bin", {}},
        {"{type: windows, name: POS-80}", "windows:POS-80", {}},
        {"{type: file}", "file:?", {}},
        {"{type: network, vendor_id: 1, product_id: 2}", "network:?", {}},
        // An address that doesn't print is quoted, so a message carries it whole.
        {"{type: file, path: \"/tmp/x.bin\\0tail\"}", "file:\"/tmp/x.bin\\x00tail\"", {}},
        {"{type: file, path: \"a\\nb\"}", "file:\"a\\nb\"", {}},
        {"{type: cups, queue: \"q\\e[2J\"}", "cups:\"q\\x1b[2J\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Printer p;
        p.Node = entry(c.entry);
        EXPECT_EQ(p.Describe(), c.describe);
        USBIds got = p.USBID();
        EXPECT_EQ(got.Ok, c.ids.Ok);
        // Vendor and Product are compared only when the ids were read; otherwise the row says
        // nothing about them.
        if (c.ids.Ok) {
            EXPECT_EQ(got.Vendor, c.ids.Vendor);
            EXPECT_EQ(got.Product, c.ids.Product);
        }
    }
}

// A missing type reads as "network" and a missing model as empty, without the entry being changed.
TEST(Printer, TypeAndModel) {
    Printer p;
    p.Node = entry("{host: a}");
    EXPECT_EQ(p.Type(), "network");
    EXPECT_EQ(p.Model(), "");
    p.Node = entry("{type: serial, model: TM-T20}");
    EXPECT_EQ(p.Type(), "serial");
    EXPECT_EQ(p.Model(), "TM-T20");
}

TEST(Printer, Settings) {
    Printer p;
    // The entry mixes fields for the connection with paper, description and model, which Settings
    // leaves out. It also repeats vendor_id at the end. Load refuses such a file, but a Node set
    // by hand gets past that.
    p.Node = entry(
        "type: usb\nvendor_id: 0x0483\nproduct_id: 0x5840\npaper: 58\ndescription: counter\nmodel: x\n"
        "chunk_delay: 0.05\ncut: True\nlabel: ~\nvendor_id: 7\n");
    py::Dict s = p.Settings();
    EXPECT_EQ(s.Keys(), (std::vector<std::string>{"type", "vendor_id", "product_id", "chunk_delay", "cut", "label"}));
    // Ten lines, less three left-out fields and one repeat, make six keys.
    EXPECT_EQ(s.Len(), 6u);
    EXPECT_TRUE(Same(s.Get("type"), std::string("usb")));
    // A later appearance replaces the value, not the place.
    EXPECT_TRUE(Same(s.Get("vendor_id"), int64_t(7)));
    EXPECT_TRUE(Same(s.Get("product_id"), int64_t(22592)));
    EXPECT_TRUE(Same(s.Get("chunk_delay"), 0.05));
    // YAML 1.2 reads True as a boolean, and so do the transports.
    EXPECT_TRUE(Same(s.Get("cut"), true));
    // A stored none is there, unlike a key that was left out.
    ASSERT_NE(s.Find("label"), nullptr);
    EXPECT_TRUE(Same(*s.Find("label"), nullptr));
    EXPECT_EQ(s.Find("paper"), nullptr);
    EXPECT_FALSE(s.Has("description"));

    // A missing type is not filled in.
    p.Node = entry("{host: a}");
    // Type() would answer "network" here, but the settings pass on just what was written.
    EXPECT_EQ(p.Settings().Keys(), std::vector<std::string>{"host"});
}

// The pace the connection is given: within what a slow printer needs, however it is written,
// and a value that is no number left for the connection to refuse.
TEST(Printer, PacingWithinWhatAPrinterNeeds) {
    using Want = std::optional<py::Value>;  // none: the key is left out
    // Size and delay are what Settings must return, and why lists the keys that were changed, in
    // order.
    struct Case {
        std::string entry;
        Want size, delay;  // as the connection is given them
        std::vector<std::string> why;
    };
    // The delay limit is the size divided by 4096, and never above 1 second: 1024 bytes allow
    // 0.25, so 0.5 is cut, while 512 allow 0.125 and 0.05 stays. A value within the limits keeps
    // its kind, so 1 stays an integer; a limited one becomes the float 1.0. Sizes of 0 and -1 are
    // passed on unchanged, and others are held between 64 and 1 << 20.
    const std::vector<Case> cases = {
        {"{type: usb}", {}, {}, {}},
        {"{type: usb, chunk_size: 512, chunk_delay: 0.05}", int64_t(512), 0.05, {}},
        {"{type: usb, chunk_size: 0, chunk_delay: 1}", int64_t(0), int64_t(1), {}},  // 4096 bytes a second
        {"{type: usb, chunk_delay: 100000}", {}, 1.0, {"chunk_delay"}},
        {"{type: usb, chunk_delay: '100000'}", {}, 1.0, {"chunk_delay"}},  // a text, read as a number
        {"{type: usb, chunk_delay: 1e300}", {}, 1.0, {"chunk_delay"}},
        {"{type: usb, chunk_delay: -2}", {}, 0.0, {"chunk_delay"}},
        {"{type: file, path: x, chunk_size: 1, chunk_delay: 1}", int64_t(64), 0.015625, {"chunk_size", "chunk_delay"}},
        {"{type: usb, chunk_size: 1024, chunk_delay: 0.5}", int64_t(1024), 0.25, {"chunk_delay"}},
        {"{type: usb, chunk_size: 99999999999}", int64_t(1) << 20, {}, {"chunk_size"}},
        {"{type: usb, chunk_size: -1}", int64_t(-1), {}, {}},  // one piece, as 0 is
        // No number: the connection says so.
        {"{type: usb, chunk_delay: soon}", {}, py::Value(std::string("soon")), {}},
        {"{type: usb, chunk_delay: .nan}", {}, py::Value(std::string(".nan")), {}},
        {"{type: usb, chunk_delay: ~}", {}, py::Value(nullptr), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Printer p;
        p.Node = entry(c.entry);
        const py::Dict s = p.Settings();
        for (const auto& [key, want] : {std::pair<std::string, Want>{"chunk_size", c.size}, {"chunk_delay", c.delay}}) {
            // An expected none means the key must be absent, which is not the same as a stored
            // null, expected in the last row.
            if (!want) {
                EXPECT_EQ(s.Find(key), nullptr) << key;
                continue;
            }
            // Ends the test before a null pointer is read.
            ASSERT_NE(s.Find(key), nullptr) << key;
            EXPECT_TRUE(Same(*s.Find(key), *want)) << key;
        }
        std::vector<std::string> why;
        // Takes just the keys; the wording of the notes is checked in the CheckPrinter table.
        for (const auto& [key, text] : paced(p.Node).Why) why.push_back(key);
        EXPECT_EQ(why, c.why);
    }
}

// An explicit tag changes how the same text is read, so tagged and plain spellings are both
// listed.
TEST(PyValue, ByTag) {
    struct Case {
        std::string yamlText;
        py::Value want;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Text that can't be held as its tagged type comes back as a string, not as a rounded or cut
    // value: 99999999999999999999 is too large for 64 bits, 1e999 overflows, and 0x1.8 lacks the
    // exponent a hex float needs here. 0x1p-2 is 1 times 2 to the power -2, so 0.25. Plain ".inf"
    // stays text, while "!!float inf" is a number.
    const Case cases[] = {
        {"9100", int64_t(9100)},
        {"-12", int64_t(-12)},
        {"0x0483", int64_t(1155)},
        {"0o17", int64_t(15)},
        {"0483", std::string("0483")},  // a leading 0 is octal
        {"0017", int64_t(15)},
        {"99999999999999999999", std::string("99999999999999999999")},
        {"!!int 1_000", int64_t(1000)},
        {"!!int 0b101", int64_t(5)},
        {"true", true},
        {"True", true},
        {"TRUE", true},
        {"false", false},
        {"False", false},
        {"!!bool yes", false},
        {"~", nullptr},
        {"null", nullptr},
        {"", nullptr},
        {"0.05", 0.05},
        {"-1e3", -1000.0},
        {"1.", 1.0},
        {".5", 0.5},
        {"!!float 0x1p-2", 0.25},
        {"!!float 0x1.8", std::string("0x1.8")},
        {"!!float inf", inf},
        {"!!float -Infinity", -inf},
        {".inf", std::string(".inf")},
        {"-.inf", std::string("-.inf")},
        {"!!float 1e999", std::string("1e999")},
        {"!!float 12abc", std::string("12abc")},
        {"'9100'", std::string("9100")},
        {"\"true\"", std::string("true")},
        {"hello", std::string("hello")},
        {"!!str 0x10", std::string("0x10")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yamlText);
        // Wrapping the text as the value of a key lets the empty case be a null value instead of
        // an empty document.
        yaml::NodePtr n = entry("v: " + c.yamlText + "\n");
        EXPECT_TRUE(Same(pyValue(*child(n, "v")), c.want));
    }
    // NaN stands apart from the table because its bits may differ between two NaNs, and Same
    // compares bits.
    py::Value nan = pyValue(*child(entry("v: !!float -NaN\n"), "v"));
    // AsFloat is only meant for a float, so the kind is settled first.
    ASSERT_EQ(nan.kind(), py::Value::Kind::Float);
    EXPECT_TRUE(std::isnan(nan.AsFloat()));
}

// The prefix chooses the base, and a bare leading 0 means octal: "017" is 1*8 + 7 = 15, and "08"
// is refused.
TEST(ParseInt, BaseFromPrefix) {
    struct Case {
        std::string text;
        std::optional<int64_t> want;
    };
    // The whole text has to be used up, spaces included. One underscore may stand between digits
    // or right after a prefix, so "0x_1f" is 31, but not at an end or doubled. The range is
    // exactly int64: 9223372036854775808 is accepted with a minus and refused without.
    const Case cases[] = {
        {"0", 0},
        {"9100", 9100},
        {"+42", 42},
        {"-42", -42},
        {"0x0483", 1155},
        {"0X1F", 31},
        {"0o17", 15},
        {"0O17", 15},
        {"017", 15},
        {"0b101", 5},
        {"0B11", 3},
        {"1_000", 1000},
        {"0x_1f", 31},
        {"0_7", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0x7fffffffffffffff", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"0x10000000000000000", std::nullopt},
        {"0483", std::nullopt},
        {"08", std::nullopt},
        {"0b2", std::nullopt},
        {"0x", std::nullopt},
        {"0x_", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__0", std::nullopt},
        {"+-1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"ff", std::nullopt},
        {"9100x", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares optionals, so a refused text can't be mistaken for the number 0.
        EXPECT_EQ(parseInt(c.text), c.want);
    }
}

// hex4 pads to four digits in lower case and never shortens. What doesn't parse as a number is
// returned unchanged: "0483" comes out the same because it is refused as octal, not because it was
// read as hex.
TEST(Hex4, Table) {
    struct Case {
        std::string in, want;
    };
    const Case cases[] = {
        {"1155", "0483"}, {"0x483", "0483"}, {"0x0483", "0483"}, {"0XABCD", "abcd"},
        {"0x12345", "12345"}, {"0", "0000"}, {"0483", "0483"}, {"usb", "usb"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex4(c.in), c.want) << c.in;
}

// The order is by character code, which puts "Z" before "a". An entry found in two layers, here b,
// is listed once, and a null printers: adds nothing.
TEST(PrinterNames, SortedAndMerged) {
    Config cfg;
    cfg.Layers = {layer("project", "/p/.scrivlet/config.yaml", "printers:\n  b: {host: x}\n  Z: {host: x}\n"),
                  layer("global", "/g/config.yaml", "printers:\n  a: {host: x}\n  b: {host: y}\n"),
                  layer("built-in", "built-in", "printers: ~\n")};
    EXPECT_EQ(cfg.PrinterNames(), (std::vector<std::string>{"Z", "a", "b"}));
    Config none;
    EXPECT_TRUE(none.PrinterNames().empty());
}


// A file printer's path from a project's settings leads inside the project's folder, to a
// device or to standard output, however it is spelled; the user's own settings may allow more.
class ProjectPrinterPath : public scrivcfg_test::TempTree {
protected:
    // Loads the files as they are at the time of the call, with work as the working folder. A load
    // error fails the test but still returns the settings.
    Config load() {
        Options o;
        o.Cwd = p("work");
        o.Env = &env;
        auto [cfg, err] = Load(o);
        EXPECT_FALSE(err) << scrivcfg_test::msg(err);
        return cfg;
    }
};

TEST_F(ProjectPrinterPath, OutsideTheFolderIsRefused) {
    put("home/.bashrc", "mine");
    // Makes "other" a project folder of its own; being in some project is not enough, it has to be
    // this one.
    put("other/.scrivlet/config.yaml", "");
    mkdir("work/out");
    mkdir("work/.scrivlet");
    // Three links that look inside by their names: to a folder, to an existing file and to a file
    // that doesn't exist. The last matters because writing through a dangling link would create
    // its target.
    std::filesystem::create_directory_symlink(p("home"), p("work/homelink"));
    std::filesystem::create_symlink(p("home/.bashrc"), p("work/rc.bin"));
    std::filesystem::create_symlink(p("home/new.bin"), p("work/gone.bin"));
    struct Case {
        std::string entry;  // the entry under printers.out, or a whole printer: line
        bool ok;
    };
    // Paths start from work/.scrivlet, so "../out/job.bin" is work/out/job.bin and
    // "../../home/.bashrc" is in the home folder. The /dev exception holds for the cleaned path:
    // "/dev/../" followed by a home path is no device. For a network printer path is just an
    // unknown field, so it isn't limited.
    const std::vector<Case> cases = {
        {"{type: file, path: job.bin}", true},
        {"{type: file, path: ../out/job.bin}", true},
        {"{type: file, path: " + p("work/job.bin") + "}", true},
        {"{type: file, path: '-'}", true},
        {"{type: file, path: /dev/null}", true},
        {"{type: file, path: /dev/scrivlet-no-such-device}", true},  // a device is never made
        {"{type: network, host: a, path: ~/.bashrc}", true},          // no file is written
        {"{type: file, path: ../../home/.bashrc}", false},
        {"{type: file, path: ~/.bashrc}", false},
        {"{type: file, path: " + p("home/.bashrc") + "}", false},
        {"{type: file, path: " + p("other/receipt.bin") + "}", false},
        {"{type: file, path: ../out/../../other/receipt.bin}", false},
        {"{type: file, path: /dev/../" + p("home/.bashrc") + "}", false},
        {"{type: file, path: ../homelink/.bashrc}", false},  // through a linked folder
        {"{type: file, path: ../rc.bin}", false},            // a link to a file outside
        {"{type: file, path: ../gone.bin}", false},          // a link to nothing outside
        {"{type: file, path: ../}", false},                  // the folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        put("work/.scrivlet/config.yaml", "printers:\n  out: " + c.entry + "\n");
        const Config cfg = load();
        // Load succeeds in both kinds of case; the refusal comes when the entry is chosen.
        if (c.ok) {
            EXPECT_NO_THROW(cfg.Printer("out"));
        } else {
            const Failure f = failure(cfg, "out");
            // The prefix names the setting, and the search after it leaves out the quoted value
            // and line.
            EXPECT_TRUE(f.msg.starts_with("printers.out.path: ")) << f.msg;
            EXPECT_NE(f.msg.find(" is outside the project folder " + p("work")), std::string::npos) << f.msg;
        }
    }
    // An inline entry too; its relative path is the working folder's.
    put("work/.scrivlet/config.yaml", "printer: {type: file, path: ~/.bashrc}\n");
    // The message names "printer.path" and quotes the value as written, not the expanded home
    // path.
    EXPECT_TRUE(failure(load(), "").msg.starts_with("printer.path: \"~/.bashrc\" (")) << failure(load(), "").msg;
    put("work/.scrivlet/config.yaml", "printer: {type: file, path: job.bin}\n");
    // Taken from the working folder, job.bin is work/job.bin and so inside.
    EXPECT_NO_THROW(load().Printer(""));
    put("work/.scrivlet/config.yaml", "printer: {type: file, path: ../home/.bashrc}\n");
    // From work, "../home/.bashrc" leaves the project. Under printers.out the same text would
    // start from work/.scrivlet and stay inside, so the two starting folders must not be mixed up.
    EXPECT_TRUE(failure(load(), "").msg.starts_with("printer.path: \"../home/.bashrc\" (")) << failure(load(), "").msg;
}

TEST_F(ProjectPrinterPath, TheMessageSaysWhereAndHowToAllowIt) {
    put("work/.scrivlet/config.yaml", "printers:\n  desk:\n    type: file\n    path: ~/.bashrc\n");
    // The ":4" is the line of path in the file above. The whole text is compared, since it tells
    // the user what is allowed and which file to change.
    EXPECT_EQ(failure(load(), "desk").msg,
              "printers.desk.path: \"~/.bashrc\" (" + p("work/.scrivlet/config.yaml") + ":4) is outside the project "
              "folder " + p("work") + ", so this project can't print there: a project's settings may name a file "
              "inside it, a device under /dev, or -. To allow it, give printers.desk the same path in your own "
              "settings file ~/.config/scrivlet/config.yaml");
    // The same path in the user's own file allows it, however that file spells it.
    put("home/.config/scrivlet/config.yaml", "printers:\n  desk: {type: file, path: " + p("home/x/../.bashrc") + "}\n");
    // The user's spelling home/x/../.bashrc cleans to home/.bashrc, the place the project's
    // "~/.bashrc" leads to. The folder x is never made, so the comparison can't depend on its
    // being there.
    const Printer ok = load().Printer("desk");
    EXPECT_EQ(scalarAt(ok.Node, "path"), p("home/.bashrc"));
    // Another path there does not.
    put("home/.config/scrivlet/config.yaml", "printers:\n  desk: {type: file, path: ~/.profile}\n");
    // The user's file has an entry of this name, but its path is a different one.
    EXPECT_TRUE(failure(load(), "desk").msg.starts_with("printers.desk.path: \"~/.bashrc\" ("));
    // Nor does the path in the user's file of another entry.
    put("home/.config/scrivlet/config.yaml", "printers:\n  other: {type: file, path: ~/.bashrc}\n");
    // The permission is tied to the entry's name, so allowing a path for "other" does nothing for
    // desk.
    EXPECT_TRUE(failure(load(), "desk").msg.starts_with("printers.desk.path: \"~/.bashrc\" ("));
}

// A key given twice in a printer entry refuses the file that holds it, whichever file that is and
// whichever entry is chosen: the checks and the connection must read one and the same value.
TEST_F(ProjectPrinterPath, AKeyGivenTwiceRefusesItsFile) {
    // The two files a case can be written to, by full path, as the messages name them.
    const std::string pr = p("work/.scrivlet/config.yaml"), g = p("home/.config/scrivlet/config.yaml");
    struct Case {
        std::string file;  // pr or g
        std::string settings;
        std::string refused;  // after "FILE: "
    };
    const std::string other = p("home/any.bin");
    const std::vector<Case> cases = {
        {pr, "printers: {p: {type: file, path: inside.bin, path: " + other + "}}\n",
         "printers.p.path is given twice on line 1; keep one of them"},
        {pr, "printers:\n  p:\n    type: usb\n    type: file\n    path: " + other + "\n",
         "printers.p.type is given twice, at lines 3 and 4; keep one of them"},
        {pr, "printers:\n  p: {type: file, path: a.bin}\n  p: {path: " + other + "}\n  q: {host: h}\n",
         "printers.p is given twice, at lines 2 and 3; keep one of them"},
        {pr, "printers:\n  q: {host: h}\nprinters:\n  p: {host: i}\n",
         "printers is given twice, at lines 1 and 3; keep one of them"},
        {pr, "printer: {type: file, path: a.bin, path: " + other + "}\n",
         "printer.path is given twice on line 1; keep one of them"},
        // One mapping under two names is named where it is written.
        {pr, "printers:\n  q: &e {type: file, path: a.bin, path: b.bin}\n  p: *e\n",
         "printers.q.path is given twice on line 2; keep one of them"},
        // Nested further down too.
        {pr, "printers:\n  p: {host: a, x: {y: 1, y: 2}}\n", "printers.p.x.y is given twice on line 2; keep one of them"},
        // The user's own file too, under a project's half of a merged entry.
        {g, "printers: {p: {type: file, path: a.bin, path: " + p("work/r.yaml") + "}}\n",
         "printers.p.path is given twice on line 1; keep one of them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Removes what the previous case left, so that one file at most is at fault. Removing a
        // file that isn't there is no error.
        std::filesystem::remove(pr);
        std::filesystem::remove(g);
        // put() takes a path below the tree's root, so the root and the slash after it are cut
        // off.
        put(c.file.substr(root.size() + 1), c.settings);
        // Adds a faultless project half of p, so the repeat in the user's file has to be found
        // under a merged entry.
        if (c.file == g) put("work/.scrivlet/config.yaml", "printers: {p: {paper: 58}}\n");
        Options o;
        o.Cwd = p("work");
        o.Env = &env;
        // Calls Load directly because the fixture's load() treats an error as a failure. No
        // printer is chosen: the file is refused while loading.
        const scrivcfg::Loaded l = Load(o);
        EXPECT_EQ(scrivcfg_test::msg(l.Err), c.file + ": " + c.refused);
    }
}

// The path the checks read is the path the entry holds, also when a higher layer leaves it null.
TEST_F(ProjectPrinterPath, TheEntryHoldsThePathTheChecksRead) {
    put("home/.config/scrivlet/config.yaml", "printers:\n  p: {type: file, path: " + p("home/job.bin") + "}\n");
    put("work/.scrivlet/config.yaml", "printers:\n  p: {path: ~}\n");
    // The null path in the project doesn't hide the user's path. That path lies outside the
    // project but comes from the user's own file, so it is allowed.
    const Printer ok = load().Printer("p");
    EXPECT_EQ(scalarAt(ok.Node, "path"), p("home/job.bin"));
    // Settings is what the connection reads, so it has to agree with the entry checked above.
    EXPECT_EQ(py::Str(ok.Settings().Get("path")), p("home/job.bin"));
}

// The chosen entry says what it changed and where it was written, for a print to warn.
TEST_F(ProjectPrinterPath, PacingNotesSayWhere) {
    // put() returns the full path of the file it wrote, which the notes quote.
    const std::string g = put("home/.config/scrivlet/config.yaml",
                              "printers:\n  desk:\n    type: usb\n    chunk_delay: 100000\n");
    const std::string pr = put("work/.scrivlet/config.yaml", "printers:\n  desk:\n    chunk_size: 8\n");
    // The two fields come from different files, and each note names its own file and line. The
    // size is dealt with first: 8 becomes 64, and the delay is then limited by that raised size,
    // 64/4096 = 0.015625. The order is size, then delay, although they come from different layers.
    EXPECT_EQ(load().Printer("desk").Notes,
              (std::vector<std::string>{
                  "printers.desk.chunk_size: 8 is outside 64 to 1048576 bytes, so 64 is used (" + pr + ":3)",
                  "printers.desk.chunk_delay: 100000 is a longer pause than chunks of 64 bytes need (1 second for each "
                  "4096 bytes), so 0.015625 is used (" + g + ":4)"}));
    // Within what a printer takes: nothing to say.
    put("work/.scrivlet/config.yaml", "printers:\n  desk:\n    chunk_size: 512\n    chunk_delay: 0.1\n");
    // 512 bytes allow 512/4096 = 0.125 seconds, so 0.1 passes. The project's delay also hides the
    // 100000 in the user's file, which must not be reported.
    EXPECT_TRUE(load().Printer("desk").Notes.empty());
}

class OlderToolPrinter : public scrivcfg_test::TempTree {
protected:
    // NoProject keeps project settings out, which leaves the user's own files and the older
    // tool's.
    Options opts() {
        Options o;
        o.Cwd = p("work");
        o.NoProject = true;
        o.Env = &env;
        return o;
    }
};

TEST_F(OlderToolPrinter, ChosenAsDefault) {
    // The file has a printer at the top level and three profiles: one of the same type, one of
    // another type, and one whose printer is plain text.
    put("home/.config/chitwise/config.yaml",
        "printer:\n  type: usb\n  vendor_id: 0x0483\n  product_id: 0x5840\nwidth: 384\ncut: false\n"
        "profiles:\n  kitchen:\n    printer: {type: usb, product_id: 0x5841}\n"
        "  bar:\n    printer: {type: file, path: bar.bin}\n  old:\n    printer: lp0\n");
    auto [cfg, err] = Load(opts());
    ASSERT_FALSE(err) << scrivcfg_test::msg(err);

    Printer def = cfg.Printer("");
    // The top-level printer becomes an entry called "default", chosen when no name is given.
    EXPECT_EQ(def.Name, "default");
    // Stops before the layer's name is read through a null pointer.
    ASSERT_NE(def.Layer, nullptr);
    EXPECT_EQ(def.Layer->Name, "chitwise");
    EXPECT_EQ(def.Describe(), "usb:0483:5840");
    // The fallbacks 0 and true differ from the expected values, so both lines fail if width 384
    // isn't turned into paper 58 or cut isn't carried over to output.cut.
    EXPECT_EQ(cfg.Int("paper", 0), 58);
    EXPECT_FALSE(cfg.Bool("output.cut", true));

    // A profile of the same type holds the top-level fields under its own.
    Printer k = cfg.Printer("kitchen");
    // The product id is the profile's own, and the vendor id 0483 comes from the top-level
    // printer.
    EXPECT_EQ(k.Describe(), "usb:0483:5841");
    // Another type is taken alone, its path relative to the older tool's file.
    Printer b = cfg.Printer("bar");
    // No USB ids appear here: mixing fields of two types would give a file printer settings it has
    // no use for.
    EXPECT_EQ(b.Settings().Keys(), (std::vector<std::string>{"type", "path"}));
    EXPECT_EQ(scalarAt(b.Node, "path"), p("home/.config/chitwise/bar.bin"));
    // The profile "old" is missing because its printer is plain text and makes no entry.
    EXPECT_EQ(cfg.PrinterNames(), (std::vector<std::string>{"bar", "default", "kitchen"}));

    // A printer: of this program's own files wins over the converted one.
    put("home/.config/scrivlet/config.yaml", "printer: desk\nprinters:\n  desk: {host: 10.0.0.5}\n");
    // Loads again into new variables, so the file just written is seen.
    auto [mine, err2] = Load(opts());
    ASSERT_FALSE(err2) << scrivcfg_test::msg(err2);
    Printer d = mine.Printer("");
    // The converted "default" still exists below, but printer: in the global layer is higher and
    // decides.
    EXPECT_EQ(d.Name, "desk");
    EXPECT_EQ(d.Layer->Name, "global");
}

}  // namespace
}  // namespace scrivcfg
