// Decoding whole documents: every problem as its exact text, and what a clean document holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "blocks/document.h"
#include "problems.h"
#include "blocks/records.h"

namespace blocks {
namespace {

// The problems of a document, one to a line; empty when it decodes.
struct Case {
    // Printed when a row fails, as the documents themselves run over several lines.
    const char* name;
    const char* doc;
    // Several problems are joined by a newline in the order they are reported, with none after the
    // last.
    const char* want;
};

TEST(Decode, Problems) {
    // Some rows fix rules that are easy to break. A skipped null still uses up its index, so the
    // block after it is blocks[2]. A wrong value under an alias is reported under the field's main
    // name, but a second spelling of a set field under the spelling used. A block with a field
    // problem gets no further check, so the surplus cell beside the unknown "sizes" goes
    // unmentioned.
    const Case cases[] = {
        {"empty", "", "the document is empty (start with version: 1 and blocks:)"},
        {"comments only", "# nothing here\n", "the document is empty (start with version: 1 and blocks:)"},
        {"null", "~\n", "the document is empty (start with version: 1 and blocks:)"},
        {"plain word", "hello\n",
         "expected a document (an object with blocks:), got plain text (pass plain text to `scrivlet text`) [line 1]"},
        {"no blocks", "version: 1\n", "blocks: required [line 1]"},
        {"empty blocks", "version: 1\nblocks:\n", ""},
        {"newer version only", "version: 2\nbogus: 1\nblocks: [{type: nope}]\n",
         "version: version 2 needs a newer scrivlet (this one reads version 1)"},
        {"version 0", "version: 0\nblocks: []\n", ""},
        {"version -1", "version: -1\nblocks: []\n", ""},
        {"paper 60", "version: 1\n\npaper: 60\nblocks: []\n", "paper: 60 mm paper isn't supported (use 80 or 58) [line 3]"},
        {"paper 58", "paper: 58\nblocks: []\n", ""},
        {"paper 80", "paper: 80\nblocks: []\n", ""},
        {"paper last", "paper: 60\nblocks: [{type: nope}]\n",
         "blocks[0].type: unknown block type \"nope\" (run `scrivlet blocks` for the list) [line 2]\n"
         "paper: 60 mm paper isn't supported (use 80 or 58) [line 1]"},
        {"paper at its line", "version: 1\ntitle: Day\nblocks: []\npaper: 76\n",
         "paper: 76 mm paper isn't supported (use 80 or 58) [line 4]"},
        {"document key", "blocks: []\ntitel: Hi\n", "titel: unknown field (did you mean title?) [line 2]"},
        {"schema key", "$schema: urn:scrivlet:schema:v1:document\nblocks: []\n", ""},
        {"style word", "style: fancy\nblocks: []\n",
         "style: \"fancy\" is not allowed (one of modern, handwritten) [line 1]"},
        {"dir word", "dir: rlt\nblocks: []\n",
         "dir: \"rlt\" is not allowed (one of auto, rtl, ltr; did you mean rtl?) [line 1]"},
        {"labels need text", "labels: {a: [x]}\nblocks: []\n", "labels.a: expected text, got a list [line 1]"},
        {"tune an object", "tune: loud\nblocks: []\n", "tune: expected an object, got \"loud\" [line 1]"},
        {"no type", "blocks:\n  - {title: Hi}\n",
         "blocks[0].type: required (every block needs a type, e.g. type: heading) [line 2]"},
        {"nested list", "blocks:\n  - [a, b]\n",
         "blocks[0]: expected a block, got a list (write a block as {type: text, text: ...} or a plain string) [line 2]"},
        {"misspelt type", "blocks:\n  - type: heding\n    text: x\n",
         "blocks[0].type: unknown block type \"heding\" (did you mean heading?) [line 2]"},
        {"far type", "blocks:\n  - type: zzzzzzzzz\n",
         "blocks[0].type: unknown block type \"zzzzzzzzz\" (run `scrivlet blocks` for the list) [line 2]"},
        {"x- alone", "blocks:\n  - type: x-\n",
         "blocks[0].type: unknown block type \"x-\" (did you mean kv?) [line 2]"},
        {"missing x- block", "blocks:\n  - {type: x-card, title: Hi}\n",
         "blocks[0].type: no composite block \"x-card\" (x- blocks live in blocks/card.yaml in .scrivlet/ or the "
         "global config folder) [line 2]"},
        {"unknown field", "blocks:\n  - type: text\n    txt: Hi\n",
         "blocks[0].txt: unknown field (did you mean text?) [line 3]\nblocks[0].text: required [line 2]"},
        {"fields here", "blocks:\n  - type: kv\n    rows: {a: b}\n    zzzz: 1\n",
         "blocks[0].zzzz: unknown field (fields here: align, face, id, if, leader, mono, rows, size, space, upper) "
         "[line 4]"},
        {"alias set twice", "blocks:\n  - type: line-items\n    items:\n      - {name: Pen, text: Pen}\n",
         "blocks[0].items[0].text: set twice [line 4]"},
        {"alias path is the name", "blocks:\n  - type: line-items\n    items:\n      - {text: [Pen]}\n",
         "blocks[0].items[0].name: expected text, got a list [line 4]"},
        {"key set twice", "blocks:\n  - type: spacer\n    size: l\n    height: s\n",
         "blocks[0].height: set twice [line 4]"},
        {"weight", "blocks:\n  - type: text\n    text: Hi\n    weight: heavy\n",
         "blocks[0].weight: \"heavy\" is not allowed (one of regular, medium, semibold, bold, black, italic) [line 4]"},
        {"kicker style", "blocks:\n  - {type: kicker, text: Hi, style: banner}\n",
         "blocks[0].style: \"banner\" is not allowed (one of mark, bar, rules, plain) [line 2]"},
        {"size lg", "blocks:\n  - {type: text, text: Hi, size: lg}\n",
         "blocks[0].size: \"lg\" isn't a size (use xs, s, m, lead, l, xl, xxl or a number of dots; did you mean l?) "
         "[line 2]"},
        {"size XL", "blocks:\n  - {type: text, text: Hi, size: XL}\n",
         "blocks[0].size: \"XL\" isn't a size (use xs, s, m, lead, l, xl, xxl or a number of dots; did you mean xl?) "
         "[line 2]"},
        {"size -5", "blocks:\n  - {type: text, text: Hi, size: -5}\n",
         "blocks[0].size: \"-5\" isn't a size (use xs, s, m, lead, l, xl, xxl or a number of dots; did you mean xs?) "
         "[line 2]"},
        {"sizes that pass", "blocks:\n  - {type: text, text: a, size: 27}\n  - {type: text, text: b, size: 0}\n"
                            "  - {type: text, text: c, size: '{{size}}'}\n  - {type: text, text: d, size: xxl}\n",
         ""},
        {"space lead", "blocks:\n  - {type: text, text: Hi, space: lead}\n",
         "blocks[0].space: \"lead\" isn't a size (use xs, s, m, l, xl or a number of dots) [line 2]"},
        {"whole 3.5", "blocks:\n  - {type: heading, text: Hi, level: 3.5}\n",
         "blocks[0].level: expected a whole number, got \"3.5\" [line 2]"},
        {"whole nothing", "blocks:\n  - type: heading\n    text: Hi\n    level:\n",
         "blocks[0].level: expected a whole number, got nothing [line 4]"},
        {"bool maybe", "blocks:\n  - {type: text, text: Hi, upper: maybe}\n",
         "blocks[0].upper: expected true or false, got \"maybe\" (use true or false) [line 2]"},
        {"bools that pass", "blocks:\n  - {type: text, text: a, upper: yes}\n  - {type: text, text: b, upper: On}\n"
                            "  - type: text\n    text: c\n    upper:\n",
         ""},
        {"list of texts from an object", "blocks:\n  - type: table\n    columns: [A]\n    rows: [[1]]\n    total: {a: b}\n",
         "blocks[0].total: expected a list, got an object [line 5]"},
        {"record expected", "blocks:\n  - type: checklist\n    sections: [[a]]\n",
         "blocks[0].sections[0]: expected an object, got a list [line 3]"},
        {"list item needs text", "blocks:\n  - type: list\n    items:\n      - {icon: star}\n",
         "blocks[0].items[0].text: required [line 4]"},
        {"heading level", "blocks:\n  - {type: heading, text: Hi, level: 4}\n",
         "blocks[0].level: level 4 doesn't exist (use 1, 2 or 3) [line 2]"},
        {"table check", "blocks:\n  - type: table\n    columns: [Item, Qty, Price]\n    rows:\n"
                        "      - [Coffee, 2, 7.00]\n      - [Bagel, 1, 3.50, extra]\n",
         "blocks[0].rows[1]: has 4 cells but there are 3 columns [line 6]"},
        {"no check after field problems", "blocks:\n  - type: table\n    columns: [Item]\n    rows: [[a, b]]\n    sizes: 3\n",
         "blocks[0].sizes: unknown field (did you mean size?) [line 5]"},
        {"checklist both", "blocks:\n  - {type: checklist, items: [a], sections: [{items: [b]}]}\n",
         "blocks[0].sections: use items or sections, not both (move the loose items into a section) [line 2]"},
        {"checklist neither", "blocks:\n  - {type: checklist}\n", "blocks[0].items: required (or sections) [line 2]"},
        {"rotate angle", "blocks:\n  - {type: rotate, angle: 45, blocks: [Hi]}\n",
         "blocks[0].angle: 45 isn't a supported angle (use 90, 180 or 270) [line 2]"},
        {"row ratio", "blocks:\n  - type: row\n    ratio: [1, 2, 3]\n    cols: [[a], [b]]\n",
         "blocks[0].ratio: has 3 numbers for 2 columns [line 3]"},
        {"row cols", "blocks:\n  - {type: row, cols: hello}\n",
         "blocks[0].cols: expected a list of columns (write cols: [[blocks...], [blocks...]]) [line 2]"},
        {"paths inside a row", "blocks:\n  - type: row\n    cols:\n      - [a]\n      - [{type: text}]\n",
         "blocks[0].cols[1][0].text: required [line 5]"},
        {"paths inside a frame", "blocks:\n  - type: frame\n    blocks:\n      - Hi\n      - {type: fit, text: x, lines: x}\n",
         "blocks[0].blocks[1].lines: expected a whole number, got \"x\" [line 5]"},
        {"chart empty", "blocks:\n  - {type: chart, data: []}\n", "blocks[0].data: needs at least one value [line 2]"},
        {"sparkline of one", "blocks:\n  - {type: sparkline, data: [3]}\n",
         "blocks[0].data: a sparkline needs two or more values [line 2]"},
        {"point not a number", "blocks:\n  - {type: chart, data: [1, x]}\n",
         "blocks[0].data[1]: expected a number, got \"x\" (use a number or {label, value}) [line 2]"},
        {"count as a list", "blocks:\n  - {type: section, text: A, count: [1]}\n",
         "blocks[0].count: expected a count, got a list (use auto, text, or {label, n}) [line 2]"},
        {"stamp as a list", "blocks:\n  - {type: header, meta: [1]}\n",
         "blocks[0].meta: expected true or text, got a list (use true or text) [line 2]"},
        {"kv rows", "blocks:\n  - type: kv\n    rows:\n      - [a, b]\n      - x\n",
         "blocks[0].rows[1]: expected a pair (write [key, value] or key: value) [line 5]"},
        {"skipped item keeps its index", "blocks:\n  - Hi\n  - ~\n  - {type: nope}\n",
         "blocks[2].type: unknown block type \"nope\" (run `scrivlet blocks` for the list) [line 4]"},
        {"yaml error", "blocks:\n  - a\n - b\n",
         "not valid YAML or JSON: did not find expected key [line 3]"},
    };
    // EXPECT and not ASSERT, so one changed wording shows every row it touches in a single run.
    for (const Case& c : cases) EXPECT_EQ(problems(c.doc), c.want) << c.name;
}

// Outside input with numbers that cannot be drawn, or more nesting and items than any
// receipt needs, is refused as a problem, never a crash.
TEST(Decode, HostileDocuments) {
    // 1e999 is beyond the largest double, about 1.8e308, so it has no finite value and is refused
    // as no number.
    EXPECT_EQ(problems("blocks:\n  - {type: text, text: a, lh: 1e999}\n"),
              "blocks[0].lh: expected a number, got \"1e999\" [line 2]");
    // .nan is YAML's own spelling of not-a-number; it is turned down like a word would be.
    EXPECT_EQ(problems("blocks:\n  - {type: text, text: a, lh: .nan}\n"),
              "blocks[0].lh: expected a number, got \".nan\" [line 2]");
    // 1e300 is a finite double without a fraction, yet far above the roughly 9.2e18 a 64-bit
    // integer can hold, so it cannot become a whole number.
    EXPECT_EQ(problems("blocks:\n  - {type: heading, text: a, level: 1e300}\n"),
              "blocks[0].level: expected a whole number, got \"1e300\" [line 2]");
    // .inf is refused inside a list too, and the path carries the index of the point, 1.
    EXPECT_EQ(problems("blocks:\n  - {type: chart, data: [1, .inf]}\n"),
              "blocks[0].data[1]: expected a number, got \".inf\" (use a number or {label, value}) [line 2]");

    // Everything is written in flow style on one line, so the expected line is 2 however deep the
    // frame is.
    std::string deep = "blocks:\n  - ";
    for (int i = 0; i < 70; ++i) deep += "{type: frame, blocks: [";
    deep += "Hi";
    // Closes what the first loop opened; both loops must run equally often or the reader would
    // fail before the depth is looked at.
    for (int i = 0; i < 70; ++i) deep += "]}";
    deep += "\n";
    // The document is one level; the 64th frame is one too many.
    std::string want = "blocks[0]";
    // "blocks[0]" names the first frame and each ".blocks[0]" goes one deeper, so 63 of them lead
    // to the 64th frame.
    for (int i = 0; i < 63; ++i) want += ".blocks[0]";
    // The comparison is exact, so the frames inside the refused one must add no problems of their
    // own.
    EXPECT_EQ(problems(deep), want + ": nested more than 64 deep (flatten the document) [line 2]");

    std::string many = "blocks:\n";
    for (int i = 0; i < 5002; ++i) many += "  - x\n";
    EXPECT_EQ(problems(many), "blocks[5000]: more than 5000 blocks (split the document) [line 5002]");

    // The reader refuses so long a list before it takes the room; one made otherwise (by a
    // template, say) is refused by the decoder.
    std::string rows = "blocks:\n  - type: list\n    items: [";
    // One item above the limit of 10000; the comma after the last one is legal in a flow list and
    // adds no item.
    for (int i = 0; i < 10001; ++i) rows += "a,";
    rows += "]\n";
    // The problem has no path and reads like a syntax error because it comes from the YAML reader,
    // before any block exists.
    EXPECT_EQ(problems(rows), "not valid YAML or JSON: more than 10000 items in one list [line 3]");
    // This time the path of the list is in the problem, which tells the decoder's own limit from
    // the reader's.
    EXPECT_EQ(grownProblems("blocks:\n  - type: list\n    items: [a]\n", "blocks[0].items", 10000),
              "blocks[0].items: more than 10000 items [line 3]");

    // A 70 KB file whose aliases stand for 64 GB of table cells is stopped at the budget.
    std::string bomb = "a: &s " + std::string(65536, 'x') + "\nr: &r [*s";
    // The loop starts at 1 because the first *s is already written, giving 1000 aliases of 65536
    // characters, about 65.5 MB for one row.
    for (int i = 1; i < 1000; ++i) bomb += ", *s";
    bomb += "]\nblocks:\n  - type: table\n    rows: [*r";
    // Again 1000 aliases, now of the whole row: 1000 rows of 1000 cells stand for 65,536,000,000
    // characters, while the file holds the long text only once.
    for (int i = 1; i < 1000; ++i) bomb += ", *r";
    bomb += "]\n";
    // The text is searched and not compared whole, so the test does not depend on what else is
    // said about the helper keys a and r. Only its first 300 characters go into a failure message.
    const std::string got = problems("version: 1\n" + bomb);
    EXPECT_NE(got.find("the document is too large once its aliases are followed (more than 16 MB of text) "
                       "(repeat less through & anchors and * aliases)"),
              std::string::npos)
        << got.substr(0, 300);

    // Past a thousand problems the rest are counted, not kept.
    std::string wrong = "blocks:\n";
    // 1500 stays below the limit of 5000 blocks, so each block gives its own problem and only the
    // cap on problems is met.
    for (int i = 0; i < 1500; ++i) wrong += "  - {type: nope}\n";
    // Parse is called directly because the entries of the error list are looked at one by one, not
    // as one joined text.
    try {
        Parse(wrong);
        FAIL() << "no error";
    } catch (const Errors& e) {
        // 1000 kept problems and one closing entry. It has to be an ASSERT, as the lines below
        // index up to 1000.
        ASSERT_EQ(e.size(), 1001u);
        // The kept ones are the first thousand in document order, so the last of them belongs to
        // block 999.
        EXPECT_EQ(e.List[999].Path, "blocks[999].type");
        // 1500 - 1000 = 500; this entry's text has neither a path nor a line.
        EXPECT_EQ(e.List[1000].Text(), "500 more problems not shown");
    }
}

// A problem a kind's check finds in one field is said at the line that field is written on,
// wherever the documents put it: drawn documents with the faulty fields among others, keys in
// any order, blank and comment lines between them, and fields under their aliases.
TEST(Decode, ChecksSayTheLineOfTheFieldAtFault) {
    // A block: its fields, one to a line; the faulty one's path below the block; and, for a
    // list written item by item, the items under their key with the faulty item's index.
    struct Kind {
        // The first entry must be the type, since it is written on the line of the list dash; the
        // others are shuffled.
        std::vector<std::string> fields;
        // Joined to the block's path with a dot to form the wanted path, so it has to use the main
        // name of the field.
        std::string bad;  // "level", or "shapes[1]" for the items' one
        // The first key is the main name that problems use; the others are spellings a document
        // may use instead.
        std::vector<std::string> keys = {};  // the item list's key, or its aliases
        // Left empty for kinds whose fields all fit on one line each. The default values let such
        // rows of the table leave out both lists.
        std::vector<std::string> items = {};
    };
    // Each entry holds one fault and is otherwise valid. A misspelt or badly typed field would
    // stop the block's check, and the wanted problem would not appear. The local Kind hides the
    // namespace's type of that name until the end of this test.
    const Kind kinds[] = {
        {{"type: heading", "text: Hi", "level: 9"}, "level"},
        {{"type: rotate", "angle: 45", "blocks: [Hi]"}, "angle"},
        {{"type: frame", "pad: -1", "blocks: [Hi]"}, "pad"},
        {{"type: row", "gap: -2", "cols: [[a], [b]]"}, "gap"},
        {{"type: row", "ratio: [1]", "cols: [[a], [b]]"}, "ratio"},
        {{"type: divider", "pad: -1"}, "pad"},
        {{"type: chart", "kind: sparkline", "data: [3]"}, "data"},
        {{"type: barcode", "kind: ean13", "data: abc"}, "data"},
        {{"type: image", "src: a.png", "threshold: 300"}, "threshold"},
        {{"type: checklist", "items: [a]", "sections: [{title: S, items: [b]}]"}, "sections"},
        {{"type: draw", "view: [200]", "shapes: [{shape: circle, r: 5}]"}, "view"},
        {{"type: draw", "height: -1", "shapes: [{shape: circle, r: 5}]"}, "height"},
        {{"type: draw"}, "shapes[1]", {"shapes", "items"}, {"{shape: circle, r: 5}", "{shape: circle}"}},
        {{"type: draw"}, "shapes[2]", {"shapes", "items"},
         {"{shape: rect, w: 1, h: 1}", "{shape: icon, icon: star}", "{shape: path, d: 'M 0 0 Q'}"}},
    };
    // A fixed seed makes a failing round come back on the next run with the same standard library.
    std::mt19937 rng(20260517);
    // True once in "in" draws on average: chance(2) is a coin toss, chance(3) one in three. The
    // generator is captured by reference, so each call moves the shared sequence on.
    const auto chance = [&rng](int in) { return std::uniform_int_distribution<int>(0, in - 1)(rng) == 0; };
    for (int round = 0; round < 300; ++round) {
        std::string doc;
        int line = 0;
        std::map<std::string, int> want;  // path at fault -> its line
        // Keeps the line count in step with the text: after a call, "line" is the 1-based number
        // of the line just written. The text must not hold a newline of its own, or every wanted
        // line after it would be too small.
        const auto put = [&](const std::string& text) {
            doc += text + "\n";
            ++line;
        };
        // Lines that say nothing: blank, or a comment.
        const auto filler = [&](const std::string& indent) {
            while (chance(3)) put(chance(2) ? "" : indent + "# a note");
        };
        // The keys written before "blocks:"; their order is shuffled, so the paper problem, when
        // drawn, can fall on any of these lines.
        std::vector<std::string> top = {"version: 1", "title: Day"};
        const bool badPaper = chance(2);
        if (badPaper) top.push_back("paper: 76");
        std::shuffle(top.begin(), top.end(), rng);
        for (const std::string& t : top) {
            filler("");
            put(t);
            // Noted after put(), when the count already stands at the paper line and its fillers
            // are behind it.
            if (t == "paper: 76") want["paper"] = line;
        }
        filler("");
        // The blocks come last, because the indented lines written from here on all belong to this
        // key.
        put("blocks:");
        const int n = std::uniform_int_distribution<int>(1, 4)(rng);
        for (int i = 0; i < n; ++i) {
            // The same kind may be drawn more than once in a document; the block index in the path
            // keeps the wanted entries apart.
            const Kind& k = kinds[std::uniform_int_distribution<size_t>(0, std::size(kinds) - 1)(rng)];
            const std::string path = "blocks[" + std::to_string(i) + "]";
            // The type is left out of the shuffle, as it shares its line with the dash that opens
            // the block.
            std::vector<std::string> rest(k.fields.begin() + 1, k.fields.end());
            std::shuffle(rest.begin(), rest.end(), rng);
            filler("  ");
            // Two blanks, the dash and one more blank put the type at column 4, the indent that
            // the other fields need to belong to the same mapping.
            put("  - " + k.fields[0]);
            for (const std::string& f : rest) {
                filler("    ");
                put("    " + f);
                // The colon makes the whole key match, not just its beginning. For a fault such as
                // "shapes[1]" no field matches, and the item loop below notes the line.
                if (f.starts_with(k.bad + ":")) want[path + "." + k.bad] = line;
            }
            if (k.items.empty()) continue;
            filler("    ");
            // Writes the list under "shapes" or its alias "items", picked at random.
            put("    " + k.keys[std::uniform_int_distribution<size_t>(0, k.keys.size() - 1)(rng)] + ":");
            for (size_t j = 0; j < k.items.size(); ++j) {
                filler("      ");
                put("      - " + k.items[j]);
                // Built from keys[0] whichever spelling was written, so a list under "items:" is
                // still expected as "shapes[1]". The wanted line is that of the faulty item, not
                // that of the list's key.
                if (k.bad == k.keys[0] + "[" + std::to_string(j) + "]") want[path + "." + k.bad] = line;
            }
        }
        // Stays empty if Parse returns normally. As every kind in the table has a fault and at
        // least one block is drawn, "want" is never empty, so a missed problem fails the
        // comparison.
        std::map<std::string, int> got;
        try {
            Parse(doc);
        } catch (const Errors& e) {
            // All problems of a document arrive in one exception, so the paper and each block must
            // be checked even when another has failed.
            for (const Error& err : e.List) got[err.Path] = err.Line;
        }
        // Comparing the whole maps catches missing, surplus and misplaced problems alike. The
        // first failing round ends the test and prints its document.
        ASSERT_EQ(got, want) << doc;
    }
}

// A list at the top is taken as the blocks themselves. It has no place for a version, so version 1
// is assumed with a warning, not a problem.
TEST(Decode, BareListIsADocument) {
    Document d = Parse("- Hello\n- {type: divider}\n");
    ASSERT_EQ(d.Blocks.size(), 2u);
    EXPECT_EQ(d.version, 1);
    ASSERT_EQ(d.Warnings.size(), 1u);
    EXPECT_EQ(d.Warnings[0].Text(), "version: missing; assuming version: 1");
    // An empty list is a document with no blocks, unlike empty text, which is refused.
    EXPECT_EQ(Parse("[]").Blocks.size(), 0u);
    // A paper problem in a bare list has no mapping line.
    EXPECT_EQ(problems("[]\n"), "");
}

// Paper is decoded to a number, whereas the seed and the tune values stay text as written: 42
// comes back as "42" and 0 as "0".
TEST(Decode, DocumentFields) {
    Document d = Parse(
        "version: 1\nstyle: handwritten\nlang: el\npaper: 58\ndir: rtl\nlabels: {cut_here: Cut}\n"
        "title: Shop\nbrand: acme\ntune: {knockout: 0}\nseed: 42\nblocks: [Hi]\n");
    EXPECT_EQ(d.Style, "handwritten");
    EXPECT_EQ(d.lang, "el");
    EXPECT_EQ(d.Paper, 58);
    EXPECT_EQ(d.Direction, "rtl");
    EXPECT_EQ(d.labels.at("cut_here"), "Cut");
    EXPECT_EQ(d.title, "Shop");
    EXPECT_EQ(d.brand, "acme");
    EXPECT_EQ(d.tune.at("knockout"), "0");
    EXPECT_EQ(d.seed, "42");
    // The version is written here, so the warning about a missing one must not appear.
    EXPECT_TRUE(d.Warnings.empty());
}

TEST(Decode, BareScalarsAreTextBlocks) {
    // The null is dropped, and the last item has no type but is taken as a text block because of
    // its text key. A mapping with only a title is refused for its missing type in the Problems
    // test.
    Document d = Parse("blocks:\n  - Hello\n  - 42\n  - true\n  - ~\n  - {text: Bare}\n");
    ASSERT_EQ(d.Blocks.size(), 4u);
    const char* want[] = {"Hello", "42", "true", "Bare"};
    // Paths count the items as written, so the fourth block kept is blocks[4] and not blocks[3].
    const char* paths[] = {"blocks[0]", "blocks[1]", "blocks[2]", "blocks[4]"};
    for (size_t i = 0; i < 4; ++i) {
        // The pointer form of the cast gives null on another kind, so the failure can name the
        // index instead of throwing.
        auto* t = dynamic_cast<Text*>(&d.Blocks[i]);
        ASSERT_NE(t, nullptr) << i;
        EXPECT_EQ(t->text, want[i]);
        EXPECT_EQ(t->kind, "text");
        EXPECT_EQ(t->path, paths[i]);
    }
    EXPECT_EQ(d.Blocks[0].common().line, 2);
}

// The last value shows that the source text is kept and not a number printed again: 1.50 does not
// lose its zero.
TEST(Decode, TextFieldsTakeScalarsAsWritten) {
    Document d = Parse("blocks:\n  - {type: text, text: 42}\n  - {type: text, text: true}\n  - {type: text, text: 1.50}\n");
    EXPECT_EQ(dynamic_cast<Text&>(d.Blocks[0]).text, "42");
    EXPECT_EQ(dynamic_cast<Text&>(d.Blocks[1]).text, "true");
    EXPECT_EQ(dynamic_cast<Text&>(d.Blocks[2]).text, "1.50");
}

TEST(Decode, AliasDefaults) {
    Document d = Parse(
        "blocks:\n  - {type: big, text: Hi}\n  - {type: big, text: Hi, lines: 3, max: 90}\n"
        "  - {type: numbered, items: [a]}\n  - {type: numbered, items: [a], marker: ring}\n"
        "  - {type: bars, data: [1]}\n  - {type: sparkline, data: [1, 2]}\n  - {type: bars, kind: columns, data: [1]}\n"
        "  - {type: kpi, items: [{label: A, value: '1'}]}\n  - {type: rule, style: dotted}\n");
    auto& big = dynamic_cast<Fit&>(d.Blocks[0]);
    EXPECT_EQ(big.kind, "fit");
    EXPECT_EQ(big.Lines, 2);
    EXPECT_EQ(big.Min, 28);
    EXPECT_EQ(big.Max, 140);
    EXPECT_EQ(big.line, 2);
    auto& big3 = dynamic_cast<Fit&>(d.Blocks[1]);
    EXPECT_EQ(big3.Lines, 3);
    EXPECT_EQ(big3.Min, 28);
    EXPECT_EQ(big3.Max, 90);
    EXPECT_EQ(dynamic_cast<List&>(d.Blocks[2]).Marker, "number");
    // The written marker wins over the "number" that the alias would set.
    EXPECT_EQ(dynamic_cast<List&>(d.Blocks[3]).Marker, "ring");
    EXPECT_EQ(dynamic_cast<List&>(d.Blocks[3]).kind, "list");
    EXPECT_EQ(dynamic_cast<Chart&>(d.Blocks[4]).Kind, "bar");
    EXPECT_EQ(dynamic_cast<Chart&>(d.Blocks[5]).Kind, "sparkline");
    // "bars" presets the kind "bar", yet a written kind turns the block into a columns chart.
    EXPECT_EQ(dynamic_cast<Chart&>(d.Blocks[6]).Kind, "columns");
    EXPECT_EQ(dynamic_cast<Metrics&>(d.Blocks[7]).kind, "metric");
    EXPECT_EQ(dynamic_cast<Divider&>(d.Blocks[8]).kind, "divider");
    EXPECT_EQ(dynamic_cast<Divider&>(d.Blocks[8]).Style, "dotted");
}

TEST(Decode, AliasDefaultsGoThroughTheFieldRules) {
    // A default is decoded like a written value, so a bad value next to it is still caught.
    EXPECT_EQ(problems("blocks:\n  - {type: big, text: Hi, min: x}\n"),
              "blocks[0].min: expected a number, got \"x\" [line 2]");
}

// Gives the count a section holds once Parse has filled it in. The index is that of a block at the
// top level, and the cast throws if that block is no section. The text is returned as a copy,
// since the document ends with this function.
std::string countAfter(const std::string& doc, size_t section) {
    Document d = Parse(doc);
    return dynamic_cast<Section&>(d.Blocks[section]).Count.text;
}

// "auto" is settled while decoding, by the first countable block after the section and before the
// next one. With finished items the count is what is left of the total: five items, two done, give
// 3/5; with none done it is just 5. When nothing countable follows, the text stays empty.
TEST(Decode, SectionCounts) {
    struct Row {
        const char* name;
        std::string doc;
        std::string want;
    };
    // Most rows begin with this section, so the blocks added to it start at index 1 and the
    // section is always block 0.
    const std::string sec = "blocks:\n  - {type: section, text: S, count: auto}\n";
    const Row rows[] = {
        {"checklist left of total", sec + "  - Some text\n  - {type: checklist, items: [a, b, c, {text: d, done: true}, {text: e, done: true}]}\n", "3/5"},
        {"none done", sec + "  - {type: checklist, items: [a, b, c, d, e]}\n", "5"},
        {"list", sec + "  - {type: list, items: [a, b]}\n", "2"},
        {"tracker", sec + "  - {type: tracker, items: [a, b, c]}\n", "3"},
        {"timeline", sec + "  - {type: timeline, items: [a]}\n", "1"},
        {"line items", sec + "  - {type: line-items, items: [a, b, c, d]}\n", "4"},
        {"first countable wins", sec + "  - {type: list, items: [a]}\n  - {type: list, items: [a, b]}\n", "1"},
        {"stops at the next section", sec + "  - {type: section, text: T}\n  - {type: list, items: [a]}\n", ""},
        {"nothing after it", sec, ""},
        {"sections counted", sec + "  - {type: checklist, sections: [{items: [a, b]}]}\n", "2"},
        {"written text stays", "blocks:\n  - {type: section, text: S, count: 12}\n  - {type: list, items: [a]}\n", "12"},
        {"label and n", "blocks:\n  - {type: section, text: S, count: {label: rounds, n: 3}}\n", "rounds 3"},
    };
    for (const Row& r : rows) EXPECT_EQ(countAfter(r.doc, 0), r.want) << r.name;
}

// The outer section passes over the frame without looking inside, so it counts the three items
// after the frame and not the two within. The inner one sees only the frame's own blocks.
TEST(Decode, SectionCountsStayInsideTheirList) {
    Document d = Parse(
        "blocks:\n  - {type: section, text: Out, count: auto}\n"
        "  - type: frame\n    blocks:\n      - {type: section, text: In, count: auto}\n"
        "      - {type: list, items: [a, b]}\n  - {type: list, items: [a, b, c]}\n");
    EXPECT_EQ(dynamic_cast<Section&>(d.Blocks[0]).Count.text, "3");
    auto& frame = dynamic_cast<Frame&>(d.Blocks[1]);
    EXPECT_EQ(dynamic_cast<Section&>(frame.Blocks[0]).Count.text, "2");
    EXPECT_EQ(frame.Blocks[0].common().path, "blocks[1].blocks[0]");
}

TEST(Decode, ExamplesDecode) {
    for (const Kind* k : Kinds()) {
        // The example is written from column 0, so each newline in it gets four blanks after it.
        // That lines its later rows up with the first, which follows the dash; without them a
        // multi-line example would not parse as one block.
        Document d = Parse("blocks:\n  - " + [&] {
            std::string s;
            for (char c : k->Example) {
                s += c;
                if (c == '\n') s += "    ";
            }
            return s;
        }() + "\n");
        ASSERT_EQ(d.Blocks.size(), 1u) << k->Name;
        // An example must show its own kind under the main name, not merely something that
        // decodes.
        EXPECT_EQ(d.Blocks[0].common().kind, k->Name);
    }
}

TEST(Decode, JSONDocuments) {
    Document d = Parse(R"({"version": 1, "blocks": [{"type": "text", "text": "Hi", "size": 20}]})");
    // The JSON number 20 lands in a text field, as a size may also be a word such as "xl".
    EXPECT_EQ(dynamic_cast<Text&>(d.Blocks[0]).Size, "20");
}

// A tree built in code has no source text. A mapping's content alternates between key and value,
// so the order of these push_back calls matters.
TEST(Decode, FromNodeOfAMadeTree) {
    yaml::NodePtr m = yaml::NewMapping();
    m->Content.push_back(yaml::NewScalar("blocks"));
    yaml::NodePtr seq = yaml::NewSequence();
    seq->Content.push_back(yaml::NewScalar("Hi"));
    m->Content.push_back(seq);
    Document d = FromNode(m);
    ASSERT_EQ(d.Blocks.size(), 1u);
    EXPECT_EQ(d.Blocks[0].common().line, 0);
    try {
        // A null tree gets the same problem as empty text instead of being dereferenced.
        FromNode(nullptr);
        FAIL() << "no error";
    } catch (const Errors& e) {
        EXPECT_EQ(e.Text(), "the document is empty (start with version: 1 and blocks:)");
    }
}

}  // namespace
}  // namespace blocks

