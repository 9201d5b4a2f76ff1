/*
 * Pins down how a layered configuration answers lookups, when several layers may set the same key
 * and the earlier layer in Config's list outranks the later. One group of tests builds its layers
 * in memory from YAML text through make, then checks values, reported places, passed-over values
 * and merged mappings. The other group writes real files under a temporary tree and checks which
 * paths are found and in what order. Expected trees are compared as one-line flow text, so key
 * order and spelling count as much as the values.
 */
#include <gtest/gtest.h>

#include "scrivcfg/internal.h"
#include "scrivcfg/scrivcfg.h"
#include "testing.h"

namespace {

using namespace scrivcfg_test;

// A configuration of made-up layers, each a name, an optional file and a YAML text.
struct LayerDef {
    const char* name;
    const char* yamlText;  // null: no tree
    // True for a layer that comes from no file: make then gives it an Origins map and the place
    // name "command line" or "environment".
    bool origins = false;
};

// The order of the list is the order of precedence, highest first, and nothing is sorted here. A
// test that lists "global" before "project" would make global win.
scrivcfg::Config make(std::initializer_list<LayerDef> layers) {
    scrivcfg::Config c;
    for (const LayerDef& s : layers) {
        scrivcfg::Layer l;
        l.Name = s.name;
        // Messages and Where quote this text, so expected strings depend on it: "global" becomes
        // "/cfg/global.yaml", while "built-in" stays as it is. The /cfg/ paths are only labels,
        // since the tree is parsed from the text given and no such file is opened.
        l.File = s.origins ? (std::string(s.name) == "flags" ? "command line" : "environment")
                 : std::string(s.name) == "built-in" ? "built-in"
                                                       : std::string("/cfg/") + s.name + ".yaml";
        // Leaves an empty map in place rather than none, so a test can add entries through
        // Origins-> straight away.
        if (s.origins) l.Origins.emplace();
        if (s.yamlText) l.Root = yaml::Follow(yaml::Parse(s.yamlText));
        c.Layers.push_back(std::move(l));
    }
    return c;
}

// Dereferences the node without a check, so a caller must pass one that exists.
std::string flow(const yaml::NodePtr& n) { return scrivcfg::show(*n); }

TEST(Lookup, GetSkipsNullsWhichCountsThem) {
    // An empty value, "~" and "null" are all YAML nulls. Get("style") therefore passes over
    // project and stops at global, and Get("lang") falls through two layers to built-in.
    auto c = make({{"project", "style:\nlang: ~\n"},
                   {"global", "style: handwritten\nlang: null\n"},
                   {"built-in", "style: modern\nlang: en\n"}});
    auto s = c.Get("style");
    ASSERT_TRUE(s);
    EXPECT_EQ(s.Node->Value, "handwritten");
    EXPECT_EQ(s.Layer->Name, "global");
    EXPECT_EQ(c.Get("lang").Layer->Name, "built-in");
    EXPECT_EQ(c.Default("style", "x"), "handwritten");

    // Which does not skip nulls: the project's empty "style:" is reported as the top entry and
    // shadows both lower layers. Entries come sorted by key, so lang is at 0 although each layer
    // writes style first.
    auto w = c.Which();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1].Key, "style");
    EXPECT_EQ(w[1].Value, "");
    EXPECT_EQ(w[1].Layer, "project");
    EXPECT_EQ(w[1].Where, "/cfg/project.yaml:1");
    EXPECT_EQ(w[1].Shadows, (std::vector<std::string>{"global", "built-in"}));
    EXPECT_EQ(w[0].Key, "lang");
    EXPECT_EQ(w[0].Value, "~");  // as written
}

TEST(Lookup, GetOfAnyKindAndMissingPaths) {
    auto c = make({{"global", "output:\n  cut: true\nfonts:\n  fallback: [a.ttf, b.ttf]\n"}});
    EXPECT_EQ(c.Get("fonts.fallback").Node->Kind, yaml::SequenceNode);
    EXPECT_EQ(c.Get("output").Node->Kind, yaml::MappingNode);
    // Each path fails for its own reason: a step below a scalar, an absent top key, an absent
    // inner key, an empty path, and a trailing dot that leaves an empty last step. All must give a
    // false result, not an error.
    for (const char* k : {"output.cut.x", "nothing", "output.speed", "", "output."})
        EXPECT_FALSE(c.Get(k)) << k;
}

