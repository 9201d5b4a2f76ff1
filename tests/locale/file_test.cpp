/*
 * Checks how the text of a locale file, YAML or JSON, becomes a File, and what a faulty one
 * reports. Parse takes the text and a name; the name supplies the tag when the file gives none, is
 * kept as Source, and opens each error message. The tests go from single rules, such as tags and
 * versions, through a file that uses the whole range of keys, to exact error texts and a limit on
 * aliases. The last test compares the built-in files with what PyYAML makes of them, and is
 * skipped where PyYAML cannot be run.
 */
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "assets/assets.h"
#include "json/read.h"
#include "json/value.h"
#include "locale/locale.h"
#include "support/errors.h"
#include "testing.h"
#include "text/error.h"
#include "yaml/yaml.h"

namespace {

using locale::File;
using locale::Parse;

// The default name is what puts x.yaml at the head of the expected messages, so a test that passes
// its own name must expect that one instead.
std::string parseError(const std::string& data, const std::string& name = "x.yaml") {
    return support::errorText<locale::Error>([&] { Parse(data, name); });
}

TEST(LocaleParse, TagFromNameOrKey) {
    struct Case {
        std::string data, name, tag;
    };
    // Without a locale key the tag is the part of the name after the last slash, less its last
    // extension: a.b.yaml gives a.b, and the dot in dir.v2 plays no part. A file holding just a
    // null is accepted and takes its tag from the name, whereas an empty one is an error (see
    // Errors).
    const Case cases[] = {
        {"name: Deutsch\n", "de.yaml", "de"},
        {"name: Deutsch\n", "/home/u/.config/scrivlet/locales/de-AT.yml", "de-AT"},
        {"{\"name\": \"Deutsch\"}", "locales/de.json", "de"},
        {"locale: fr\n", "locales/de.yaml", "fr"},
        {"locale: ''\n", "dir.v2/pt.yaml", "pt"},
        {"name: x\n", "noext", "noext"},
        {"name: x\n", "a.b.yaml", "a.b"},
        {"~\n", "null.yaml", "null"},
    };
    for (const Case& c : cases) {
        File f = Parse(c.data, c.name);
        EXPECT_EQ(f.Locale, c.tag) << c.name;
        // Source keeps the name as passed, with its directories, even where the tag was cut from
        // it.
        EXPECT_EQ(f.Source, c.name);
    }
}

TEST(LocaleParse, Versions) {
    // Just versions above 1 are refused. Zero, negative numbers, a null and a missing key all
    // pass, and a negative number is stored unchanged.
    for (const char* ok : {"version: 0\n", "version: -3\n", "name: x\n", "version: 1\n", "version: ~\n"})
        EXPECT_NO_THROW(Parse(ok, "v.yaml")) << ok;
    EXPECT_EQ(Parse("version: -3\n", "v.yaml").Version, -3);
    EXPECT_EQ(parseError("version: 2\n", "v.yaml"), "v.yaml: locale version 2 is newer than this Scrivlet understands (1)");
    // Whole numbers may be written in hexadecimal: 0x10 is read as 16, and the message shows the
    // value, not the spelling.
    EXPECT_EQ(parseError("version: 0x10\n", "v.yaml"),
              "v.yaml: locale version 16 is newer than this Scrivlet understands (1)");
}

TEST(LocaleParse, AllFields) {
    const std::string data = R"(# a user file
version: 1
locale: de
name: Deutsch
fallback: en
sample: "Grüße · GRÜSSE"
plural:
  one: "i = 1 and v = 0 @integer 1"
  other: "n = 2..9 @integer 2~9"
caps:
  scripts: [Latn]
  strip_marks: [U+0301, u+300]
dates:
  days: [Montag, Dienstag]
  months: []
  first_day: mon
  formats: {today: "{d}.{M}.", "Weird Name!": x}
numbers: {decimal: ",", group: ".", currency: "{n} {symbol}"}
fonts:
  Latn: [Inter, Noto Sans]
labels:
  total: Summe
  count: 5
  flag: true
  price: 1.50
  empty:
  rounds: {one: "{n} Runde", other: "{n} Runden", whatever: x}
  "Any Key!": y
)";
    File f = Parse(data, "de.yaml");
    EXPECT_EQ(f.Version, 1);
    EXPECT_EQ(f.Locale, "de");
    EXPECT_EQ(f.Name, "Deutsch");
    EXPECT_EQ(f.Fallback, "en");
    EXPECT_EQ(f.Sample, "Grüße · GRÜSSE");
    EXPECT_EQ(f.Plural.size(), 2u);
    // The rule is kept as written, samples after @ included. Parse still checks it, as the plural
    // cases in Errors show.
    EXPECT_EQ(f.Plural.at("one"), "i = 1 and v = 0 @integer 1");
    ASSERT_TRUE(f.Caps);
    EXPECT_EQ(f.Caps->Scripts, std::vector<std::string>{"Latn"});
    // Marks stay as the text in the file, with the case of the u and the number of digits
    // untouched; turning them into code points is not part of Parse.
    EXPECT_EQ(f.Caps->StripMarks, (std::vector<std::string>{"U+0301", "u+300"}));
    ASSERT_TRUE(f.Dates);
    EXPECT_EQ(*f.Dates->Days, (std::vector<std::string>{"Montag", "Dienstag"}));
    ASSERT_TRUE(f.Dates->Months.has_value());  // given empty: present
    EXPECT_TRUE(f.Dates->Months->empty());
    // An absent list must differ from an empty one, because on merging along the chain an empty
    // list replaces the inherited names while an absent one leaves them.
    EXPECT_FALSE(f.Dates->DaysShort.has_value());
    EXPECT_EQ(f.Dates->FirstDay, "mon");
    EXPECT_EQ(f.Dates->Formats.at("Weird Name!"), "x");
    ASSERT_TRUE(f.Numbers);
    EXPECT_EQ(f.Numbers->Currency, "{n} {symbol}");
    EXPECT_EQ(f.Fonts.at("Latn"), (std::vector<std::string>{"Inter", "Noto Sans"}));

