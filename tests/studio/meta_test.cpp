// The meta route on the running program: the palette's tables as the editor shows them, the
// sections that each render, the user's blocks, templates, printers and languages, and the
// document to start from.
#include <gtest/gtest.h>

#include <optional>

#include "harness.h"
#include "json/write.h"
#include "render/decode.h"
#include "support/run.h"

namespace {

using namespace studiotest;

// The tab's file; none: the start file.
json::Value meta(const Studio& s, std::optional<std::string> file = std::nullopt) {
    // The header is sent only when a file is given, so calling without one tests the request of a
    // tab that names no file.
    std::vector<std::pair<std::string, std::string>> extra;
    if (file) extra.emplace_back("X-Studio-File", *file);
    const Reply r = s.call("GET", "/api/meta", "", extra);
    // A failed status doesn't stop the test here; the body is printed, since it holds the reason.
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json();
}

// Gives the first entry with this name, or null if there is none. The pointer leads into the list
// passed in, so the caller must keep that value alive while using it; the tests hold the whole
// reply in a local variable.
const json::Value* entry(const json::Value& list, const std::string& name) {
    for (const json::Value& v : list.Items())
        if (v.At("name").AsString() == name) return &v;
    return nullptr;
}

// Pins the reply for a home with no configuration and no file on the command line. The lists that
// come from the user are then empty arrays, not missing keys.
TEST(Meta, WithNothingSetUp) {
    Home h;
    const Studio s = h.start({"studio", "--no-open"});
    const json::Value v = meta(s);
    std::vector<std::string> keys;
    for (const json::Member& m : v.Members()) keys.push_back(m.key);
    // The whole set of keys is compared, so adding or dropping one in the reply needs a change
    // here.
    EXPECT_EQ(keys, (std::vector<std::string>{"base", "file", "groups", "lan", "langs", "mine", "ok", "pictures", "printers",
                                              "root", "schema", "sections", "start", "styles", "templates", "version"}));
    EXPECT_TRUE(v.At("ok").AsBool());
    EXPECT_FALSE(v.At("lan").AsBool());
    // The root is given as the folder's bare name, not as its path.
    EXPECT_EQ(v.At("root").AsString(), "work");
    EXPECT_EQ(v.At("file").AsString(), "");
    EXPECT_EQ(v.At("start").AsString(), "version: 1\nblocks: []\n");
    // There is no file behind the start text, so there is no hash to give.
    EXPECT_EQ(v.At("base").AsString(), "");
    EXPECT_EQ(compact(v.At("mine")), "[]");
    EXPECT_EQ(compact(v.At("printers")), "[]");
    EXPECT_EQ(compact(v.At("langs")), R"(["ar","el","en","es","he"])");
    EXPECT_EQ(compact(v.At("styles")), R"(["modern","handwritten"])");
    EXPECT_EQ(v.At("pictures").AsString(), render::kPictureKinds);
    // The version is looked for in what the version command prints, so this test needs no change
    // when the number does.
    EXPECT_NE(h.run({"version"}).out.find(v.At("version").AsString()), std::string::npos);

    // The palette, group by group, each kind with its title.
    std::string palette;
    // Counted apart from the text so that a missing kind shows as a plain number: 8 + 6 + 5 + 3 +
    // 3 + 1 + 2 + 6 = 34.
    int kinds = 0;
    for (const json::Value& g : v.At("groups").Items()) {
        palette += g.At("name").AsString() + ":";
        for (const json::Value& b : g.At("blocks").Items()) {
            // Every kind is followed by a comma, the last of a group too, which is why each group
            // in the expected text ends in one.
            palette += " " + b.At("name").AsString() + "=" + b.At("title").AsString() + ",";
            ++kinds;
            EXPECT_FALSE(b.At("desc").AsString().empty()) << b.At("name").AsString();
            // The palette's examples are a block's bare fields, starting with its type. The user's
            // own blocks, tested further down, have examples written as list items with a leading
            // dash.
            EXPECT_TRUE(b.At("example").AsString().starts_with("type: " + b.At("name").AsString()))
                << b.At("example").AsString();
            EXPECT_GT(b.At("fields").Size(), 0u);
        }
        palette += "\n";
    }
    EXPECT_EQ(kinds, 34);
    // The order of groups and of kinds within them is checked along with the titles.
    EXPECT_EQ(palette,
              "Text: header=Receipt header, kicker=Small label, heading=Heading, text=Paragraph, fit=Big text, "
              "section=Section title, signature=Signature, end=Ending,\n"
              "Lists: list=List, checklist=Checklist, kv=Key and value rows, table=Table, tracker=Tracker, "
              "timeline=Timeline,\n"
              "Data: chips=Chips, metric=Big numbers, chart=Chart, progress=Progress bar, lines=Writing lines,\n"
              "Commerce: line-items=Order items, barcode=Barcode, logo=Logo,\n"
              "Media: image=Image, qr=QR code, banner=Banner,\n"
              "Drawing: draw=Drawing,\n"
              "Asides: callout=Callout, quote=Quote,\n"
              "Layout: row=Columns, frame=Frame, rotate=Turned blocks, cut=Cut line, divider=Divider, spacer=Space,\n");
    // Group 2 is Data in the order just checked; moving a group means changing this index.
    const json::Value& data = v.At("groups").At(2).At("blocks");
    EXPECT_EQ(compact(entry(data, "metric")->At("aliases")), R"(["kpi"])");
    const json::Value& chartAliases = entry(data, "chart")->At("aliases");
    std::vector<std::string> ca;
    for (const json::Value& a : chartAliases.Items()) ca.push_back(a.AsString());
    // The aliases of a chart are checked for their order and for two samples, so a further alias
    // doesn't break the test, as it would for metric with its exact list.
    EXPECT_TRUE(std::is_sorted(ca.begin(), ca.end()));
    EXPECT_NE(std::find(ca.begin(), ca.end(), "bars"), ca.end());
    EXPECT_NE(std::find(ca.begin(), ca.end(), "sparkline"), ca.end());
    // A kind without aliases, here the header, still has the key, with an empty array.
    EXPECT_EQ(compact(v.At("groups").At(0).At("blocks").At(0).At("aliases")), "[]");
    const json::Value& field = v.At("groups").At(0).At("blocks").At(0).At("fields").At(0);
    EXPECT_NE(field.Find("name"), nullptr);
    EXPECT_NE(field.Find("type"), nullptr);

    // The schema's definitions: one per kind, and the block.
    EXPECT_NE(v.At("schema").Find("block"), nullptr);
    EXPECT_NE(v.At("schema").Find("checklist"), nullptr);

    // The templates: built-ins and presets, none of them the user's.
    for (const char* name : {"note", "list", "todo", "shopping", "packing_slip", "message"}) {
        const json::Value* t = entry(v.At("templates"), name);
        // Stops before the pointer is used if the template is missing.
        ASSERT_NE(t, nullptr) << name;
        EXPECT_FALSE(t->At("mine").AsBool());
        EXPECT_FALSE(t->At("desc").AsString().empty());
    }
    // The first ten characters are the bracket and the quoted name, so just the first example is
    // pinned and others may follow it.
    EXPECT_EQ(compact(entry(v.At("templates"), "message")->At("examples")).substr(0, 10), R"(["message")");
}

// Names, descriptions and order are compared for all sections, the exact YAML for four of them,
// and then each one is rendered as a document of its own.
TEST(Meta, SectionsByteForByteAndEachRenders) {
    Home h;
    const Studio s = h.start({"studio", "--no-open"});
    const json::Value v = meta(s);
    const json::Value& sections = v.At("sections");
    std::string names;
    for (const json::Value& sec : sections.Items()) names += sec.At("name").AsString() + "|" + sec.At("desc").AsString() + "\n";
    EXPECT_EQ(names,
              "Report top|header, text and metric\n"
              "Shopping list|section and checklist\n"
              "Numbered steps|section and a numbered list\n"
              "KPI strip|section, metric and a sparkline\n"
              "Agenda|section and timeline\n"
              "Shop footer|line items, barcode and a logo\n"
              "Scan card|a QR code beside its title, and details\n"
              "Reminder|an alert callout and details\n"
              "Sign-off|divider, signature and end\n");
    // The value "1,206" must keep its quotes: inside braces a bare comma would end the value and
    // start another entry.
    EXPECT_EQ(sections.At(0).At("yaml").AsString(),
              "- {type: header, icon: activity, kicker: Weekly report, title: Week 44}\n"
              "- \"A **good week**: more orders, less waste.\"\n"
              "- type: metric\n"
              "  items:\n"
              "    - {label: Sales, value: $8.4k, delta: +12%}\n"
              "    - {label: Orders, value: \"1,206\", delta: +4%}\n");
    // The three escaped bytes are the UTF-8 form of the minus sign U+2212. The literal is split
    // after them because a hex escape takes in every hex digit that follows, and would swallow the
    // 3 of "3%".
    EXPECT_EQ(sections.At(3).At("yaml").AsString(),
              "- {type: section, text: This week}\n"
              "- type: metric\n"
              "  items:\n"
              "    - {label: Visits, value: \"3,410\", delta: +8%}\n"
              "    - {label: Signups, value: 212, delta: \xE2\x88\x92" "3%}\n"
              "- {type: chart, kind: sparkline, data: [3, 5, 4, 7, 6, 9, 8]}\n");
    EXPECT_EQ(sections.At(5).At("yaml").AsString(),
              "- type: line-items\n  currency: $\n  items:\n    - {name: Notebook, price: 12, qty: 2}\n"
              "    - {name: Pen, price: 3.25}\n- {type: barcode, data: ORDER-1042}\n"
              "- {type: logo, src: \"scrivlet:mascot\", width: 160}\n");
    EXPECT_EQ(sections.At(8).At("yaml").AsString(),
              "- {type: divider, style: dotted}\n- {type: signature, name: The team, time: true}\n"
              "- {type: end, text: Have a good day}\n");
    // Every section is a list of blocks that renders without a problem.
    for (const json::Value& sec : sections.Items()) {
        const std::string yaml = sec.At("yaml").AsString();
        // The final newline lets another block be written directly after a section.
        EXPECT_TRUE(yaml.ends_with("\n"));
        // A section's items start at column 0, which YAML allows right under "blocks:", so joining
        // the two gives a document. Writing it as a JSON value escapes its quotes and newlines
        // before it is placed in the request body.
        const Reply r = s.call("POST", "/api/render",
                               "{\"yaml\": " + compact(json::Value("version: 1\nblocks:\n" + yaml)) + "}");
        const json::Value got = r.json();
        // A document can render and still have warnings, so both are checked, with the section's
        // name in the message.
        EXPECT_TRUE(got.At("ok").AsBool()) << sec.At("name").AsString() << " " << compact(got.At("errors"));
        EXPECT_EQ(compact(got.At("warnings")), "[]") << sec.At("name").AsString();
    }
}

// Without a header the reply is about the file named on the command line; with one, about that
// file, relative to the root. A file that exists is given as it stands, and a new one starts from
// the blank receipt.
TEST(Meta, TheStartDocument) {
    Home h;
    const std::string text = "version: 1\nblocks: [Hello]\n";
    h.put("work/a.yaml", text);
    h.put("work/sub/b.yaml", "version: 1\n");
    // The paper width shows up only in the blank receipt: a.yaml is returned unchanged, while
    // new.yaml starts with "paper: 58".
    const Studio s = h.start({"studio", "a.yaml", "--no-open", "--paper", "58"});
    const json::Value a = meta(s);
    EXPECT_EQ(a.At("file").AsString(), "a.yaml");
    EXPECT_EQ(a.At("start").AsString(), text);
    // Python works out the expected value independently: the first 32 of the 64 hex digits of the
    // SHA-256 of the file's bytes.
    const support::Ran sha = support::python(
        "import hashlib, sys\nprint(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest()[:32])\n",
        {h.p("work/a.yaml")});
    // Python's print ends its output with a newline, so one is added here to match.
    EXPECT_EQ(a.At("base").AsString() + "\n", sha.out);
    EXPECT_EQ(meta(s, "sub/b.yaml").At("start").AsString(), "version: 1\n");
    // A file not made yet, and an untitled tab, start from the blank receipt.
    const json::Value fresh = meta(s, "new.yaml");
    // The name is given back even though no such file exists yet.
    EXPECT_EQ(fresh.At("file").AsString(), "new.yaml");
    EXPECT_EQ(fresh.At("start").AsString(), "version: 1\npaper: 58\nblocks: []\n");
    // With nothing on disk there is nothing to hash, so the base is empty.
    EXPECT_EQ(fresh.At("base").AsString(), "");
}

// Covers blocks with and without a description, a template that takes a built-in's name, and
// printers of which one doesn't appear in the reply.
TEST(Meta, WhatTheConfigurationAdds) {
    Home h;
    const std::string g = "config/scrivlet/";
    // Three printers are configured and two are expected below: "broken", with paper 33, is left
    // out without failing the request or hiding the others.
    h.put(g + "config.yaml",
          "printer: till\nprinters:\n  desk: {type: file, path: /tmp/x.bin, paper: 58}\n"
          "  till: {host: 127.0.0.1, port: 9100}\n  broken: {type: file, path: x, paper: 33}\n");
    // The file is named card.yaml but the block x-card: the name inside the file is the one that
    // counts. It has no description, parameters or examples, so the reply has to fill those in.
    h.put(g + "blocks/card.yaml", "version: 1\nkind: template\nname: x-card\nblocks:\n  - Hello\n");
    h.put(g + "blocks/x-tag.yaml",
          "version: 1\nkind: template\nname: x-tag\ndescription: A tag.\nparams:\n  who: {type: string}\n"
          "blocks:\n  - \"{{who}}\"\nexamples:\n  one: {who: Ann}\n");
    // The name is that of a built-in template, which this one must replace.
    h.put(g + "templates/note.yaml",
          "version: 1\nkind: template\nname: note\ndescription: My own note.\nblocks:\n  - Mine\n");
    const Studio s = h.start({"studio", "--no-open"});
    const json::Value v = meta(s);

    const json::Value& mine = v.At("mine");
    // Stops before entries 0 and 1 are read if either block is missing.
    ASSERT_EQ(mine.Size(), 2u) << compact(mine);
    // Without a description the text names the file the block came from, the title is the block's
    // name, and the example holds nothing but the type.
    EXPECT_EQ(compact(mine.At(0)),
              compact(json::Object({{"name", "x-card"},
                                    {"title", "x-card"},
                                    {"desc", "Yours, from " + h.p(g + "blocks/card.yaml")},
                                    {"aliases", json::Array()},
                                    {"example", "- {type: x-card}\n"},
                                    {"fields", json::Array()}})))
        << compact(mine.At(0));
    EXPECT_EQ(mine.At(1).At("desc").AsString(), "A tag.");
    // The example is made from the block's own one: its type first, then the parameters given
    // there, one per line.
    EXPECT_EQ(mine.At(1).At("example").AsString(), "- type: x-tag\n  who: Ann\n");

    const json::Value* note = entry(v.At("templates"), "note");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->At("mine").AsBool());
    EXPECT_EQ(note->At("desc").AsString(), "My own note.");
    int notes = 0;
    for (const json::Value& t : v.At("templates").Items()) notes += t.At("name").AsString() == "note";
    // Exactly one entry may have the name; two would mean the built-in is listed beside the user's
    // template.
    EXPECT_EQ(notes, 1);