TEST(Lookup, OverrideAndDefault) {
    auto c = make({{"flags", "paper: 58\n", true},
                   {"env", "style: handwritten\npaper: 80\n", true},
                   {"project", "style: {a: 1}\n"},
                   {"global", "paper: 80\nstyle: modern\n"},
                   {"built-in", "paper: 80\n"}});
    // Override and Default split the layers between them. Override("paper") gives 58 from flags,
    // while Default("paper") disregards flags and env and gives 80 from global. With nothing set,
    // Override gives an empty string and Default its second argument.
    EXPECT_EQ(c.Override("paper"), "58");
    EXPECT_EQ(c.Override("style"), "handwritten");
    EXPECT_EQ(c.Override("lang"), "");
    EXPECT_EQ(c.Default("paper", "x"), "80");
    EXPECT_EQ(c.Default("style", "x"), "modern");  // the mapping of the project is passed over
    EXPECT_EQ(c.Default("lang", "en"), "en");
}

TEST(Lookup, TypedReaders) {
    // Every row is read with the defaults 64 and true, so text that can't be read shows up as
    // those: "maybe" gives 64 and true. "1" and "0" read both as numbers and as switches, and
    // "Off" and "NO" show that case doesn't matter. The last value exceeds 9223372036854775807,
    // the largest int64_t, and Int falls back to 64 instead of clamping.
    struct Row {
        const char* value;
        int64_t intOf64;
        bool boolOfTrue;
    } rows[] = {
        {"0x40", 64, true}, {"-8", -8, true},   {"+3", 3, true},     {"1.5", 64, true},
        {"Off", 64, false}, {"maybe", 64, true}, {"NO", 64, false},  {"1", 1, true},
        {"0", 0, false},    {"yes", 64, true},   {"'on'", 64, true}, {"[1]", 64, true},
        {"{a: 1}", 64, true}, {"~", 64, true},   {"99999999999999999999", 64, true},
    };
    for (const Row& r : rows) {
        // The joined string is a temporary that lives until the end of this statement, so make has
        // parsed it before the pointer goes stale.
        auto c = make({{"global", (std::string("k: ") + r.value + "\n").c_str()}});
        EXPECT_EQ(c.Int("k", 64), r.intOf64) << r.value;
        EXPECT_EQ(c.Bool("k", true), r.boolOfTrue) << r.value;
    }
}

TEST(Lookup, UnreadSaysWhyAValueIsPassedOver) {
    struct Row {
        const char* value;
        const char* asNumber;  // after "k: ", before " (/cfg/global.yaml:1)"; empty: it reads
        const char* asSwitch;
    } rows[] = {
        {".nan", "\".nan\" isn't a whole number, so it is not used", "\".nan\" isn't true or false, so it is not used"},
        {"nan", "\"nan\" isn't a whole number, so it is not used", "\"nan\" isn't true or false, so it is not used"},
        {".inf", "\".inf\" isn't a whole number, so it is not used", "\".inf\" isn't true or false, so it is not used"},
        {"1.5", "\"1.5\" isn't a whole number, so it is not used", "\"1.5\" isn't true or false, so it is not used"},
        {"[1]", "a list isn't a whole number, so it is not used", "a list isn't true or false, so it is not used"},
        {"{a: 1}", "a mapping isn't a whole number, so it is not used", "a mapping isn't true or false, so it is not used"},
        {"120", "", "\"120\" isn't true or false, so it is not used"},
        {"-8", "", "\"-8\" isn't true or false, so it is not used"},
        {"Off", "\"Off\" isn't a whole number, so it is not used", ""},
        {"1", "", ""},
        {"~", "", ""},  // unset
    };
    // The second argument of Unread picks the reading: true asks about a whole number, false about
    // a switch. "120" thus yields no message for the first and one for the second.
    for (const Row& r : rows) {
        auto c = make({{"global", (std::string("k: ") + r.value + "\n").c_str()}});
        auto want = [](const char* w) { return *w ? std::string("k: ") + w + " (/cfg/global.yaml:1)" : std::string(); };
        EXPECT_EQ(c.Unread("k", true), want(r.asNumber)) << r.value;
        EXPECT_EQ(c.Unread("k", false), want(r.asSwitch)) << r.value;
    }
    // A key that no layer sets is no problem to report, the same as a null.
    EXPECT_EQ(make({{"global", "a: 1\n"}}).Unread("k", true), "");
    // A flag names itself as the place.
    auto f = make({{"flags", "k: x\n", true}});
    // The entry is keyed by the setting's path, and its text replaces the layer's general "command
    // line" in the message.
    f.Layers[0].Origins->emplace("k", "--set k");
    EXPECT_EQ(f.Unread("k", true), "k: \"x\" isn't a whole number, so it is not used (--set k)");
}