    struct Want {
        const char* key;
        const char* text;
    };
    // Plain labels keep the spelling of the file and are not read as numbers or booleans: 1.50
    // does not shrink to 1.5, and a key with no value gives an empty text.
    for (const Want& w : {Want{"total", "Summe"}, Want{"count", "5"}, Want{"flag", "true"}, Want{"price", "1.50"},
                          Want{"empty", ""}, Want{"Any Key!", "y"}}) {
        ASSERT_TRUE(f.Labels.contains(w.key)) << w.key;
        EXPECT_FALSE(f.Labels.at(w.key).HasForms) << w.key;
        EXPECT_EQ(f.Labels.at(w.key).Text, w.text) << w.key;
    }
    const locale::Label& rounds = f.Labels.at("rounds");
    EXPECT_TRUE(rounds.HasForms);
    // The unknown category whatever is kept beside one and other, so names of forms are not
    // checked here.
    EXPECT_EQ(rounds.Forms.size(), 3u);
    EXPECT_EQ(rounds.Forms.at("other"), "{n} Runden");
}

TEST(LocaleParse, EmptyFormsMappingIsAFormsLabel) {
    // HasForms follows from the value being a mapping, not from how many forms it holds. Code that
    // reads such a label must cope with finding no form at all.
    File f = Parse("labels: {x: {}}\n", "e.yaml");
    EXPECT_TRUE(f.Labels.at("x").HasForms);
    EXPECT_TRUE(f.Labels.at("x").Forms.empty());
}

