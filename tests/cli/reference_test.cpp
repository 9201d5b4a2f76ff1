// The blocks and templates commands through cli::run, in a home and working folder of the
// test's own: the listings and views as text and JSON, user files with their origins, and
// the mistakes each command names.
#include "cli/reference.h"

#include <gtest/gtest.h>

#include <sstream>

#include "blocks/document.h"
#include "blocks/fields.h"
#include "blocks/paint.h"
#include "blocks/schema.h"
#include "capture.h"
#include "json/read.h"
#include "json/write.h"
#include "scrivtmpl/scrivtmpl.h"
#include "support/run.h"

namespace {

using Words = std::vector<std::string>;

// Splits text at each newline. getline drops the newline and gives no extra empty string after a
// final one, so "a\n\nb\n" becomes "a", "", "b" and the size equals the number of printed lines.
// Empty text gives an empty vector, so tests check the size with ASSERT before they index.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The fixture behind the command tests. The helpers run one command and then read cap, which holds
// the output of the latest run only: anything needed from an earlier run must be copied out before
// the next one. After a helper returns, cap.out and cap.err can still be inspected for exact
// bytes.
class Reference : public clitest::FrontEnd {
protected:
    // The standard output of a run that must succeed and say nothing on standard error.
    std::string out(const Words& words) {
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so don't
        // compile in a function that returns a string. A failed run therefore still hands its
        // output to the caller.
        EXPECT_EQ(run(words), 0) << cap.err;
        EXPECT_EQ(cap.err, "");
        return cap.out;
    }
    // The one JSON value of a run with --json, checked by jq to be exactly one.
    json::Value outJSON(const Words& words) {
        // Standard error isn't compared here, only shown on failure. A command that warns must be
        // run directly, as out() would reject the warning and this helper would let it pass
        // unnoticed.
        EXPECT_EQ(run(asJSON(words)), 0) << cap.out << cap.err;
        // With -s jq gathers all the values of its input into one array, so length counts them:
        // two values printed one after the other would give 2, and no output at all 0.
        const support::Ran jq = support::jq(cap.out, {"-s", "length"});
        EXPECT_EQ(jq.out, "1\n") << "jq finds another number of values in " << cap.out;
        return json::Read(cap.out);
    }
    // The lines of standard error of a run that must fail with the code.
    std::string failure(const Words& words, int code) {
        // A failing command must leave standard output empty, so a script that reads it never
        // takes half a result for a whole one. The returned text includes the final newline, which
        // the expected messages therefore spell out.
        EXPECT_EQ(run(words), code) << cap.out << cap.err;
        EXPECT_EQ(cap.out, "");
        return cap.err;
    }
};

// --- blocks -----------------------------------------------------------------------------

TEST_F(Reference, KindsAreListedInNameOrderWithTheirWholeDescriptions) {
    const std::vector<const blocks::Kind*> kinds = blocks::Kinds();
    // Adding a kind changes this number and the ones that follow from it in other tests: the JSON
    // listing's sizes, the positions of the user's blocks after the kinds, and the counts that the
    // Python scripts print.
    ASSERT_EQ(kinds.size(), 34u);
    // The widest name, line-items, sets the column: 10 code points and two spaces.
    std::string want;
    // The padding fills a 12 character column: "row" gets 9 spaces and "line-items" 2. The
    // subtraction is unsigned, so a name longer than 12 would wrap round to a huge count and make
    // the string constructor throw; widen the column first if such a kind is added.
    for (const blocks::Kind* k : kinds) want += k->Name + std::string(12 - k->Name.size(), ' ') + k->Desc + "\n";
    want += "\nscrivlet blocks TYPE shows its fields and an example; scrivlet blocks x-NAME shows an x- block's "
            "params.\n";
    EXPECT_EQ(out({"blocks"}), want);
    // The listing was just found equal to this text, so the order checked here is the order
    // printed. "banner " has no newline before it because it opens the text.
    EXPECT_LT(want.find("banner "), want.find("\nbarcode ")) << "name order";

    const json::Value v = outJSON({"blocks"});
    ASSERT_EQ(v.Size(), 34u);
    for (size_t i = 0; i < kinds.size(); ++i) {
        const json::Value& k = v.At(i);
        EXPECT_EQ(k.At("name").AsString(), kinds[i]->Name);
        EXPECT_EQ(k.At("description").AsString(), kinds[i]->Desc);
        EXPECT_EQ(k.At("source").AsString(), "built-in");
        EXPECT_TRUE(k.At("tier").AsString() == "base" || k.At("tier").AsString() == "data") << k.At("name").AsString();
        // The five keys are name, description, source, tier and aliases. The count makes a key
        // added to the listing fail here until the test knows of it.
        EXPECT_EQ(k.Size(), 5u);
    }
    // Gives a kind's aliases as written JSON, so that a list and a null compare the same way. An
    // unlisted name gives "missing", which equals neither, so a lost kind can't pass for one
    // without aliases.
    const auto of = [&](const std::string& name) {
        for (const json::Value& k : v.Items())
            if (k.At("name").AsString() == name) return json::Write(k.At("aliases"));
        return std::string("missing");
    };
    EXPECT_EQ(of("metric"), json::Write(json::Array(Words{"kpi"})));
    EXPECT_EQ(of("chart"), json::Write(json::Array(Words{"bars", "sparkline"})));
    EXPECT_EQ(of("table"), "null\n");
}

TEST_F(Reference, UserBlocksFollowTheKindsWithTheirOrigins) {
    const std::string card =
        "version: 1\nkind: template\nname: card\ndescription: A card for the fridge. It has a label.\n"
        "params:\n  label: {type: string, required: true}\n  size: {type: string}\n"
        "blocks:\n  - type: text\n    text: \"{{label}}\"\n";
    home.global("blocks/card.yaml", card);
    // One file in each layer under the same name: the project's wins and the global one is
    // reported as hidden, not listed a second time.
    home.project("blocks/card.yaml", card);
    // Two files of one layer for one block: the bare name is found first.
    home.global("blocks/foo.yaml", "version: 1\nkind: template\nname: foo\ndescription: Bare.\nblocks: []\n");
    // Both file names stand for the block x-foo, so only one row may come of them. The differing
    // descriptions show which file was taken: the row must say "Bare".
    home.global("blocks/x-foo.yaml", "version: 1\nkind: template\nname: foo\ndescription: Prefixed.\nblocks: []\n");
    home.global("blocks/bad.yaml", "version: 1\nkind: template\nname: bad\nblocks: [\n");

    const std::string text = out({"blocks"});
    // Cuts from the heading to the end of the output, so the comparison covers the user's rows,
    // their column widths and the closing hint without repeating the kinds above. The text rows
    // stop at the first sentence; the JSON further down keeps the whole description.
    const std::string section = text.substr(text.find("\nyour x- blocks:\n"));
    EXPECT_EQ(section,
              "\nyour x- blocks:\n"
              "x-bad   global                 ~/.config/scrivlet/blocks/bad.yaml  broken: "
              "~/.config/scrivlet/blocks/bad.yaml: not valid YAML or JSON: did not find expected node content "
              "[line 5]\n"
              "x-card  project, hides global  ~/work/.scrivlet/blocks/card.yaml   A card for the fridge\n"
              "x-foo   global                 ~/.config/scrivlet/blocks/foo.yaml  Bare\n"
              "\nscrivlet blocks TYPE shows its fields and an example; scrivlet blocks x-NAME shows an x- block's "
              "params.\n");

    const json::Value v = outJSON({"blocks"});
    // 34 kinds and three user blocks: x-bad, x-card and x-foo. The second foo file adds no entry,
    // and neither does the hidden global card.
    ASSERT_EQ(v.Size(), 37u);
    // The user's blocks take the positions after the kinds, in name order. A broken file still
    // gets its entry with its origin, but an error in place of a description and params.
    EXPECT_EQ(json::Write(v.At(34)),
              json::Write(json::Object({{"name", "x-bad"},
                                        {"source", "global"},
                                        {"file", "~/.config/scrivlet/blocks/bad.yaml"},
                                        {"hides", json::Array()},
                                        {"error",
                                         "~/.config/scrivlet/blocks/bad.yaml: not valid YAML or JSON: did not find "
                                         "expected node content [line 5]"}})));
    EXPECT_EQ(json::Write(v.At(35)),
              json::Write(json::Object(
                  {{"name", "x-card"},
                   {"source", "project"},
                   {"file", "~/work/.scrivlet/blocks/card.yaml"},
                   {"hides", json::Array(std::vector<json::Value>{json::Object(
                                 {{"source", "global"}, {"file", "~/.config/scrivlet/blocks/card.yaml"}})})},
                   {"description", "A card for the fridge. It has a label."},
                   {"params", json::Array(Words{"label", "size"})}})));
    // An origin's keys keep their order inside the sorted dictionary around them.
    EXPECT_NE(cap.out.find("\"source\": \"global\",\n        \"file\": \"~/.config/scrivlet/blocks/card.yaml\""),
              std::string::npos)
        << cap.out;
    // The JSON keeps the full stop that the text row drops. A block that declares no params still
    // has the key, with nothing in it.
    EXPECT_EQ(v.At(36).At("description").AsString(), "Bare.");
    EXPECT_EQ(v.At(36).At("params").Size(), 0u);
}

TEST_F(Reference, ABrokenConfigurationHidesOnlyTheUserBlocks) {
    home.global("config.yaml", "paper: [80\n");
    home.global("blocks/card.yaml", "version: 1\nkind: template\nname: card\nblocks: []\n");
    // Run directly, since out() demands an empty standard error. The broken configuration costs
    // the listing its user section and adds one line of warning, but the command still succeeds.
    EXPECT_EQ(run({"blocks"}), 0);
    EXPECT_TRUE(cap.err.starts_with("warning: your x- blocks aren't listed: ")) << cap.err;
    EXPECT_EQ(lines(cap.err).size(), 1u) << cap.err;
    EXPECT_EQ(cap.out.find("your x- blocks:"), std::string::npos);
    EXPECT_TRUE(cap.out.starts_with("banner ")) << cap.out;
    // Copied because the next run replaces cap. The same warning must come with --json too, on
    // standard error, so that standard output stays plain JSON.
    const std::string warning = cap.err;

    EXPECT_EQ(run({"--json", "blocks"}), 0);
    EXPECT_EQ(cap.err, warning);
    EXPECT_EQ(json::Read(cap.out).Size(), 34u);

    // Only an x- word needs the configuration, and then its error is the command's.
    const std::string why = warning.substr(std::string("warning: your x- blocks aren't listed: ").size());
    EXPECT_EQ(failure({"blocks", "x-card"}, 2), "scrivlet: " + why);
    EXPECT_TRUE(out({"blocks", "kpi"}).starts_with("metric: "));
}

TEST_F(Reference, OneKindShowsItsFieldsThenThoseOfEveryBlockThenItsExample) {
    const std::string text = out({"blocks", "row"});
    const std::vector<std::string> l = lines(text);
    const blocks::Kind* row = blocks::FindKind("row");
    ASSERT_NE(row, nullptr);
    // Guards the indexing below: l[0] to l[2] are read without further checks.
    ASSERT_GT(l.size(), 4u);
    EXPECT_EQ(l[0], "row: " + row->Desc);
    EXPECT_EQ(l[1], "");  // no aliases, so no "also:" line
    // A field with an alias key and required: both in the first cell.
    EXPECT_TRUE(l[2].starts_with("  cols (columns) *  ")) << l[2];

    // The table: every row's cells at the same columns, "every block:" once after the kind's
    // own fields, just below a row of spaces.
    const size_t typeAt = l[2].find("list");
    size_t label = 0;
    size_t end = 2;
    // The loop ends at the blank line after the table. end is set after the increment, and a
    // continue runs that step too, so once the loop is over end is the index of that blank line
    // and the example's heading is at end + 1.
    for (size_t i = 2; i < l.size() && !l[i].empty(); ++i, end = i) {
        if (l[i].starts_with("every block:")) {
            EXPECT_EQ(label, 0u) << "twice";
            label = i;
            EXPECT_EQ(l[i - 1].find_first_not_of(' '), std::string::npos) << l[i - 1];
            // The label is padded to the table's full width just like the row of spaces above it.
            EXPECT_EQ(l[i - 1].size(), l[i].size());
            continue;
        }
        // The next line is the label, so this one is the row of spaces. It has no type to find at
        // the column and would fail the checks below; the turn for the label looks at it instead.
        if (i + 1 < l.size() && l[i + 1].starts_with("every block:")) continue;
        EXPECT_EQ(l[i].substr(0, 2), "  ") << l[i];
        // A space just before the column and something else in it: together they show that the
        // cell starts exactly here, neither shifted nor run into by a long name.
        EXPECT_EQ(l[i][typeAt - 1], ' ') << l[i];
        EXPECT_NE(l[i][typeAt], ' ') << "the type column starts at " << typeAt << ": " << l[i];
    }
    ASSERT_GT(label, 3u);
    const size_t own = row->fieldTable().fields.size() - 6;  // the six fields every block takes
    // Own rows start at 2, then come the row of spaces and the label. With one own field: the
    // field at 2, the spaces at 3, the label at 4. This counts one row for each field, so it only
    // fits a kind whose fields print no item rows beneath them.
    EXPECT_EQ(label, 2 + own + 1);
    EXPECT_TRUE(l[label + 1].starts_with("  id ")) << l[label + 1];
    EXPECT_TRUE(l[label + 2].starts_with("  align  ")) << l[label + 2];
    EXPECT_NE(l[label + 2].find("left|center|right"), std::string::npos) << "allowed words in place of the type";

    // The example as the first item of a block list: "  - " then four spaces.
    ASSERT_LT(end + 2, l.size());
    EXPECT_EQ(l[end + 1], "example:");
    EXPECT_EQ(l[end + 2], "  - type: row");
    // Four spaces put the later keys under "type", which follows the "- " of the first line. With
    // fewer, the YAML would no longer be one item, and a blank line in the example would fail here
    // too.
    for (size_t i = end + 3; i < l.size(); ++i) EXPECT_TRUE(l[i].starts_with("    ")) << l[i];
    EXPECT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n"));

    // A default in the third column after "= ", aliases on the "also:" line.
    const std::string table = out({"blocks", "table"});
    EXPECT_NE(table.find("  lines       boolean"), std::string::npos) << table;
    // The newline in the search ties it to the start of a row, so the word inside a description
    // can't match. Adding 1 skips that newline, and the next line cuts at the row's end so that a
    // default from another row isn't found.
    const std::string linesRow = table.substr(table.find("\n  lines ") + 1);
    EXPECT_NE(linesRow.substr(0, linesRow.find('\n')).find("= true  Dotted lines between rows."), std::string::npos)
        << linesRow;
    // When a kind has aliases they take the second line, which is empty for a kind without them.
    EXPECT_EQ(lines(out({"blocks", "chart"}))[1], "also: bars, sparkline");
}

TEST_F(Reference, EveryKindsExampleReadsBackAsABlockOfThatKind) {
    // PyYAML reads each view's example (a block list of one) and the JSON example (one block).
    std::string views;
    for (const blocks::Kind* k : blocks::Kinds()) {
        const std::string text = out({"blocks", k->Name});
        // The searched heading with its two newlines is 10 characters long, hence the at + 10
        // below. The example is the last part of the view, so the rest of the text is all YAML.
        const size_t at = text.find("\nexample:\n");
        ASSERT_NE(at, std::string::npos) << k->Name;
        const json::Value v = outJSON({"blocks", k->Name});
        // The records are simply written one after another. One may span several lines, so the
        // script decodes value by value from a position instead of reading line by line, and skips
        // the white space between them because raw_decode doesn't accept it.
        views += json::Write(json::Object({{"name", k->Name},
                                           {"view", text.substr(at + 10)},
                                           {"json", v.At("example").AsString()}}));
    }
    home.t.put("views.jsonl", views);
    const support::Ran r = support::python(
        "import json, sys, yaml\n"
        "dec = json.JSONDecoder()\ns = open(sys.argv[1]).read()\ni = 0\nn = 0\n"
        "while i < len(s):\n"
        "    while i < len(s) and s[i].isspace(): i += 1\n"
        "    if i == len(s): break\n"
        "    v, i = dec.raw_decode(s, i)\n"
        "    lst = yaml.safe_load(v['view'])\n"
        "    one = yaml.safe_load(v['json'])\n"
        "    assert isinstance(lst, list) and len(lst) == 1, v['name']\n"
        "    assert lst[0] == one, v['name']\n"
        "    assert one['type'] == v['name'], v['name']\n"
        "    n += 1\n"
        "print(n)\n",
        {home.t.p("views.jsonl")});
    EXPECT_EQ(r.status, 0);
    // The script's count proves that it compared an example for each kind. The exit status alone
    // wouldn't: with an empty file the loop would never run and the script would still succeed.
    EXPECT_EQ(r.out, "34\n");
}

TEST_F(Reference, OneKindAsJSONHoldsItsFieldReference) {
    // Asked for by its alias, the kind must come back under its own name, with the alias only in
    // the aliases list.
    const json::Value v = outJSON({"blocks", "kpi"});
    const blocks::Kind* metric = blocks::FindKind("metric");
    ASSERT_NE(metric, nullptr);
    EXPECT_EQ(v.At("name").AsString(), "metric");
    EXPECT_EQ(json::Write(v.At("aliases")), json::Write(json::Array(Words{"kpi"})));
    EXPECT_EQ(v.At("description").AsString(), metric->Desc);
    EXPECT_EQ(v.At("example").AsString(), metric->Example);
    EXPECT_EQ(v.At("tier").AsString(), metric->Tier);
    // Name, aliases, description, example, tier and fields. Unlike an entry of the listing, this
    // one has no source.
    EXPECT_EQ(v.Size(), 6u);
    const json::Value& fields = v.At("fields");
    ASSERT_EQ(fields.Size(), metric->Fields().size());
    // Own fields first, then the common ones, each key in the record's order.
    const json::Value& items = fields.At(0);
    EXPECT_EQ(items.At("name").AsString(), "items");
    EXPECT_TRUE(items.At("required").AsBool());
    // A kind's own field lacks the key altogether instead of holding false, so the test has to use
    // Find, which gives null for a key that isn't there.
    EXPECT_EQ(items.Find("common"), nullptr);
    const json::Value& last = fields.At(fields.Size() - 1);
    EXPECT_EQ(last.At("name").AsString(), "if");
    EXPECT_TRUE(last.At("common").AsBool());
    std::string order;
    // Joins the keys in the order they stand in the record, each with a space after it, which is
    // why the expected text ends in one. The field before the last is face, one of the common
    // ones.
    for (const json::Member& m : fields.At(fields.Size() - 2).Members()) order += m.key + " ";
    EXPECT_EQ(order, "name type enum description common ");  // face: no default, no aliases

    EXPECT_EQ(outJSON({"blocks", "table"}).At("aliases").kind(), json::Value::Kind::Null);
}

// A list of records (a drawing's shapes) shows the fields of one item under its own row.
TEST_F(Reference, ListsOfRecordsShowTheFieldsOfAnItem) {
    const std::vector<std::string> l = lines(out({"blocks", "draw"}));
    ASSERT_GT(l.size(), 3u);
    EXPECT_TRUE(l[2].starts_with("  shapes (items) *  ")) << l[2];
    std::string items;
    size_t i = 3;
    // An item row is indented by four spaces and its first cell runs to the next two spaces in a
    // row. Single spaces stay in the cell, so "font (role)" and "shape *" keep their alias and
    // their mark for required.
    for (; i < l.size() && l[i].starts_with("    "); ++i) items += l[i].substr(4, l[i].find("  ", 4) - 4) + ",";
    EXPECT_EQ(items, "shape *,points,x,y,w,h,r,radius,d,text,size,font (role),icon (name),stroke,fill,dash,align,");
    ASSERT_LT(i, l.size());
    // The item rows must end where the next field of the drawing itself begins, back at two
    // spaces.
    EXPECT_TRUE(l[i].starts_with("  view ")) << l[i];
    // The item rows keep the table's columns.
    const size_t typeAt = l[2].find("list");
    EXPECT_EQ(l[4].find("list"), typeAt) << l[4];

    const json::Value shapes = outJSON({"blocks", "draw"}).At("fields").At(0);
    // As many as the names joined above, so the text and the JSON show the same fields of a shape.
    ASSERT_EQ(shapes.At("items").Size(), 17u);
    EXPECT_EQ(shapes.At("items").At(0).At("name").AsString(), "shape");
    EXPECT_TRUE(shapes.At("items").At(0).At("required").AsBool());
    // A field that is no list of records has no items.
    EXPECT_EQ(outJSON({"blocks", "draw"}).At("fields").At(1).Find("items"), nullptr);
}

// Every kind's list of item records shows an item's fields under it, items that may be bare
// words (a timeline's steps, an order's lines, chart points) as much as mappings, and items
// inside items (a checklist's sections) further in: held against the kinds' field tables.
TEST_F(Reference, EveryListOfItemRecordsShowsTheFieldsOfAnItem) {
    // The rows under a field's row, two spaces further in, as the names in their first cells.
    const auto under = [](const std::vector<std::string>& l, size_t at) {
        // Measured from the field's own row, so the same lambda works at any depth: a field at 2
        // has its items at 4, and an item's own list has its items at 6.
        const size_t indent = l[at].find_first_not_of(' ') + 2;
        std::vector<std::string> names;
        // Stops at the first row less far in, or at the blank line after the table. An empty line
        // and a row of spaces both give npos, which passes the comparison: the check for empty
        // stops at the first, and the next line skips the second.
        for (size_t i = at + 1; i < l.size() && l[i].find_first_not_of(' ') >= indent && !l[i].empty(); ++i) {
            // Rows further in belong to a list inside an item. They are passed over and don't end
            // the search, so the item fields after them are still found.
            if (l[i].find_first_not_of(' ') != indent) continue;
            // First the whole cell, then its first word: "name (text) *" becomes "name", the form
            // in which the field tables hold it.
            std::string cell = l[i].substr(indent, l[i].find("  ", indent) - indent);
            names.push_back(cell.substr(0, cell.find(' ')));
        }
        return names;
    };
    int lists = 0;
    for (const blocks::Kind* k : blocks::Kinds()) {
        const std::vector<std::string> l = lines(out({"blocks", k->Name}));
        for (const blocks::Field& f : k->fieldTable().fields) {
            // Only a list has an element type to look at here. Null stands for any other field,
            // and the test below skips it together with lists whose elements have no table of
            // fields.
            const blocks::TypeDesc* e = f.typ->kind == blocks::ValueKind::List ? f.typ->elem : nullptr;
            if (e == nullptr || e->table == nullptr ||
                (e->kind != blocks::ValueKind::Record && e->kind != blocks::ValueKind::Own))
                continue;
            ++lists;
            std::vector<std::string> want;
            for (const blocks::Field& item : e->table()->fields) want.push_back(item.name);
            // The two spaces keep out item rows, which are further in, and the space after the
            // name keeps out a longer name with the same beginning.
            const auto row = std::find_if(l.begin(), l.end(), [&](const std::string& r) { return r.starts_with("  " + f.name + " "); });
            ASSERT_NE(row, l.end()) << k->Name << "." << f.name;
            EXPECT_EQ(under(l, size_t(row - l.begin())), want) << k->Name << "." << f.name;
        }
    }
    // Without a lower limit the test would still pass if the filter above matched no field at all
    // and nothing was compared.
    EXPECT_GE(lists, 8);
    // The two, word for word, and a checklist's sections with their items further in.
    const std::vector<std::string> tl = lines(out({"blocks", "timeline"}));
    EXPECT_TRUE(tl[2].starts_with("  items *  ")) << tl[2];
    EXPECT_EQ(under(tl, 2), (std::vector<std::string>{"title", "text", "note", "time"}));
    EXPECT_NE(tl[6].find("For marker: time, the time on the left."), std::string::npos) << tl[6];
    const std::vector<std::string> li = lines(out({"blocks", "line-items"}));
    EXPECT_EQ(under(li, 2), (std::vector<std::string>{"name", "meta", "variant", "badge", "chips", "qty", "price"}));
    EXPECT_TRUE(li[3].starts_with("    name (text) *  ")) << li[3];
    const std::vector<std::string> cl = lines(out({"blocks", "checklist"}));
    const auto sections = std::find_if(cl.begin(), cl.end(), [](const std::string& r) { return r.starts_with("  sections "); });
    ASSERT_NE(sections, cl.end());
    EXPECT_EQ(under(cl, size_t(sections - cl.begin())), (std::vector<std::string>{"title", "items"}));
    // Two rows below sections is its field items, after title. Starting there, under() looks one
    // level further in and finds the fields of a single checklist entry.
    EXPECT_EQ(under(cl, size_t(sections - cl.begin()) + 2),
              (std::vector<std::string>{"text", "icon", "qty", "note", "done", "priority"}));
    // And in JSON.
    const json::Value items = outJSON({"blocks", "timeline"}).At("fields").At(0);
    ASSERT_EQ(items.At("items").Size(), 4u);
    EXPECT_EQ(items.At("items").At(3).At("name").AsString(), "time");
    // The same path in JSON: the second field is sections, the second field of a section is items,
    // and that one has its six fields.
    EXPECT_EQ(outJSON({"blocks", "checklist"}).At("fields").At(1).At("items").At(1).At("items").Size(), 6u);
}

// The currencies written first are all named, with no stray escape.
TEST_F(Reference, LineItemsNameEveryCurrencyWrittenFirst) {
    const std::string text = out({"blocks", "line-items"});
    EXPECT_NE(text.find("$, £, ¥, ₹, A$, C$ and US$ print first ($1,234.56); others after (1.234,56 €)."),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find('\\'), std::string::npos) << text;
    // Holds the sentence in the view against the code that prints amounts. With "A$", 1234.56 must
    // become "A$1,234.56"; a currency that the sentence names but money() writes last would fail
    // here.
    for (const char* c : {"¥", "₹", "A$", "C$", "US$"})
        EXPECT_EQ(blocks::money(1234.56, c), std::string(c) + "1,234.56") << "named but not written first: " << c;
}

TEST_F(Reference, BlockWordsThatNameNothing) {
    // Gives the suggestions a user block to find: without it the near misses of x-card would have
    // nothing to suggest.
    home.global("blocks/card.yaml", "version: 1\nkind: template\nname: card\nblocks: []\n");
    struct Case {
        Words words;
        std::string err;
    };
    // A near miss gets a suggestion, a word like nothing else doesn't. For an x- word without a
    // suggestion, the message tells how to list or start one instead. The name in quotes is
    // escaped, as in x-\"q\", but the command after it repeats the word as typed.
    const Case cases[] = {
        {{"blocks", "metrc"}, "scrivlet: no block \"metrc\"; did you mean metric?\n"},
        {{"blocks", "x-crd"},
         "scrivlet: no x- block \"x-crd\" in the project or global blocks/ folder; did you mean x-card?\n"},
        {{"blocks", "nothing-like-it"}, "scrivlet: no block \"nothing-like-it\"\n"},
        {{"blocks", "x-card2"},
         "scrivlet: no x- block \"x-card2\" in the project or global blocks/ folder; did you mean x-card?\n"},
        {{"blocks", "x-nope-at-all"},
         "scrivlet: no x- block \"x-nope-at-all\" in the project or global blocks/ folder (scrivlet blocks lists "
         "yours; scrivlet templates new x-nope-at-all starts one)\n"},
        {{"blocks", "x-\"q\""},
         "scrivlet: no x- block \"x-\\\"q\\\"\" in the project or global blocks/ folder (scrivlet blocks lists "
         "yours; scrivlet templates new x-\"q\" starts one)\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.words, 1), c.err) << c.words[1];
    // A word that isn't an x- name is matched against the kinds and the user's blocks.
    EXPECT_EQ(failure({"blocks", "xcard"}, 1), "scrivlet: no block \"xcard\"; did you mean x-card?\n");
    // Later words are ignored.
    EXPECT_TRUE(out({"blocks", "text", "chart"}).starts_with("text: "));
}

TEST_F(Reference, AnXBlockIsShownAsATemplateUsedAsABlock) {
    home.global("blocks/card.yaml",
                "version: 1\nkind: template\nname: card\ndescription: A card.\n"
                "params:\n  label: {type: string, required: true, desc: What it says.}\n"
                "examples:\n  hello: {label: Hello}\n  bye: {label: Bye}\n"
                "blocks:\n  - type: text\n    text: \"{{label}}\"\n");
    home.global("blocks/broken.yaml", "version: 1\nkind: template\nname: broken\nblocks: [\n");
    // The examples come in the file's order, hello before bye, not sorted by name. The order
    // matters to the user, since the heading says that the first one is what gets inserted.
    const std::string want =
        "x-card: A card.\n"
        "from: ~/.config/scrivlet/blocks/card.yaml (global)\n"
        "\nusage: - {type: x-card, key: value, ...} in a document's blocks\n"
        "\nparams:\n"
        "  label *  string    What it says.\n"
        "\nexamples (the studio's palette inserts the first):\n"
        "  hello: {label: Hello}\n"
        "  bye: {label: Bye}\n";
    EXPECT_EQ(out({"blocks", "x-card"}), want);
    // The two commands must give the same text for an x- name, so a change to one view has to
    // reach both.
    EXPECT_EQ(out({"templates", "show", "x-card"}), want);

    const json::Value v = outJSON({"templates", "show", "x-card"});
    EXPECT_EQ(v.At("kind").AsString(), "x-block");
    // The name carries the prefix that a document uses, the template field the bare name written
    // in the file.
    EXPECT_EQ(v.At("name").AsString(), "x-card");
    EXPECT_EQ(v.At("template").AsString(), "card");
    EXPECT_TRUE(v.At("preset").IsNull());
    EXPECT_EQ(v.At("source").AsString(), "global");

    // Code 2 and not 1: the block was found but its file can't be read. Code 1 is for a word that
    // names nothing.
    EXPECT_EQ(failure({"blocks", "x-broken"}, 2),
              "scrivlet: ~/.config/scrivlet/blocks/broken.yaml: invalid\n"
              "  ~/.config/scrivlet/blocks/broken.yaml: not valid YAML or JSON: did not find expected node "
              "content [line 5]\n");
}

// --- templates --------------------------------------------------------------------------

TEST_F(Reference, TemplatesAreListedWithOriginsAndFirstSentences) {
    const std::string listed = out({"templates"});
    // The bare word, list and ls are one command, and further words after it change nothing.
    EXPECT_EQ(out({"templates", "list"}), listed);
    EXPECT_EQ(out({"templates", "ls", "more", "words"}), listed);
    const std::vector<std::string> names = scrivtmpl::Names();
    const std::vector<std::string> l = lines(listed);
    // One line for each template, then a blank line and the hint. The loop below relies on this to
    // index both lists together.
    ASSERT_EQ(l.size(), names.size() + 2);
    for (size_t i = 0; i < names.size(); ++i) {
        // packing_slip is the widest name: 12 code points and two spaces.
        EXPECT_EQ(l[i].substr(0, 24), names[i] + std::string(14 - names[i].size(), ' ') + "built-in  ") << l[i];
        EXPECT_FALSE(l[i].ends_with(".")) << l[i];
    }
    EXPECT_NE(listed.find("\ntodo          built-in  list with kind=todo\n"), std::string::npos) << listed;
    EXPECT_TRUE(listed.ends_with("\n\nscrivlet templates show NAME lists its params, examples and file; scrivlet "
                                 "blocks lists your x- blocks.\n"));

    const json::Value v = outJSON({"templates"});
    ASSERT_EQ(v.Size(), names.size());
    for (const json::Value& t : v.Items()) {
        const std::string name = t.At("name").AsString();
        EXPECT_EQ(t.At("source").AsString(), "built-in");
        EXPECT_EQ(t.At("file").AsString(), "");
        EXPECT_EQ(t.At("hides").Size(), 0u);
        // These two have no file of their own: they are the template list with one param set
        // beforehand. So template names list, and preset holds kind with the listed name as its
        // value.
        if (name == "todo" || name == "shopping") {
            EXPECT_EQ(t.At("template").AsString(), "list");
            EXPECT_EQ(json::Write(t.At("preset")), json::Write(json::Object({{"kind", name}})));
        } else {
            EXPECT_EQ(t.At("template").AsString(), name);
            EXPECT_TRUE(t.At("preset").IsNull()) << name;
            EXPECT_EQ(t.At("description").AsString(), scrivtmpl::Builtin(name)->Description);
        }
    }
}

TEST_F(Reference, UserTemplatesSayWhichFileWinsAndWhatItHides) {
    // There is a built-in note as well, so this name exists in three layers and the project's file
    // has two others to hide.
    home.project("templates/note.yaml",
                 "version: 1\nkind: template\nname: note\ndescription: The project's note.\nblocks: []\n");
    home.global("templates/note.yaml",
                "version: 1\nkind: template\nname: note\ndescription: The global note.\nblocks: []\n");
    // The ending .yml counts as well as .yaml. The description has two sentences, of which the
    // listing may show only the first.
    home.global("templates/card.yml", "version: 1\nkind: template\nname: card\ndescription: Mine. Only.\nblocks: []\n");
    // This file is good YAML but names a type that doesn't exist, so it is broken at a later stage
    // than one that can't be parsed. It must be listed as broken all the same.
    home.global("templates/bad.yaml", "version: 1\nkind: template\nname: bad\nparams: {x: {type: strin}}\nblocks: []\n");

    const std::string listed = out({"templates"});
    const std::vector<std::string> l = lines(listed);
    // Finds a row by its name and the space after it. No match gives an empty string, so a missing
    // row fails the comparison with a readable message.
    const auto row = [&](const std::string& name) {
        for (const std::string& s : l)
            if (s.starts_with(name + " ")) return s;
        return std::string();
    };
    // The longest origin sets the column's width, so "global" in the next rows is padded to the
    // width of "project, hides global and built-in".
    EXPECT_EQ(row("note"), "note          project, hides global and built-in  The project's note");
    EXPECT_EQ(row("card"), "card          global                              Mine");
    EXPECT_TRUE(row("bad").starts_with("bad           global                              broken: ")) << row("bad");

    const std::string shown = out({"templates", "show", "note"});
    EXPECT_TRUE(shown.starts_with("note: The project's note.\n"
                                  "from: ~/work/.scrivlet/templates/note.yaml (project, hides global and built-in)\n"
                                  "\nusage: scrivlet note [key=value] [--flags]\n\nparams:\n"))
        << shown;
    const json::Value v = outJSON({"templates", "show", "note"});
    EXPECT_EQ(v.At("file").AsString(), "~/work/.scrivlet/templates/note.yaml");
    // The nearest layer comes first. The built-in one has no file key, since there is no path that
    // a user could open.
    EXPECT_EQ(json::Write(v.At("hides")),
              json::Write(json::Array(std::vector<json::Value>{
                  json::Object({{"source", "global"}, {"file", "~/.config/scrivlet/templates/note.yaml"}}),
                  json::Object({{"source", "built-in"}})})));
    // The order of an origin's keys is fixed, whatever the dictionary around it does.
    EXPECT_NE(cap.out.find("\"source\": \"global\",\n      \"file\": "), std::string::npos) << cap.out;
    EXPECT_TRUE(v.At("params").IsNull());
    EXPECT_TRUE(v.At("examples").IsNull());

    const json::Value all = outJSON({"templates"});
    for (const json::Value& t : all.Items()) {
        if (t.At("name").AsString() != "bad") continue;
        // A template that can't be loaded has no template key, only its error, so a reader must
        // look for the error before using the other fields.
        EXPECT_EQ(t.Find("template"), nullptr);
        EXPECT_NE(t.At("error").AsString().find("strin"), std::string::npos) << json::Write(t);
    }

    const std::string err = failure({"templates", "show", "bad"}, 2);
    EXPECT_TRUE(err.starts_with("scrivlet: ~/.config/scrivlet/templates/bad.yaml: invalid\n  ")) << err;
}

TEST_F(Reference, AParameterTableShowsTypesRangesAndDefaults) {
    // Each param tries one form of a cell: an enum, a full range, a lower bound alone, very small
    // and large bounds, a null default, a list and a mapping. The last has its keys out of order
    // on purpose, b before a.
    home.global("templates/card.yaml",
                "version: 1\nkind: template\nname: card\ndescription: Cards.\npositional: title\n"
                "params:\n"
                "  title: {type: text, required: true, desc: The big line.}\n"
                "  mood: {type: string, enum: [calm, loud], default: calm}\n"
                "  width: {type: integer, min: 1, max: 576, default: 3}\n"
                "  big: {type: number, min: 1000000, default: 0.25}\n"
                "  tiny: {type: number, min: 0.00001, max: 1e6}\n"
                "  none: {type: string, default: null}\n"
                "  tags: {type: list, default: [a, 1.5, true]}\n"
                "  extra: {type: any, default: {b: 2, a: x}}\n"
                "blocks: []\n");
    // Allowed words replace the type. A range is printed only with both ends, so big shows plain
    // "number" despite its min, while 0.00001 and 1e6 become "1e-05-1e+06". A null default prints
    // like none, and the mapping comes out sorted as "map[a:x b:2]". Rows without a description
    // still end in padding.
    EXPECT_EQ(out({"templates", "show", "card"}),
              "card: Cards.\n"
              "from: ~/.config/scrivlet/templates/card.yaml (global)\n"
              "\nusage: scrivlet card TITLE... [key=value] [--flags]\n"
              "\nparams:\n"
              "  title *  text                                The big line.\n"
              "  mood     calm|loud           = calm          \n"
              "  width    integer 1-576       = 3             \n"
              "  big      number              = 0.25          \n"
              "  tiny     number 1e-05-1e+06                  \n"
              "  none     string                              \n"
              "  tags     list                = [a 1.5 true]  \n"
              "  extra    any                 = map[a:x b:2]  \n");
}

TEST_F(Reference, AParameterTableAsJSON) {
    home.global("templates/card.yaml",
                "version: 1\nkind: template\nname: card\ndescription: Cards.\n"
                "params:\n"
                "  mood: {type: string, enum: [calm, loud], flags: true, default: calm}\n"
                "  width: {type: integer, min: 1, default: 3}\n"
                "  none: {type: string, default: null}\n"
                "examples:\n  one: {mood: loud}\n"
                "blocks: []\n");
    const json::Value v = outJSON({"templates", "show", "card"});
    const json::Value& p = v.At("params");
    ASSERT_EQ(p.Size(), 3u);
    EXPECT_EQ(json::Write(p.At(0)), json::Write(json::Object({{"name", "mood"},
                                                              {"type", "string"},
                                                              {"required", false},
                                                              {"flags", true},
                                                              {"enum", json::Array(Words{"calm", "loud"})},
                                                              {"default", "calm"},
                                                              {"description", ""}})));
    // Bounds are read as floating point even for an integer param, while its default stays an
    // integer.
    EXPECT_EQ(p.At(1).At("min").AsFloat(), 1.0);
    // A bound that isn't set has no key, whereas a missing enum and a null default read as null
    // below. A program that reads this must handle both forms.
    EXPECT_EQ(p.At(1).Find("max"), nullptr);
    EXPECT_EQ(p.At(1).At("default").AsInt(), 3);
    EXPECT_TRUE(p.At(2).At("default").IsNull());
    EXPECT_TRUE(p.At(2).At("enum").IsNull());
    // Only the examples' names are given here; their data appears in the text view.
    EXPECT_EQ(json::Write(v.At("examples")), json::Write(json::Array(Words{"one"})));
    EXPECT_EQ(v.At("positional").AsString(), "");
    EXPECT_EQ(v.At("kind").AsString(), "template");
}

// JSON has no infinity: an infinite bound is shown as the text the table prints.
TEST_F(Reference, InfiniteBoundsAreShownAsText) {
    home.global("templates/far.yaml",
                "version: 1\nkind: template\nname: far\ndescription: Far.\n"
                "params:\n"
                "  any: {type: number, min: -inf, max: inf}\n"
                "  never: {type: integer, min: Infinity}\n"
                "blocks: []\n");
    const json::Value v = outJSON({"templates", "show", "far"});
    const json::Value& p = v.At("params");
    ASSERT_EQ(p.Size(), 2u);
    // The file's spellings differ, inf and Infinity, but both become the one form with a sign. A
    // reader of min and max must therefore expect a string as well as a number.
    EXPECT_EQ(p.At(0).At("min").AsString(), "-Inf");
    EXPECT_EQ(p.At(0).At("max").AsString(), "+Inf");
    EXPECT_EQ(p.At(1).At("min").AsString(), "+Inf");
    EXPECT_EQ(p.At(1).Find("max"), nullptr);
    // The range joins the two ends with a hyphen, so infinite bounds give "-Inf-+Inf".
    EXPECT_NE(out({"templates", "show", "far"}).find("  any    number -Inf-+Inf"), std::string::npos);
}

TEST_F(Reference, BuiltInTemplatesAreShownUnderTheirOwnNames) {
    // Typed with a hyphen, the template is found and shown under its real name with the
    // underscore, also in the usage line and the preview command.
    const std::string slip = out({"templates", "show", "packing-slip"});
    EXPECT_TRUE(slip.starts_with("packing_slip: ")) << slip;
    // A built-in template has no file to point to, so the line is left out; in JSON the file is an
    // empty string.
    EXPECT_EQ(slip.find("\nfrom: "), std::string::npos);
    EXPECT_NE(slip.find("\nusage: scrivlet packing_slip [key=value] [--flags]\n"), std::string::npos);
    EXPECT_NE(slip.find("\nexamples (scrivlet preview packing_slip --example NAME):\n"), std::string::npos);
    EXPECT_NE(slip.find("  order_number *  string"), std::string::npos) << slip;
    EXPECT_NE(slip.find("e.g. 1048213; printed as #1048213.\n"), std::string::npos) << slip;

    const std::string todo = out({"templates", "show", "todo"});
    // The view of a preset takes the description from list and says on the next line which param
    // it sets. The usage line keeps the name that was asked for.
    EXPECT_TRUE(todo.starts_with("todo: " + scrivtmpl::Builtin("list")->Description + "\n(list with kind=todo)\n"
                                 "\nusage: scrivlet todo ITEMS... [key=value] [--flags]\n"))
        << todo;

    const json::Value v = outJSON({"templates", "show", "note"});
    EXPECT_EQ(v.At("file").AsString(), "");
    EXPECT_EQ(v.At("hides").Size(), 0u);
    EXPECT_EQ(v.At("source").AsString(), "built-in");
    EXPECT_EQ(v.At("positional").AsString(), "text");
}

TEST_F(Reference, ExamplesInFlowStyleReadBackAsTheirData) {
    // PyYAML reads each built-in template file and each flow-style line of its view; the
    // line must hold the example's data as the file does.
    std::string cases;
    for (const auto& [name, t] : scrivtmpl::All()) {
        const std::string file = home.t.put("src/" + name + ".yaml", std::string(*scrivtmpl::BuiltinSource(name)));
        const std::string text = out({"templates", "show", name});
        const size_t at = text.find("\nexamples (");
        // A template without examples must not print the heading, and there is nothing to hand to
        // the script for it.
        if (t->Examples.empty()) {
            EXPECT_EQ(at, std::string::npos) << name;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << name;
        // The match starts with a newline itself, so the search for the heading's end begins one
        // character later. What remains is the list of examples, and since the script takes each
        // line of it as an example, this has to stay the last part of the view.
        const std::string shown = home.t.put("src/" + name + ".shown", text.substr(text.find('\n', at + 1) + 1));
        cases += file + "\t" + shown + "\n";
    }
    const std::string list = home.t.put("cases.tsv", cases);
    // A row is two spaces, the name, a colon and a space, then the data, so the data starts at the
    // name's length plus 4: for "hello" at 9. The row count is checked first because zip stops at
    // the shorter list, and pairing by position also requires the file's order.
    const support::Ran r = support::python(
        "import sys, yaml\nn = 0\n"
        "class Loader(yaml.SafeLoader): pass\n"
        "# The template files' own tags (!join) hold plain YAML beneath.\n"
        "Loader.add_multi_constructor('!', lambda l, suffix, node: l.construct_sequence(node)\n"
        "    if isinstance(node, yaml.SequenceNode) else l.construct_scalar(node))\n"
        "for line in open(sys.argv[1]):\n"
        "    src, shown = line.rstrip('\\n').split('\\t')\n"
        "    ex = yaml.load(open(src), Loader)['examples']\n"
        "    rows = [l for l in open(shown).read().split('\\n') if l]\n"
        "    assert len(rows) == len(ex), src\n"
        "    for row, (name, data) in zip(rows, ex.items()):\n"
        "        assert row.startswith('  ' + name + ': '), row\n"
        "        got = yaml.safe_load(row[len(name) + 4:])\n"
        "        assert got == data, (src, name, got, data)\n"
        "        n += 1\n"
        "print(n)\n",
        {list});
    ASSERT_EQ(r.status, 0);
    size_t examples = 0;
    // Counted from the loaded templates and compared with the number of rows the script checked,
    // so a template that never reached the script shows up as a difference.
    for (const auto& [name, t] : scrivtmpl::All()) examples += t->Examples.size();
    EXPECT_EQ(r.out, std::to_string(examples) + "\n");
    // A lower limit, so that two equal counts of nothing can't pass.
    EXPECT_GT(examples, 13u);
}

TEST_F(Reference, TemplateWordsThatNameNothing) {
    struct Case {
        Words words;
        std::string err;
    };
    // A misspelt command gets its suggestion even when a name follows it. Commands that take one
    // name reject none as well as two. The template suggestion allows for a space in place of the
    // underscore. All of these end with code 1.
    const Case cases[] = {
        {{"templates", "shw"}, "scrivlet: scrivlet templates [list|show|eject|new|diff|reset] NAME; did you mean show?\n"},
        {{"templates", "shwo", "note"},
         "scrivlet: scrivlet templates [list|show|eject|new|diff|reset] NAME; did you mean show?\n"},
        {{"templates", "nothing"}, "scrivlet: scrivlet templates [list|show|eject|new|diff|reset] NAME\n"},
        {{"templates", "show"}, "scrivlet: scrivlet templates show NAME\n"},
        {{"templates", "eject"}, "scrivlet: scrivlet templates eject NAME\n"},
        {{"templates", "reset", "a", "b"}, "scrivlet: scrivlet templates reset NAME\n"},
        {{"templates", "show", "nots"}, "scrivlet: no template \"nots\"; did you mean note?\n"},
        {{"templates", "show", "packing slip"}, "scrivlet: no template \"packing slip\"; did you mean packing_slip?\n"},
        {{"templates", "show", "zzzzzzzz"}, "scrivlet: no template \"zzzzzzzz\"\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.words, 1), c.err) << c.words.back();
}

// These call the text functions directly, so they need no home folder and no run of the program.
TEST(ReferenceText, FirstLinesAndValuePairs) {
    struct Case {
        std::string in, want;
    };
    // The text is cut before the first full stop that a space follows; without one, a single full
    // stop at the end is dropped. So "e.g. an example" gives "e.g", because abbreviations aren't
    // recognised, and "two.." keeps one of its two. A newline doesn't end a sentence.
    const Case first[] = {
        {"Two sentences. The second.", "Two sentences"},
        {"One sentence.", "One sentence"},
        {"No full stop", "No full stop"},
        {"e.g. an example. More.", "e.g"},
        {"Ends with two..", "Ends with two."},
        {"Line one\nline two. Then", "Line one\nline two"},
        {"", ""},
    };
    for (const Case& c : first) EXPECT_EQ(cli::firstLine(c.in), c.want) << c.in;
    EXPECT_EQ(cli::kvs({{"kind", "todo"}, {"a", "b"}}), "a=b kind=todo");
    // Sorted as whole texts: "-" comes before "=".
    EXPECT_EQ(cli::kvs({{"a", "1"}, {"a-b", "2"}}), "a-b=2 a=1");
    EXPECT_EQ(cli::kvs({}), "");
}

TEST(ReferenceText, FlowStyleOnOneLine) {
    // Comments go, and block lists and mappings become brackets and braces on one line with a
    // newline at the end. A value already in flow style stays as it is.
    EXPECT_EQ(cli::flow("# a comment\ntitle: Hello # there\nitems:\n  - a\n  - {b: c}\n"),
              "{title: Hello, items: [a, {b: c}]}\n");
    EXPECT_EQ(cli::flow("x: [1,\n"), "");  // a parse error leaves nothing
    EXPECT_EQ(cli::flow("plain"), "plain\n");
}

}  // namespace

namespace {

// --- schema -----------------------------------------------------------------------------

TEST_F(Reference, TheSchemaOfOneKindIsItsEntryInTheWholeSchema) {
    // Read with out() and not outJSON(), as the bytes themselves are compared: the schema is JSON
    // already, so --json must change nothing, and the command must add nothing to what the library
    // returns.
    const std::string whole = out({"schema"});
    EXPECT_EQ(out({"--json", "schema"}), whole);
    EXPECT_EQ(whole, blocks::SchemaJSON());
    home.t.put("schema.json", whole);
    std::string names;
    for (const blocks::Kind* k : blocks::Kinds()) {
        // One file for each kind, named after it, so the script can find it from the names alone.
        home.t.put("kinds/" + k->Name + ".json", out({"schema", k->Name}));
        names += k->Name + "\n";
    }
    // The alias must lead to the entry stored under metric, since it is compared with that one
    // below.
    home.t.put("kpi.json", out({"schema", "kpi"}));
    home.t.put("names.txt", names);
    // Python's json reads each one on its own and compares it with the whole schema's entry.
    const support::Ran r = support::python(
        "import json, sys, os\nd = sys.argv[1]\n"
        "whole = json.load(open(os.path.join(d, 'schema.json')))\n"
        "names = open(os.path.join(d, 'names.txt')).read().split()\n"
        "for n in names:\n"
        "    assert json.load(open(os.path.join(d, 'kinds', n + '.json'))) == whole['$defs'][n], n\n"
        "assert json.load(open(os.path.join(d, 'kpi.json'))) == whole['$defs']['metric']\n"
        "print(len(names))\n",
        {home.t.root});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "34\n");

    // An x- word is refused like any unknown one, with code 1, and the pointer to the list of
    // blocks follows whether or not there is a suggestion.
    EXPECT_EQ(failure({"schema", "x-card"}, 1), "scrivlet: no block \"x-card\" (scrivlet blocks lists them)\n");
    EXPECT_EQ(failure({"schema", "metrc"}, 1),
              "scrivlet: no block \"metrc\"; did you mean metric? (scrivlet blocks lists them)\n");
    EXPECT_EQ(failure({"schema", "chekclist"}, 1),
              "scrivlet: no block \"chekclist\"; did you mean checklist? (scrivlet blocks lists them)\n");
    EXPECT_EQ(failure({"schema", "nothing-like-it"}, 1),
              "scrivlet: no block \"nothing-like-it\" (scrivlet blocks lists them)\n");
}

TEST_F(Reference, TheSchemaSaysWhenItCannotBeWritten) {
    // Replaces the function that writes standard output with one that throws. It stays in place
    // for both runs below. The error is reported on standard error, which doesn't go through this
    // function, and ends the command with code 4.
    cli::proc().writeOut = [](std::string_view) { throw sys::Error("write", "stdout", 28, "no space left on device"); };
    EXPECT_EQ(run({"schema"}), 4);
    EXPECT_EQ(cap.err, "scrivlet: write stdout: no space left on device\n");
    // A listing cut short is an output failure as much.
    EXPECT_EQ(run({"blocks"}), 4);
    EXPECT_EQ(cap.err, "scrivlet: write stdout: no space left on device\n");
}

}  // namespace