// Each numeric output setting is taken within what a printer takes: a value outside is brought
// to the nearer end (or the default, below a threshold or band height), and said.
TEST(Lookup, OutputNumbersAreKeptWithinWhatAPrinterTakes) {
    struct Row {
        const char* key;
        const char* value;
        // 77 here means that the reader's default came back, which happens only in threshold rows.
        // Too low a threshold takes it (0 gives 77), but too high a one is clamped (300 gives
        // 255). A negative band_height gives 256 whatever default is passed, as the -5 row shows.
        int64_t want;     // Number with the default 77
        const char* why;  // after "KEY: ", before " (/cfg/global.yaml:2)"; empty: taken as written
    } rows[] = {
        {"feed_after", "3", 3, ""},
        {"feed_after", "255", 255, ""},
        {"feed_after", "256", 255, "256 is outside 0 to 255, so 255 is used"},
        {"feed_after", "99999999999", 255, "99999999999 is outside 0 to 255, so 255 is used"},
        {"feed_after", "9223372036854775807", 255, "9223372036854775807 is outside 0 to 255, so 255 is used"},
        // Past 64 bits it is still a number, only a large one.
        {"feed_after", "123456789012345678901234567890", 255,
         "123456789012345678901234567890 is outside 0 to 255, so 255 is used"},
        {"feed_after", "-1", 0, "-1 is outside 0 to 255, so 0 is used"},
        {"cut_feed", "999", 255, "999 is outside 0 to 255, so 255 is used"},
        {"cut_feed", "-4", 0, "-4 is outside 0 to 255, so 0 is used"},
        {"cut_feed", "0", 0, ""},
        {"band_height", "0", 0, ""},  // 0 means the default height
        {"band_height", "-5", 256, "-5 is outside 0 to 65535, so 256 is used"},
        {"band_height", "70000", 65535, "70000 is outside 0 to 65535, so 65535 is used"},
        {"threshold", "300", 255, "300 is outside 1 to 255, so 255 is used"},
        {"threshold", "256", 255, "256 is outside 1 to 255, so 255 is used"},
        {"threshold", "0", 77, "0 is outside 1 to 255, so 77 is used"},
        {"threshold", "-20000000000000000000000", 77, "-20000000000000000000000 is outside 1 to 255, so 77 is used"},
        {"threshold", "1", 1, ""},
        {"threshold", "abc", 77, "\"abc\" isn't a whole number, so it is not used"},
        {"threshold", "0x40", 77, "\"0x40\" isn't a whole number, so it is not used"},
        {"threshold", "[1]", 77, "a list isn't a whole number, so it is not used"},
        {"threshold", "~", 77, ""},  // unset
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + ": " + r.value);
        const std::string key = std::string("output.") + r.key;
        // The setting sits on the second line of this text, which is why the expected messages end
        // in ":2".
        auto c = make({{"global", (std::string("output:\n  ") + r.key + ": " + r.value + "\n").c_str()}});
        EXPECT_EQ(c.Number(key, 77), r.want);
        // Number and NumberProblem get the same default, because the message names the value that
        // Number really returns.
        EXPECT_EQ(c.NumberProblem(key, 77), *r.why ? key + ": " + r.why + " (/cfg/global.yaml:2)" : std::string());
    }
    // Without the reader's default the message names it so.
    auto c = make({{"global", "output:\n  threshold: -3\n"}});
    EXPECT_EQ(c.NumberProblem("output.threshold"),
              "output.threshold: -3 is outside 1 to 255, so the default is used (/cfg/global.yaml:2)");
    // A key with no range reads as Int does.
    auto other = make({{"global", "k: 999999\n"}});
    EXPECT_EQ(other.Number("k", 1), 999999);
    EXPECT_EQ(other.NumberProblem("k"), "");
}