#include <thread>

namespace blocks {
namespace {

// The field tables are built on first use; threads that decode at once share them.
TEST(Decode, ConcurrentDecoding) {
    // Four kinds whose items are records, so that the threads need several field tables and not
    // just one.
    const std::string doc =
        "blocks:\n  - {type: checklist, items: [a, {text: b, done: true}]}\n  - {type: draw, shapes: [{shape: circle, "
        "r: 2}]}\n  - {type: line-items, items: [Pen]}\n  - {type: timeline, items: [x]}\n";
    std::vector<std::thread> ts;
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<int> ok(8, 0);
    for (int i = 0; i < 8; ++i) {
        // "i" is captured by value because the loop changes it while threads run; the rest is by
        // reference, which holds because all threads are joined before these locals end.
        ts.emplace_back([&, i] {
            // Each thread parses the shared constant text 20 times and counts the results with
            // four blocks. An exception leaving this lambda would end the whole test program, not
            // just this test.
            for (int j = 0; j < 20; ++j) ok[i] += Parse(doc).Blocks.size() == 4 ? 1 : 0;
        });
    }
    // Joining comes before the counts are read, so every write to them is finished and visible
    // here.
    for (auto& t : ts) t.join();
    for (int n : ok) EXPECT_EQ(n, 20);
}

}  // namespace
}  // namespace blocks