    // The default is the printer named by "printer:". One with no paper set reports 0, and "where"
    // joins the kind of connection with its target.
    EXPECT_EQ(compact(v.At("printers")),
              R"([{"default":false,"name":"desk","paper":58,"where":"file:/tmp/x.bin"},)"
              R"({"default":true,"name":"till","paper":0,"where":"network:127.0.0.1:9100"}])");
}

// Two printers without a "printer:" line leave none marked as default. The locale file can't be
// parsed, yet the reply still succeeds and lists just the built-in languages.
TEST(Meta, NoDefaultAmongTwoPrintersAndABrokenLocale) {
    Home h;
    h.put("config/scrivlet/config.yaml", "printers:\n  a: {type: file, path: a.bin}\n  b: {type: file, path: b.bin}\n");
    // The bracket is never closed, so this is not valid YAML.
    h.put("config/scrivlet/locales/xx.yaml", "not: [valid\n");
    const Studio s = h.start({"studio", "--no-open"});
    const json::Value v = meta(s);
    // The count is checked first because the loop below would pass on an empty list.
    EXPECT_EQ(v.At("printers").Size(), 2u);
    for (const json::Value& p : v.At("printers").Items()) EXPECT_FALSE(p.At("default").AsBool());
    EXPECT_EQ(compact(v.At("langs")), R"(["ar","el","en","es","he"])");
}

TEST(Meta, AUserLocaleAddsItsLanguage) {
    Home h;
    // The literal is split after the bytes of the c with cedilla because the "a" that follows is a
    // hex digit and would be read as part of the escape.
    h.put("config/scrivlet/locales/fr.yaml", "version: 1\nlocale: fr\nname: Fran\xC3\xA7" "ais\nfallback: en\n");
    const Studio s = h.start({"studio", "--no-open"});
    const std::string langs = compact(meta(s).At("langs"));
    // The quotes are part of the search, so only the complete code matches and not a longer one
    // containing it.
    EXPECT_NE(langs.find("\"fr\""), std::string::npos) << langs;
}

}  // namespace
