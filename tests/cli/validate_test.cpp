// scrivlet validate through cli::run, in a home and working folder of the test's own:
// verdicts per source, template examples and sample values, standard input, the JSON result
// and the errors that stop the command.
#include "cli/validate.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "json/read.h"
#include "json/write.h"
#include "scrivdemo/scrivdemo.h"
#include "scrivtmpl/scrivtmpl.h"
#include "support/run.h"

namespace {

using Words = std::vector<std::string>;

// A template with two examples: monday draws a warning (no such icon), family fails (a
// whole number that isn't one).
constexpr const char* kStandup =
    "version: 1\nkind: template\nname: standup\n"
    "params:\n  icon: {type: string, default: star}\n  count: {type: integer}\n"
    "examples:\n  monday: {icon: nosuchicon}\n  family: {count: lots}\n"
    "blocks:\n  - type: kicker\n    text: \"Standup {{count}}\"\n    icon: \"{{icon}}\"\n";
// The text as the document check words it, with no "warning: " lead, example name or newline,
// because those parts differ between the tests that share it. It fits any source whose first block
// asks for nosuchicon.
constexpr const char* kMondayWarning =
    "blocks[0]: no icon \"nosuchicon\"; leaving it out (run `scrivlet icons` for the list)";

// The tests compare cap.out and cap.err whole after a run, often several runs to a test, so they
// rely on each run starting with both empty.
class Validate : public clitest::FrontEnd {
protected:
    // Puts the bytes in the folder the command runs in, so tests name the file by its bare name.
    // Writing a name again replaces the earlier file, which lets one test check several versions
    // under one name.
    std::string file(const std::string& name, const std::string& bytes) { return home.t.put("home/work/" + name, bytes); }
    // Returns the parsed result for closer checks. The checks here are EXPECT because gtest's
    // ASSERT macros can't be used in a function that returns a value, so after a mismatch the
    // parse still goes ahead.
    json::Value runJSON(const Words& words, int code) {
        EXPECT_EQ(run(asJSON(words)), code) << cap.out << cap.err;
        // Holds for failing runs too: with JSON asked for, the errors are in the result on
        // standard output and nothing goes to standard error.
        EXPECT_EQ(cap.err, "");
        // Exactly one JSON value, as jq reads it.
        const support::Ran n = support::jq(cap.out, {"-s", "length"});
        // With -s jq gathers the whole input into one array, so length counts the top-level
        // values: two objects in a row would give 2, and empty output 0.
        EXPECT_EQ(n.out, "1\n") << "jq exit " << n.status << ": " << cap.out;
        return json::Read(cap.out);
    }
};

TEST_F(Validate, EachSourceGetsItsOwnVerdict) {
    file("a.yaml", "version: 1\nblocks:\n  - type: text\n    text: hi\n");
    file("bad.yaml", "version: 1\nblocks:\n  - type: txt\n    text: hi\n  - type: table\n    rows: []\n");
    // One invalid source sets the exit code, though the other two pass. Naming a.yaml twice gives
    // two results, as repeated words aren't merged.
    EXPECT_EQ(run({"validate", "a.yaml", "bad.yaml", "a.yaml"}), 2);
    EXPECT_EQ(cap.out, "a.yaml: ok\na.yaml: ok\n");
    EXPECT_EQ(cap.err,
              "bad.yaml: invalid\n"
              "  blocks[0].type: unknown block type \"txt\" (did you mean text?) [line 3]\n"
              "  blocks[1].columns: required [line 5]\n");
    EXPECT_EQ(run({"validate", "a.yaml"}), 0);
    EXPECT_EQ(cap.err, "");
}

TEST_F(Validate, WarningsAreCountedAndListed) {
    file("one.yaml", "version: 1\nblocks:\n  - type: kicker\n    text: A\n    icon: nosuchicon\n");
    file("two.yaml",
         "version: 1\nblocks:\n  - type: kicker\n    text: A\n    icon: nosuchicon\n"
         "  - type: kicker\n    text: B\n    icon: alsonone\n");
    // Warnings leave the exit code at 0 and are printed on standard output under the source's ok
    // line.
    EXPECT_EQ(run({"validate", "one.yaml", "two.yaml"}), 0);
    EXPECT_EQ(cap.out, "one.yaml: ok (1 warning)\n  warning: " + std::string(kMondayWarning) +
                           "\n"
                           "two.yaml: ok (2 warnings)\n  warning: " +
                           kMondayWarning +
                           "\n"
                           "  warning: blocks[1]: no icon \"alsonone\"; leaving it out (run `scrivlet icons` for the "
                           "list)\n");
    const json::Value v = runJSON({"validate", "one.yaml"}, 0);
    const json::Value& w = v.At("results").At(0).At("warnings");
    ASSERT_EQ(w.Size(), 1u);
    EXPECT_EQ(w.At(0).At("path").AsString(), "blocks[0]");
    // The key is left out, not set to empty, when the warning comes from a plain document.
    EXPECT_EQ(w.At(0).Find("example"), nullptr);
}

// The two examples of kStandup fail in different ways, so one run shows a warning and an error,
// each credited to its own example. The family example leaves icon at its default, star, and so
// draws no icon warning.
TEST_F(Validate, ATemplateIsRenderedOncePerExample) {
    file("standup.yaml", kStandup);
    EXPECT_EQ(run({"validate", "standup.yaml"}), 2);
    // Once one example fails the whole source is invalid, and monday's warning moves to standard
    // error with the rest.
    EXPECT_EQ(cap.out, "");
    EXPECT_EQ(cap.err, "standup.yaml: invalid (2 examples: monday, family)\n"
                       "  warning: example monday: " + std::string(kMondayWarning) + "\n"
                       "  example family:\n"
                       "    count: count should be a whole number, got \"lots\" [line 9]\n");

    const json::Value v = runJSON({"validate", "standup.yaml"}, 2);
    EXPECT_FALSE(v.At("ok").AsBool());
    const json::Value& r = v.At("results").At(0);
    // Comparing the written text of the whole result also pins the keys that must be absent: an
    // invalid result has no "warnings", though the text form printed monday's, and no "exit" of
    // its own.
    EXPECT_EQ(json::Write(r),
              json::Write(json::Object({{"source", "standup.yaml"},
                                        {"ok", false},
                                        {"checked", "examples"},
                                        {"examples", json::Array(Words{"monday", "family"})},
                                        {"errors", json::Array(std::vector<json::Value>{json::Object(
                                                       {{"message", "count should be a whole number, got \"lots\""},
                                                        {"path", "count"},
                                                        {"line", 9},
                                                        {"example", "family"}})})}})));

    // Both pass: the note and the warning count share the parentheses.
    file("standup.yaml", std::string(kStandup).replace(std::string(kStandup).find("lots"), 4, "3"));
    // With family's count now 3 instead of lots, both examples render and only monday's missing
    // icon is left to report.
    EXPECT_EQ(run({"validate", "standup.yaml"}), 0);
    EXPECT_EQ(cap.out, "standup.yaml: ok (2 examples: monday, family; 1 warning)\n"
                       "  warning: example monday: " + std::string(kMondayWarning) + "\n");
    const json::Value ok = runJSON({"validate", "standup.yaml"}, 0);
    EXPECT_EQ(json::Write(ok.At("results").At(0).At("examples")), json::Write(json::Array(Words{"monday", "family"})));
    EXPECT_EQ(ok.At("results").At(0).At("warnings").At(0).At("example").AsString(), "monday");
}

// A template written with single braces prints them as they stand: validate says so once for
// the template, whatever its examples, and so does every render of it.
TEST_F(Validate, ATemplatesOwnSlipsAreSaidOnce) {
    // Two slips are planted: title is written with single braces, and room is declared but never
    // used. No block has a proper {{title}} either, yet only the braces are reported for it, so
    // one mistake gives one warning.
    file("agenda.yaml", "version: 1\nkind: template\nname: agenda\nparams:\n  title: string\n  when: string\n"
                        "  room: string\nblocks:\n  - {type: header, title: \"{title}\", meta: \"{{when}}\"}\n"
                        "examples:\n  a: {title: A}\n  b: {title: B, when: Mon}\n");
    const std::string braces = "warning: blocks[0].title: {title} prints as written (write {{title}} to use the "
                               "parameter) [line 9]\n";
    const std::string unused = "warning: params.room: no block uses it (write {{room}} where it should print)\n";
    EXPECT_EQ(run({"validate", "agenda.yaml"}), 0) << cap.err;
    // Two warnings for two examples: counted per render they would be four. The params come before
    // the blocks, so the unused one leads.
    EXPECT_EQ(cap.out, "agenda.yaml: ok (2 examples: a, b; 2 warnings)\n  " + unused + "  " + braces);
    const json::Value v = runJSON({"validate", "agenda.yaml"}, 0);
    const json::Value& w = v.At("results").At(0).At("warnings");
    ASSERT_EQ(w.Size(), 2u);
    EXPECT_EQ(w.At(1).At("path").AsString(), "blocks[0].title");
    // JSON keeps the advice in a field of its own, where the text form puts it in parentheses
    // after the message.
    EXPECT_EQ(w.At(1).At("hint").AsString(), "write {{title}} to use the parameter");
    // These warnings belong to the template itself, so no example is named.
    EXPECT_EQ(w.At(1).Find("example"), nullptr);
    EXPECT_EQ(run({"preview", "agenda.yaml", "title=T", "-n"}), 0) << cap.err;
    // The render prints the same warnings without the indent, then a line with "ok: ". Cutting
    // there leaves the warnings alone to compare; if that line were missing, find would give npos
    // and the whole of the output would be compared.
    EXPECT_EQ(cap.err.substr(0, cap.err.find("ok: ")), unused + braces);
}

// The new user's letter: misspelt placeholders print nothing, and validate and the render say
// which param each was near; a declared paper is said to keep paper=58 from setting the page.
TEST_F(Validate, MisspeltPlaceholdersAreSaid) {
    file("letter.yaml", "version: 1\nkind: template\nname: letter\nparams:\n  title: string\n  name: string\n"
                        "  paper: string\nblocks:\n  - {type: header, title: \"{{titel}}\"}\n"
                        "  - {type: text, text: \"Dear {{nmae}},\"}\nexamples:\n  one: {}\n");
    // Warnings on params come first, then those on blocks in document order. No block uses title
    // or name correctly, but the near-miss warnings cover them and no unused warning is added.
    const std::string said =
        "warning: params.paper: declaring paper keeps it from setting the document's paper (leave it undeclared to "
        "let paper=58 set it)\n"
        "warning: blocks[0].title: {{titel}} names no param (did you mean title?) [line 9]\n"
        "warning: blocks[1].text: {{nmae}} names no param (did you mean name?) [line 10]\n";
    EXPECT_EQ(run({"validate", "letter.yaml"}), 0) << cap.err;
    std::string indented;
    // Validate indents each warning by two spaces and preview doesn't, so the indented form is
    // built from the same text. Each pass copies one line with its newline. The text must end in a
    // newline: otherwise nl would be npos, at would wrap to 0 and the loop would never end.
    for (size_t at = 0; at < said.size();) {
        const size_t nl = said.find('\n', at);
        indented += "  " + said.substr(at, nl + 1 - at);
        at = nl + 1;
    }
    EXPECT_EQ(cap.out, "letter.yaml: ok (1 example: one; 3 warnings)\n" + indented);
    // Giving name a value doesn't silence the warning about {{nmae}}, since the slip is in the
    // template and not in the data.
    EXPECT_EQ(run({"preview", "letter.yaml", "name=Ann", "-n"}), 0) << cap.err;
    EXPECT_EQ(cap.err.substr(0, cap.err.find("ok: ")), said);
}

TEST_F(Validate, AnExampleOrDataGivenIsTheOnlyRender) {
    file("standup.yaml", kStandup);
    file("data.yaml", "count: 2\n");
    // Only monday is rendered, so family's bad count no longer makes the source invalid.
    EXPECT_EQ(run({"validate", "standup.yaml", "--example", "monday"}), 0);
    // With a single render chosen by the caller, the list of examples and the "example monday: "
    // lead both go.
    EXPECT_EQ(cap.out, "standup.yaml: ok (1 warning)\n  warning: " + std::string(kMondayWarning) + "\n");
    const json::Value v = runJSON({"validate", "standup.yaml", "--example", "monday"}, 0);
    EXPECT_EQ(v.At("results").At(0).At("checked").AsString(), "template");
    EXPECT_EQ(v.At("results").At(0).Find("examples"), nullptr);

    // The data file stands in for the examples. It sets count to 2 and leaves icon at star, so
    // neither the warning nor the error appears.
    EXPECT_EQ(run({"validate", "standup.yaml", "-d", "data.yaml"}), 0);
    EXPECT_EQ(cap.out, "standup.yaml: ok\n");
    // A built-in template by name, with one of its examples.
    EXPECT_EQ(run({"validate", "note", "--example", "door"}), 0);
    EXPECT_EQ(cap.out, "note: ok\n");
    // An example the template lacks fails that source with the usage code.
    EXPECT_EQ(run({"validate", "standup.yaml", "--example", "tuesday"}), 1);
    EXPECT_EQ(cap.out, "");
    // "failed" means the source couldn't be checked, as against "invalid" for one that was checked
    // and has errors.
    EXPECT_EQ(cap.err, "standup.yaml: failed\n  template standup has no example \"tuesday\" (examples: monday, family)\n");
}

TEST_F(Validate, RequiredParamsWithoutDefaultsGetSampleValues) {
    // The first enumerated word is a block type that doesn't exist: the render shows that the
    // sample values reached the template.
    file("t.yaml",
         "version: 1\nkind: template\nname: t\n"
         "params:\n"
         "  kind: {type: string, required: true, enum: [nope, text]}\n"
         "  count: {type: integer, required: true}\n"
         "  items: {type: list, required: true}\n"
         "  note: {type: text, default: Hi}\n"
         "blocks:\n  - type: \"{{kind}}\"\n    text: \"{{count}} {{items}} {{note}}\"\n");
    // The sample for an enumerated param is its first word, so kind becomes nope and the block
    // type is rejected. The params listed in the note are those that needed a sample; note has a
    // default and isn't among them.
    EXPECT_EQ(run({"validate", "t.yaml"}), 2);
    // The value that doesn't decode is the param's, sample or not.
    EXPECT_EQ(cap.err, "t.yaml: invalid (no examples; rendered with sample values for kind, count, items)\n"
                       "  with sample values:\n"
                       "    kind: unknown block type \"nope\" (run `scrivlet blocks` for the list)\n");
    const json::Value v = runJSON({"validate", "t.yaml"}, 2);
    EXPECT_EQ(v.At("results").At(0).At("checked").AsString(), "sample values");
    EXPECT_EQ(v.At("results").At(0).Find("examples"), nullptr);
    // Keys with nothing to hold are absent, so a reader must test for them before using them.
    EXPECT_EQ(v.At("results").At(0).Find("warnings"), nullptr);

    // Nothing required without a default: the defaults alone.
    file("d.yaml",
         "version: 1\nkind: template\nname: d\nparams:\n  title: {type: string, default: Hi}\n  n: {type: integer}\n"
         "blocks:\n  - type: text\n    text: \"{{title}} {{n}}\"\n");
    // The param n has neither a value nor a default, and since it isn't required the render still
    // passes.
    EXPECT_EQ(run({"validate", "d.yaml"}), 0);
    EXPECT_EQ(cap.out, "d.yaml: ok (no examples; rendered with the defaults)\n");
}

// Calls the helpers behind the command directly. Of the eleven params, opt is left out because it
// isn't required and def because it has a default, which leaves nine samples.
TEST(ValidateSamples, OneValueATypeForEachRequiredParamWithoutADefault) {
    std::shared_ptr<blocks::Template> t = blocks::ParseTemplate(
        "version: 1\nkind: template\nname: s\nparams:\n"
        "  mood: {type: integer, required: true, enum: [3, 4]}\n"
        "  i: {type: integer, required: true}\n  n: {type: number, required: true}\n"
        "  b: {type: boolean, required: true}\n  d: {type: date, required: true}\n"
        "  l: {type: list, required: true}\n  s: {type: string, required: true}\n"
        "  x: {type: text, required: true}\n  a: {type: any, required: true}\n"
        "  opt: {type: string}\n  def: {type: string, required: true, default: v}\n"
        "blocks: []\n",
        "s.yaml");
    // Decoding first makes the comparison one of values, so the way the sample data is laid out as
    // YAML doesn't matter.
    const yaml::Value v = yaml::Decode(*cli::sampleData(*t));
    const auto S = [](const char* s) { return yaml::Value::String(s); };
    const yaml::Value want = yaml::Value::MakeMap({
        {S("mood"), S("3")},  // an enumerated word is text
        {S("i"), yaml::Value::Int(1)},
        {S("n"), yaml::Value::Int(1)},
        {S("b"), yaml::Value::Bool(true)},
        {S("d"), yaml::Value::Bool(true)},
        {S("l"), yaml::Value::MakeList({S("Sample")})},
        {S("s"), S("Sample")},
        {S("x"), S("Sample")},
        {S("a"), S("Sample")},
    });
    EXPECT_TRUE(v == want) << yaml::Emit(*cli::sampleData(*t));

    std::string checked;
    // templateChecks returns the renders to do and sets checked to the word the JSON result
    // reports. With no examples and some required params unfilled, that is one render on sample
    // values.
    const std::vector<cli::Check> checks = cli::templateChecks(*t, checked);
    EXPECT_EQ(checked, "sample values");
    ASSERT_EQ(checks.size(), 1u);
    // The note names the params in the order they were declared, so mood comes first though it is
    // the odd one.
    EXPECT_EQ(cli::checkedNote(*t, checks),
              " (no examples; rendered with sample values for mood, i, n, b, d, l, s, x, a)");
    // An example with no values still counts as an example, so this template gets one render under
    // its name and never falls back to samples or defaults.
    const auto one = blocks::ParseTemplate(
        "version: 1\nkind: template\nname: e\nexamples:\n  only: {}\nblocks: []\n", "e.yaml");
    EXPECT_EQ(cli::checkedNote(*one, cli::templateChecks(*one, checked)), " (1 example: only)");
    EXPECT_EQ(checked, "examples");
}

// cap.in is what the command finds on standard input and cap.reads counts the reads. Piped input
// can be read only once, so a second dash has to use the bytes already kept.
TEST_F(Validate, StandardInputIsReadOnceForEveryDash) {
    cap.in = "version: 1\nblocks:\n  - type: text\n    text: piped\n";
    EXPECT_EQ(run({"validate", "-", "-"}), 0);
    EXPECT_EQ(cap.out, "-: ok\n-: ok\n");
    EXPECT_EQ(cap.reads, 1);
    // No word at all: standard input, when something is piped in.
    EXPECT_EQ(run({"validate"}), 0);
    EXPECT_EQ(cap.out, "-: ok\n");
    // From here standard input acts as a terminal. With no source named, the command must stop
    // with a usage error instead of waiting for someone to type.
    cap.interactive = true;
    EXPECT_EQ(run({"validate"}), 1);
    EXPECT_EQ(cap.err, "scrivlet: scrivlet validate needs a file, a template name or - for stdin\n");

    // A piped template is checked once per example, each from the same bytes.
    cap.interactive = false;
    cap.in = kStandup;
    // Zeroed so that the count checked below belongs to the next run alone.
    cap.reads = 0;
    EXPECT_EQ(run({"validate", "-"}), 2);
    EXPECT_EQ(cap.reads, 1);
    EXPECT_TRUE(cap.err.starts_with("-: invalid (2 examples: monday, family)\n")) << cap.err;
}

// A source that can't be checked is one failed result: the others are still checked, and the
// command ends with the worst code (4 unreadable, 3, 1 unknown, 2 invalid, 5 missing characters).
TEST_F(Validate, EverySourceIsCheckedAndTheWorstCodeWins) {
    file("a.yaml", "version: 1\nblocks:\n  - type: text\n    text: hi\n");
    file("bad.yaml", "version: 1\nblocks:\n  - type: nope\n");
    // The ranking isn't numeric: the unknown name's 1 outranks the invalid document's 2. The last
    // a.yaml shows that checking goes on past both.
    EXPECT_EQ(run({"validate", "a.yaml", "nosuch", "bad.yaml", "a.yaml"}), 1);
    EXPECT_EQ(cap.out, "a.yaml: ok\na.yaml: ok\n");
    EXPECT_EQ(cap.err,
              "nosuch: failed\n  no template or file named \"nosuch\" (scrivlet templates lists them)\n"
              "bad.yaml: invalid\n  blocks[0].type: unknown block type \"nope\" (run `scrivlet blocks` for the list) "
              "[line 3]\n");
    // A word with a path in it, ./gone.yaml, can only be a file, so its absence is code 4. The
    // bare nosuch might have been a template name and gives 1. The 4 wins although it comes first.
    EXPECT_EQ(run({"validate", "./gone.yaml", "bad.yaml", "nosuch", "a.yaml"}), 4);
    EXPECT_EQ(cap.out, "a.yaml: ok\n");
    EXPECT_TRUE(cap.err.starts_with("./gone.yaml: failed\n  no such file: ./gone.yaml\nbad.yaml: invalid\n")) << cap.err;
    EXPECT_EQ(run({"validate", "bad.yaml", "a.yaml"}), 2);

    // With --json every source has its result, a failed one with its own code.
    const json::Value v = runJSON({"validate", "a.yaml", "./gone.yaml", "bad.yaml"}, 4);
    EXPECT_FALSE(v.At("ok").AsBool());
    EXPECT_EQ(v.At("exit").AsInt(), 4);
    const json::Value& r = v.At("results");
    // ASSERT stops the test here when the count is wrong, before the results are read by index.
    ASSERT_EQ(r.Size(), 3u);
    EXPECT_TRUE(r.At(0).At("ok").AsBool());
    // A source that couldn't be read still says it was checked as a document, carries its own exit
    // code and has an error with neither path nor line.
    EXPECT_EQ(json::Write(r.At(1)), json::Write(json::Object(
                                        {{"source", "./gone.yaml"},
                                         {"ok", false},
                                         {"checked", "document"},
                                         {"exit", 4},
                                         {"errors", json::Array(std::vector<json::Value>{
                                                        json::Object({{"message", "no such file: ./gone.yaml"}})})}})));
    EXPECT_FALSE(r.At(2).At("ok").AsBool());
    // Only a failed source has its own exit code; an invalid one shows its state through ok and
    // errors.
    EXPECT_EQ(r.At(2).Find("exit"), nullptr);
}

// The param type strng doesn't exist, so the file can't be loaded as a template. The result is an
// invalid document with code 2, not a failed source.
TEST_F(Validate, ATemplateFileThatIsNoTemplateIsCheckedAsADocument) {
    file("odd.yaml", "version: 1\nkind: template\nname: odd\nparams:\n  x: {type: strng}\nblocks: []\n");
    const json::Value v = runJSON({"validate", "odd.yaml"}, 2);
    const json::Value& r = v.At("results").At(0);
    EXPECT_EQ(r.At("checked").AsString(), "document");
    ASSERT_GE(r.At("errors").Size(), 1u);
    // Looks for the misspelt word anywhere in the errors, so their wording and path can change
    // without breaking the test.
    EXPECT_NE(json::Write(r.At("errors")).find("strng"), std::string::npos) << json::Write(r);
}

TEST_F(Validate, EveryProblemOfABrokenDocumentIsListed) {
    // One expected error. An empty path or hint, or a line of 0, means that part is absent from
    // both the text and the JSON.
    struct Problem {
        std::string path;
        int line;
        std::string message, hint;
    };
    struct Row {
        std::string doc;
        std::vector<Problem> problems;
    };
    const Row rows[] = {
        {"version: 1\ntitle: [x]\npaper: 70\nblocks:\n  - type: text\n    txt: hi\n"
         "  - type: divider\n    style: wavy\n  - type: list\n    items:\n      - {text: a, size: huge}\n"
         "  - type: row\n    cols: [[{type: nope}]]\n",
         {{"title", 2, "expected text, got a list", ""},
          {"blocks[0].txt", 6, "unknown field", "did you mean text?"},
          {"blocks[0].text", 5, "required", ""},
          {"blocks[1].style", 8,
           "\"wavy\" is not allowed",
           "one of solid, dotted, dashed, double, zigzag, wave, stars, heavy; did you mean wave?"},
          {"blocks[2].items[0].size", 11, "unknown field", "fields here: done, icon, note, priority, qty, text"},
          {"blocks[3].cols[0][0].type", 13, "unknown block type \"nope\"", "run `scrivlet blocks` for the list"},
          {"paper", 3, "70 mm paper isn't supported", "use 80 or 58"}}},
        {"version: 1\nblocks:\n  - type: qr\n  - type: x-nowhere\n",
         {{"blocks[0].data", 3, "required", ""},
          {"blocks[1].type", 4, "no composite block \"x-nowhere\"",
           "x- blocks live in blocks/nowhere.yaml in .scrivlet/ or the global config folder"}}},
        {"blocks: [\n", {{"", 0, "not valid YAML or JSON: line 2: did not find expected node content", ""}}},
    };
    for (const Row& r : rows) {
        file("f.yaml", r.doc);
        EXPECT_EQ(run({"validate", "f.yaml"}), 2);
        std::string want = "f.yaml: invalid\n";
        for (const Problem& p : r.problems) {
            want += "  " + (p.path.empty() ? "" : p.path + ": ") + p.message +
                    (p.hint.empty() ? "" : " (" + p.hint + ")") + (p.line > 0 ? " [line " + std::to_string(p.line) + "]" : "") +
                    "\n";
        }
        EXPECT_EQ(cap.err, want);
        const json::Value v = runJSON({"validate", "f.yaml"}, 2);
        const json::Value& errors = v.At("results").At(0).At("errors");
        // A wrong count ends the test here, since the loop below reads both lists with one index.
        ASSERT_EQ(errors.Size(), r.problems.size()) << json::Write(errors);
        for (size_t i = 0; i < r.problems.size(); ++i) {
            const Problem& p = r.problems[i];
            const json::Value& e = errors.At(i);
            EXPECT_EQ(e.At("message").AsString(), p.message);
            // A missing key is read as the table's empty value: "" for path and hint, 0 for line.
            EXPECT_EQ(e.Find("path") ? e.At("path").AsString() : "", p.path);
            EXPECT_EQ(e.Find("line") ? e.At("line").AsInt() : 0, p.line) << json::Write(e);
            EXPECT_EQ(e.Find("hint") ? e.At("hint").AsString() : "", p.hint);
        }
    }
}

TEST_F(Validate, EveryBuiltInTemplatePasses) {
    Words words = {"validate"};
    const std::vector<std::string> names = scrivtmpl::Names();
    words.insert(words.end(), names.begin(), names.end());
    // The names go in one command, so a single bad template changes the exit code, and the
    // captured errors say which it is.
    EXPECT_EQ(run(words), 0) << cap.err;
    EXPECT_EQ(cap.err, "");
    size_t n = 0;
    for (const std::string& name : names) {
        // The name must start a line, so that a longer name ending in the same letters doesn't
        // count as a match. The open parenthesis expects a note on what was rendered, which
        // follows ok when a template is checked without --example or data.
        const size_t at = cap.out.find(name + ": ok (");
        EXPECT_TRUE(at == 0 || (at != std::string::npos && cap.out[at - 1] == '\n')) << name << "\n" << cap.out;
        ++n;
    }
    EXPECT_EQ(n, names.size());
    // Warnings don't change the exit code, so they need a check of their own.
    EXPECT_EQ(cap.out.find("warning"), std::string::npos) << cap.out;
}

}  // namespace

namespace {

// The demos are written out as files and checked as documents. The expected output is built in the
// same loop, so it follows the order of the words.
TEST_F(Validate, EveryDemoPasses) {
    Words words = {"validate"};
    std::string want;
    for (const scrivdemo::Demo& d : scrivdemo::All()) {
        file(d.Name + ".yaml", d.Src);
        words.push_back(d.Name + ".yaml");
        want += d.Name + ".yaml: ok\n";
    }
    // The command word and seven demos. Adding or removing a demo means changing this number,
    // which also keeps the test from passing on an empty list.
    ASSERT_EQ(words.size(), 8u);
    EXPECT_EQ(run(words), 0) << cap.err;
    // A bare ok with no parentheses also shows that no demo draws a warning.
    EXPECT_EQ(cap.out, want);
    EXPECT_EQ(cap.err, "");
}

}  // namespace