// Every message carries the file name first and, for problems in the file, the line.
TEST(LocaleParse, Errors) {
    struct Case {
        std::string data, want;
    };
    const Case cases[] = {
        {"", "x.yaml: EOF"},
        {"# only a comment\n", "x.yaml: EOF"},
        {"name: x\ncolours: red\n", "x.yaml: line 2: unknown key \"colours\""},
        {"name: x\ndate:\n  days: []\n", "x.yaml: line 2: unknown key \"date\"; did you mean dates?"},
        {"dates:\n  days: []\n  colours: [red]\n", "x.yaml: line 3: unknown key \"colours\" under dates"},
        {"caps:\n  script: [Grek]\n", "x.yaml: line 2: unknown key \"script\" under caps; did you mean scripts?"},
        {"numbers:\n  decimals: \",\"\n",
         "x.yaml: line 2: unknown key \"decimals\" under numbers; did you mean decimal?"},
        {"labels:\n  ok: fine\n  bad:\n    - a\n    - b\n", "x.yaml: line 4: a label is a string or a map of plural forms"},
        {"labels:\n  bad: [a]\n", "x.yaml: line 2: a label is a string or a map of plural forms"},
        {"version: one\n", "x.yaml: line 1: version must be a whole number, not \"one\""},
        {"version: \"1\"\n", "x.yaml: line 1: version must be a whole number, not \"1\""},
        {"version: 1.5\n", "x.yaml: line 1: version must be a whole number, not \"1.5\""},
        {"name: [a]\n", "x.yaml: line 1: name must be a text, not a list"},
        {"dates:\n  days: {a: b}\n", "x.yaml: line 2: dates.days must be a list of texts, not a mapping"},
        {"dates:\n  days: [a, [b]]\n", "x.yaml: line 2: dates.days[1] must be a text, not a list"},
        {"dates:\n  formats: [a]\n", "x.yaml: line 2: dates.formats must be a mapping, not a list"},
        {"caps: [Grek]\n", "x.yaml: line 1: caps must be a mapping, not a list"},
        {"plural: n = 1\n", "x.yaml: line 1: plural must be a mapping, not \"n = 1\""},
        {"labels: hello\n", "x.yaml: line 1: labels must be a mapping, not \"hello\""},
        {"labels:\n  x: {one: [a]}\n", "x.yaml: line 2: labels.x.one must be a text, not a list"},
        {"fonts:\n  Grek: Inter\n", "x.yaml: line 2: fonts.Grek must be a list of texts, not \"Inter\""},
        {"- a\n- b\n", "x.yaml: line 1: the file must be a mapping, not a list"},
        {"name: a\nname: b\n", "x.yaml: line 2: name is given twice (first at line 1)"},
        {"labels:\n  a: x\n  a: y\n", "x.yaml: line 3: labels.a is given twice (first at line 2)"},
        {"plural:\n  one: n = 1\n  one: n = 2\n", "x.yaml: line 3: plural.one is given twice (first at line 2)"},
        {"plural:\n  one: n in 1\n", "x.yaml: plural.one: rule \"n in 1\" has no = or !="},
        {"plural:\n  other: N = 1\n", "x.yaml: plural.other: rule \"N = 1\" uses unknown operand \"N\""},
        {"plural:\n  one:\n", "x.yaml: plural.one: rule \"\" has no = or !="},
    };
    for (const Case& c : cases) EXPECT_EQ(parseError(c.data), c.want) << c.data;
}

TEST(LocaleParse, SyntaxErrorsCarryTheLineAndWrapTheReader) {
    try {
        Parse("name: x\nlabels:\n  a: [unclosed\n", "bad.yaml");
        FAIL() << "no error";
    } catch (const locale::Error& e) {
        std::string msg = e.what();
        // Finding the prefix at position 0 means the message starts with it. The line number
        // itself is left open, since the reader decides where an unclosed list is noticed.
        EXPECT_EQ(msg.rfind("bad.yaml: yaml: line ", 0), 0u) << msg;
        // The reader's own error must stay reachable inside the locale::Error, so that a caller
        // can tell bad syntax from bad content.
        EXPECT_TRUE(text::Is<yaml::Error>(e)) << msg;
    }
}

// Aliases may not make a small file decode into an enormous one.
TEST(LocaleParse, RefusesRunawayAliases) {
    // One mapping of 2000 forms is used again by 2000 labels. Expanded, that makes 2000 × 2000 = 4
    // million entries from a file of some tens of kilobytes.
    std::string data = "labels:\n  a: &forms {";
    for (int i = 0; i < 2000; ++i) data += (i ? ", f" : "f") + std::to_string(i) + ": v";
    data += "}\n";
    for (int i = 0; i < 2000; ++i) data += "  l" + std::to_string(i) + ": *forms\n";
    std::string msg = parseError(data, "big.yaml");
    // The reader or our decoder refuses it, naming the line.
    EXPECT_EQ(msg.rfind("big.yaml: ", 0), 0u) << msg;
    EXPECT_NE(msg.find("line "), std::string::npos) << msg;
    EXPECT_NE(msg.find("alias"), std::string::npos) << msg;
}