TEST(Lookup, MapMergesAcrossLayers) {
    // The null text leaves flags without a tree, so Map has to cope with a layer that holds
    // nothing.
    auto c = make({{"flags", nullptr, true},
                   {"project", "printers:\n  desk: {vendor_id: 2, paper: 58}\n"},
                   {"global", "printers:\n  desk: {type: usb, vendor_id: 1}\n  kitchen: {type: network, host: k}\n"},
                   {"built-in", "paper: 80\n"}});
    // The lower layer sets the key order and the higher one the values: vendor_id changes from 1
    // to 2 in its old position, and paper, new in project, goes to the end of desk.
    EXPECT_EQ(flow(c.Map("printers")),
              "{desk: {type: usb, vendor_id: 2, paper: 58}, kitchen: {type: network, host: k}}");
    // The layers' trees are unchanged.
    EXPECT_EQ(flow(scrivcfg::lookup(c.Layers[2].Root, "printers.desk")), "{type: usb, vendor_id: 1}");

    // A null or a list at the requested path itself is ignored, but below it the higher layer's
    // value wins whatever its kind: "{desk: ~}" replaces a whole mapping with null. Only two
    // mappings are merged; lists are replaced whole, so [3] over [1, 2] gives [3]. If no layer has
    // the path, the result is an empty mapping, not a null pointer.
    struct Row {
        const char* project;
        const char* global;
        const char* want;
    } rows[] = {
        {"printers: ~\n", "printers: {a: {x: 1}}\n", "{a: {x: 1}}"},           // null clears nothing
        {"printers: [1]\n", "printers: {a: {x: 1}}\n", "{a: {x: 1}}"},         // nor a list
        {"printers: {desk: {x: 1}}\n", "printers: {desk: usb-text}\n", "{desk: {x: 1}}"},
        {"printers: {desk: text}\n", "printers: {desk: {x: 1}}\n", "{desk: text}"},
        {"printers: {desk: ~}\n", "printers: {desk: {x: 1}}\n", "{desk: ~}"},
        {"printers: {a: {l: [3]}}\n", "printers: {a: {l: [1, 2], m: {n: 1}}}\n", "{a: {l: [3], m: {n: 1}}}"},
        {"x: 1\n", "y: 2\n", "{}"},
    };
    for (const Row& r : rows) {
        auto c2 = make({{"project", r.project}, {"global", r.global}});
        EXPECT_EQ(flow(c2.Map("printers")), r.want) << r.project;
    }
}

TEST(Lookup, MergeKeepsInputsAndFollowsAliases) {
    auto a = yaml::Follow(yaml::Parse("a: {b: 1}\nc: 2\n"));
    // The value of "a" is only an alias to the mapping anchored under "x", which lets the test
    // tell the alias from its target.
    auto b = yaml::Follow(yaml::Parse("x: &m {b: 9, d: 3}\na: *m\ne: 4\n"));
    auto bval = scrivcfg::child(b, "a");
    // The second argument wins: a.b goes from 1 to 9, c survives from the first, and e is
    // appended.
    auto m = scrivcfg::merge(a, yaml::Follow(yaml::Parse("a: {b: 9, d: 3}\ne: 4\n")));
    EXPECT_EQ(flow(m), "{a: {b: 9, d: 3}, c: 2, e: 4}");
    EXPECT_EQ(flow(a), "{a: {b: 1}, c: 2}");
    EXPECT_EQ(flow(bval), "&m {b: 9, d: 3}");  // the anchored node itself
    auto viaAlias = yaml::NewMapping();
    // Content holds keys and values in turn, so indexes 0 and 1 are x and its mapping, and 2 and 3
    // are "a" and the alias.
    viaAlias->Content = {b->Content[2], b->Content[3]};  // a: *m
    // The merged tree must hold the target's fields and neither the alias nor the anchor, as the
    // anchored node is not part of the result.
    EXPECT_EQ(flow(scrivcfg::merge(a, viaAlias)), "{a: {b: 9, d: 3}, c: 2}");
}

TEST(Lookup, WhichShowsWhereEachValueCameFrom) {
    scrivcfg::Config c = make({{"flags", "paper: 58\n", true},
                               {"env", "style: handwritten\n", true},
                               {"global", "paper: 80\noutput: {}\nprinters:\n  desk: {type: usb, vendor_id: 0x0483}\n"
                                          "fonts:\n  fallback: [a, b]\n"},
                               {"built-in", "style: modern\npaper: 80\noutput:\n  cut: true\n"}});
    // Origins maps a setting's path to the flag or variable that set it, and Which reports that
    // text as Where in place of a file and line.
    c.Layers[0].Origins = std::map<std::string, std::string>{{"paper", "--paper"}};
    c.Layers[1].Origins = std::map<std::string, std::string>{{"style", "SCRIVLET_STYLE"}};
    // Rows are in key order, as Which returns them. A list is one leaf while mappings are walked
    // down to their scalars, values keep their spelling (0x0483), and shadows run from the higher
    // layer to the lower.
    struct Row {
        std::string key, value, layer, where;
        std::vector<std::string> shadows;
    } want[] = {
        {"fonts.fallback", "[a, b]", "global", "/cfg/global.yaml:6", {}},
        {"output.cut", "true", "built-in", "built-in", {}},
        {"paper", "58", "flags", "--paper", {"global", "built-in"}},
        {"printers.desk.type", "usb", "global", "/cfg/global.yaml:4", {}},
        {"printers.desk.vendor_id", "0x0483", "global", "/cfg/global.yaml:4", {}},
        {"style", "handwritten", "env", "SCRIVLET_STYLE", {"built-in"}},
    };
    auto w = c.Which();
    // Must stop the test on a mismatch, since the loop indexes want by the size of w. The empty
    // output mapping in global doesn't hide output.cut of the built-in layer either.
    ASSERT_EQ(w.size(), std::size(want));  // the empty output mapping has no leaf
    for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i].Key, want[i].key);
        EXPECT_EQ(w[i].Value, want[i].value) << want[i].key;
        EXPECT_EQ(w[i].Layer, want[i].layer) << want[i].key;
        EXPECT_EQ(w[i].Where, want[i].where) << want[i].key;
        EXPECT_EQ(w[i].Shadows, want[i].shadows) << want[i].key;
    }
    // A node without a line names the file alone.
    EXPECT_EQ(scrivcfg::Config::where(c.Layers[2], "x", *yaml::NewScalar("v")), "/cfg/global.yaml");
}

TEST(Lookup, WhichDropsKeysHoldingDots) {
    // Dots separate the steps of a path, so "a.b" would read as b inside a and can't name this
    // quoted key.
    auto c = make({{"global", "\"a.b\": 1\nc: 2\n"}});
    auto w = c.Which();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].Key, "c");
}

TEST(Lookup, ShowWritesFlowCopies) {
    auto doc = yaml::Follow(yaml::Parse("p:\n  type: usb\n  ids:\n    - 1\n    - 2\n"));
    EXPECT_EQ(flow(scrivcfg::child(doc, "p")), "{type: usb, ids: [1, 2]}");
    // The tree itself keeps its block style.
    EXPECT_EQ(yaml::Emit(*doc, 2), "p:\n  type: usb\n  ids:\n    - 1\n    - 2\n");
}

// Looks up files by folder and name in a temporary tree, where p turns a relative name into the
// full path that results are compared with.
class Files : public TempTree {
protected:
    scrivcfg::Config layers() {
        scrivcfg::Config c;
        for (const char* n : {"flags", "project", "global", "chitwise"}) {
            scrivcfg::Layer l;
            l.Name = n;
            // Only these two layers get a folder. The others keep an empty Dir and must add
            // nothing to the results, wherever they stand in the order.
            if (std::string(n) == "project" || std::string(n) == "global") l.Dir = p(n);
            c.Layers.push_back(l);
        }
        return c;
    }
};

TEST_F(Files, FindListsEveryFileHighestFirst) {
    put("project/templates/note.yaml", "a");
    put("project/templates/note.yml", "a");
    put("global/templates/note.yaml", "a");
    // A directory with a fitting name must not count as a file.
    mkdir("global/templates/dir.yaml");
    auto c = layers();
    auto f = c.Find("templates", "note");
    // Layer order comes first and extension second: both project files precede the global one, and
    // .yaml precedes .yml within a folder.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].Path, p("project/templates/note.yaml"));
    EXPECT_EQ(f[0].Layer->Name, "project");
    EXPECT_EQ(f[1].Path, p("project/templates/note.yml"));
    EXPECT_EQ(f[2].Path, p("global/templates/note.yaml"));
    EXPECT_EQ(f[2].Layer->Name, "global");
    EXPECT_TRUE(c.Find("templates", "dir").empty());
    EXPECT_TRUE(c.Find("brands", "note").empty());
}