// A dictionary of texts as JSON.
template <class M>
json::Value object(const M& m) {
    json::Value o = json::Object();
    for (const auto& [k, v] : m) o.Set(k, v);
    return o;
}

// A key that is absent reads as an empty text, which is what an unset field of File holds.
std::string textOr(const json::Value* v) { return v != nullptr ? v->AsString() : std::string(); }

// The built-in files read the same through our decoder as through PyYAML.
TEST(LocaleParse, BuiltInFilesAgreeWithPyYAML) {
    for (const std::string& name : assets::List("locales")) {
        SCOPED_TRACE(name);
        std::string out;
        // PyYAML reads the file from the source tree, while Parse below gets its text from
        // assets::Find, so the comparison also needs both to hold the same content.
        std::string cmd = "/usr/bin/python3 -c 'import sys,yaml,json; json.dump(yaml.safe_load(open(sys.argv[1], "
                          "encoding=\"utf-8\")), sys.stdout, ensure_ascii=False)' " +
                          std::string(SCRIVLET_SOURCE_DIR) + "/assets/locales/" + name;
        // Skipping returns from the whole test, so the first file that cannot be read this way
        // ends the loop for the others too.
        if (!locale_testing::RunCapture(cmd, &out)) GTEST_SKIP() << "PyYAML is not available";
        const json::Value want = json::Read(out);
        const File f = Parse(*assets::Find("locales/" + name), "built-in:" + name);

        EXPECT_EQ(f.Version, want.At("version").AsInt());
        EXPECT_EQ(f.Locale, want.At("locale").AsString());
        EXPECT_EQ(f.Name, want.At("name").AsString());
        EXPECT_EQ(f.Fallback, textOr(want.Find("fallback")));
        EXPECT_EQ(f.Sample, want.At("sample").AsString());
        EXPECT_EQ(object(f.Plural), want.At("plural"));
        json::Value labels = json::Object();
        // PyYAML types its plain scalars, whereas File keeps text. A built-in label such as 5 or
        // yes therefore has to be quoted, or the two sides will differ.
        for (const auto& [k, l] : f.Labels) labels.Set(k, l.HasForms ? object(l.Forms) : json::Value(l.Text));
        EXPECT_EQ(labels, want.At("labels"));
        const json::Value& wd = want.At("dates");
        ASSERT_TRUE(f.Dates);
        // An absent list and, through orNull, a missing key both become a default json::Value, so
        // a language without genitive months compares equal.
        auto list = [](const std::optional<std::vector<std::string>>& l) { return l ? json::Array(*l) : json::Value(); };
        auto orNull = [](const json::Value* v) { return v != nullptr ? *v : json::Value(); };
        EXPECT_EQ(list(f.Dates->Days), wd.At("days"));
        EXPECT_EQ(list(f.Dates->DaysShort), wd.At("days_short"));
        EXPECT_EQ(list(f.Dates->Months), wd.At("months"));
        EXPECT_EQ(list(f.Dates->MonthsGenitive), orNull(wd.Find("months_genitive")));
        EXPECT_EQ(list(f.Dates->MonthsShort), wd.At("months_short"));
        EXPECT_EQ(f.Dates->FirstDay, wd.At("first_day").AsString());
        EXPECT_EQ(object(f.Dates->Formats), wd.At("formats"));
        ASSERT_TRUE(f.Numbers);
        EXPECT_EQ(f.Numbers->Decimal, want.At("numbers").At("decimal").AsString());
        EXPECT_EQ(f.Numbers->Group, want.At("numbers").At("group").AsString());
        EXPECT_EQ(f.Numbers->Currency, want.At("numbers").At("currency").AsString());
        EXPECT_EQ(f.Caps.has_value(), want.Find("caps") != nullptr);
        if (f.Caps) {
            EXPECT_EQ(json::Array(f.Caps->Scripts), want.At("caps").At("scripts"));
            EXPECT_EQ(json::Array(f.Caps->StripMarks), want.At("caps").At("strip_marks"));
        }
        json::Value fonts = json::Object();
        for (const auto& [script, families] : f.Fonts) fonts.Set(script, json::Array(families));
        // File cannot tell missing fonts from an empty mapping, so a file without the key is
        // compared with an empty object.
        EXPECT_EQ(fonts, want.Find("fonts") != nullptr ? *want.Find("fonts") : json::Object());
    }
}

}  // namespace