TEST_F(Files, NamesAgreesWithFind) {
    put("project/templates/note.yaml", "a");
    put("project/templates/note.yml", "a");
    put("project/templates/only.yml", "a");
    put("global/templates/note.yaml", "a");
    put("global/templates/low.yaml", "a");
    // The extension is matched by case, so this adds no "Note" to the names; readme.txt and the
    // directory sub.yaml are left out too.
    put("global/templates/Note.YAML", "a");
    put("global/templates/readme.txt", "a");
    mkdir("global/templates/sub.yaml");
    auto c = layers();
    auto n = c.Names("templates");
    std::vector<std::string> keys;
    for (const auto& [k, v] : n) keys.push_back(k);
    // Each name appears once however many files carry it: three files share "note", and the map
    // keeps the one from the highest layer.
    EXPECT_EQ(keys, (std::vector<std::string>{"low", "note", "only"}));
    // NAME.yaml wins within a folder, the file that Find lists first and readers use.
    EXPECT_EQ(n["note"].Path, p("project/templates/note.yaml"));
    EXPECT_EQ(n["note"].Path, c.Find("templates", "note")[0].Path);
    EXPECT_EQ(n["only"].Path, p("project/templates/only.yml"));
    EXPECT_EQ(n["low"].Layer->Name, "global");
    EXPECT_TRUE(c.Names("blocks").empty());
    // A file where the folder would be holds no names either.
    put("project/brands", "a");
    EXPECT_TRUE(c.Names("brands").empty());
}

TEST_F(Files, FindBlockOnePerLayer) {
    put("project/blocks/x-badge.yaml", "a");
    put("project/blocks/badge.yml", "a");
    put("global/blocks/x-badge.yml", "a");
    auto c = layers();
    // Both spellings must give the same answer. In project the bare badge.yml beats x-badge.yaml,
    // so the bare name counts before the extension; global has only the prefixed file, which is
    // then used.
    for (const char* name : {"badge", "x-badge"}) {
        auto f = c.FindBlock(name);
        ASSERT_EQ(f.size(), 2u) << name;
        EXPECT_EQ(f[0].Path, p("project/blocks/badge.yml"));  // the bare name first
        EXPECT_EQ(f[1].Path, p("global/blocks/x-badge.yml"));
    }
    // yamlFile takes a path without its extension and returns the existing file, extension
    // included.
    EXPECT_EQ(scrivcfg::yamlFile(p("project/blocks/x-badge")), p("project/blocks/x-badge.yaml"));
}

TEST_F(Files, FindBlockRefusesNamesThatLeaveTheFolder) {
    // Files a name could reach from project/blocks/ if it were joined as it stands.
    put("project/secret.yaml", "a");
    put("project/blocks/sub/badge.yaml", "a");
    // This file exists and lies inside the folder, yet "x-a..b" is refused, since the rule looks
    // for ".." anywhere in the name and not just as a path step.
    put("global/blocks/a..b.yaml", "a");
    auto c = layers();
    // The explicit length 5 keeps the zero byte and the "b" after it; built from the plain
    // literal, the string would end at "x-a".
    const std::vector<std::string> names = {"x-../secret", "../secret", "x-sub/badge", "x-sub\\badge", "x-..",
                                            "x-a..b", "x-" + p("project/secret"), std::string("x-a\0b", 5)};
    for (const std::string& name : names) {
        try {
            c.FindBlock(name);
            // Reached only if FindBlock returns normally. It records the failure and lets the loop
            // go on to the remaining names.
            ADD_FAILURE() << name << " was looked up";
        } catch (const scrivcfg::Error& e) {
            EXPECT_NE(std::string(e.what()).find("isn't an x- block name"), std::string::npos) << e.what();
        }
    }
    // Pins the full wording once. That this name is refused at all is already checked by the loop
    // above.
    try {
        c.FindBlock("x-../secret");
    } catch (const scrivcfg::Error& e) {
        EXPECT_STREQ(e.what(), "\"x-../secret\" isn't an x- block name (a name holds no \"/\", \"\\\" or \"..\")");
    }
    // A bare prefix and a single dot are accepted names, so they find nothing and return empty
    // instead of throwing.
    EXPECT_TRUE(c.FindBlock("x-").empty());
    EXPECT_TRUE(c.FindBlock("x-a.b").empty());
    EXPECT_EQ(scrivcfg::yamlFile(p("project/blocks/none")), "");
}

}  // namespace
