// The edit operations on whole blocks and document settings, their values, the block ids
// of the handwritten style, and the aliases an edit must not cut from their anchors.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <set>

#include "docs.h"

namespace {

using doctest::check;
using doctest::edit;
using Case = doctest::EditCase;

// Four bare texts whose letters show the order at a glance. It serves as input and also as the
// expected result where an edit changes nothing or the edits cancel out.
const std::string kABCD = "version: 1\nblocks:\n  - A\n  - B\n  - C\n  - D\n";

// Puts the opening lines of kABCD before any blocks given, not just those four; each block needs
// its two spaces of indent.
std::string abcd(const std::string& rest) { return "version: 1\nblocks:\n" + rest; }

// For a move, "to" is the index the block has afterwards. Moving 0 to 2 takes A out, leaving B C
// D, and puts it back at 2: B C A D. So "to" runs from 0 to 3 for four blocks, while insert's "at"
// names a gap and runs from 0 to 4.
TEST(Edits, Blocks) {
    // Indexes of 4294967296 would become 0 if they were cut to 32 bits, and the edit would quietly
    // hit the first block; the message must show the number as sent. Edits work on the result of
    // those before them: in the last row A B C D becomes B C D A, then C D A, and only then is gap
    // 3 the end, where E goes. In the failing row two deletes have left two blocks, which is the
    // count the message gives.
    const Case cases[] = {
        {"move first to last", kABCD, R"([{"op": "move", "from": 0, "to": 3}])", abcd("  - B\n  - C\n  - D\n  - A\n")},
        {"move 0 to 2", kABCD, R"([{"op": "move", "from": 0, "to": 2}])", abcd("  - B\n  - C\n  - A\n  - D\n")},
        {"move 3 to 0", kABCD, R"([{"op": "move", "from": 3, "to": 0}])", abcd("  - D\n  - A\n  - B\n  - C\n")},
        {"move onto itself", kABCD, R"([{"op": "move", "from": 1, "to": 1}])", kABCD},
        {"move to 4", kABCD, R"([{"op": "move", "from": 0, "to": 4}])", "error: move: no place 4 (there are 4 blocks)"},
        {"move to -1", kABCD, R"([{"op": "move", "from": 0, "to": -1}])", "error: move: no place -1 (there are 4 blocks)"},
        {"move from 4", kABCD, R"([{"op": "move", "from": 4, "to": 0}])", "error: move: no block 4 (there are 4)"},
        {"from past 32 bits", kABCD, R"([{"op": "move", "from": 4294967296, "to": 1}])",
         "error: move: no block 4294967296 (there are 4)"},
        {"to past 32 bits", kABCD, R"([{"op": "move", "from": 1, "to": 4294967296}])",
         "error: move: no place 4294967296 (there are 4 blocks)"},
        {"delete", kABCD, R"([{"op": "delete", "index": 2}])", abcd("  - A\n  - B\n  - D\n")},
        {"delete -1", kABCD, R"([{"op": "delete", "index": -1}])", "error: delete: no block -1 (there are 4)"},
        {"delete past 32 bits", kABCD, R"([{"op": "delete", "index": 4294967296}])",
         "error: delete: no block 4294967296 (there are 4)"},
        {"delete the last block", abcd("  - A\n"), R"([{"op": "delete", "index": 0}])", "version: 1\nblocks: []\n"},
        {"duplicate", kABCD, R"([{"op": "duplicate", "index": 1}])", abcd("  - A\n  - B\n  - B\n  - C\n  - D\n")},
        {"duplicate drops the id", abcd("  - type: end # bye\n    id: end-1\n    text: Bye\n"),
         R"([{"op": "duplicate", "index": 0}])",
         abcd("  - type: end # bye\n    id: end-1\n    text: Bye\n  - type: end # bye\n    text: Bye\n")},
        {"duplicate 4", kABCD, R"([{"op": "duplicate", "index": 4}])", "error: duplicate: no block 4 (there are 4)"},
        {"insert at the end", kABCD, R"([{"op": "insert", "at": 4, "yaml": "E"}])",
         abcd("  - A\n  - B\n  - C\n  - D\n  - E\n")},
        {"insert at 5", kABCD, R"([{"op": "insert", "at": 5, "yaml": "E"}])",
         "error: insert: no gap 5 (there are 4 blocks)"},
        {"insert at -1", kABCD, R"([{"op": "insert", "at": -1, "yaml": "E"}])",
         "error: insert: no gap -1 (there are 4 blocks)"},
        {"insert a mapping", kABCD, R"([{"op": "insert", "at": 0, "yaml": "type: end\ntext: Bye\n"}])",
         abcd("  - type: end\n    text: Bye\n  - A\n  - B\n  - C\n  - D\n")},
        {"insert a list, comments kept", kABCD,
         R"([{"op": "insert", "at": 1, "yaml": "# two\n- E # five\n- {type: end}\n"}])",
         abcd("  - A\n  # two\n  - E # five\n  - {type: end}\n  - B\n  - C\n  - D\n")},
        {"insert an empty list", kABCD, R"([{"op": "insert", "at": 0, "yaml": "[]"}])", "error: insert: no blocks"},
        {"insert nothing", kABCD, R"([{"op": "insert", "at": 0, "yaml": ""}])", "error: insert: no blocks"},
        {"insert only a comment", kABCD, R"([{"op": "insert", "at": 0, "yaml": "# hm\n"}])", "error: insert: no blocks"},
        {"insert bad YAML", kABCD, R"([{"op": "insert", "at": 0, "yaml": "[a"}])",
         "error: insert: line 1: did not find expected ',' or ']'"},
        {"unknown edit", kABCD, R"([{"op": "Move", "from": 0, "to": 1}])", "error: unknown edit \"Move\""},
        {"no op", kABCD, R"([{}])", "error: unknown edit \"\""},
        {"no edits", kABCD, "[]", kABCD},
        {"the third fails", kABCD,
         R"([{"op": "delete", "index": 0}, {"op": "delete", "index": 0}, {"op": "delete", "index": 5}])",
         "error: delete: no block 5 (there are 2)"},
        {"edits see each other", kABCD,
         R"([{"op": "move", "from": 0, "to": 3}, {"op": "delete", "index": 0}, {"op": "insert", "at": 3, "yaml": "E"}])",
         abcd("  - C\n  - D\n  - A\n  - E\n")},
    };
    // check() compares the whole text or the whole message, so a changed word in an error fails a
    // row as well.
    for (const Case& c : cases) check(c);
}

// A set finds its field by key or by path and takes its value from yaml or value, with yaml
// winning when both are there. A null, an empty YAML text or no value at all removes the field,
// and removing one that is missing changes nothing. A doc edit does the same for a fixed choice of
// document settings, matched by exact letter case.
TEST(Edits, SetAndDoc) {
    // A bare text stands for a block of type text. Setting its text keeps it bare, but any other
    // field needs a mapping, so type and text are written out first and the comment moves along
    // with the text.
    const std::string bare = abcd("  - Hello # hi\n");
    // The comment after title shows what belongs to the key: it stays when the value is replaced
    // and goes when the field is removed.
    const std::string header = "version: 1\nblocks:\n  - type: header\n    title: Plan # the title\n    size: lg\n";
    // Strings that look like numbers, such as "80" or the seed "7", must come out quoted, or they
    // would read back as numbers. The long JSON list is 39 characters after the 10 of "    size:
    // ", ends at column 49 and is opened, while the sorted object ends at 31 and stays on one
    // line. New settings go just above blocks, in the order the edits name them.
    const Case cases[] = {
        {"text of a bare text stays bare", bare, R"([{"op": "set", "index": 0, "key": "text", "value": "Bye"}])",
         abcd("  - Bye # hi\n")},
        {"bare text takes the value's quoting", bare, R"([{"op": "set", "index": 0, "key": "text", "yaml": "'Bye'"}])",
         abcd("  - 'Bye' # hi\n")},
        {"a number on a bare text stays text", bare, R"([{"op": "set", "index": 0, "key": "text", "value": 5}])",
         abcd("  - \"5\" # hi\n")},
        {"title on a bare text makes a mapping", bare, R"([{"op": "set", "index": 0, "key": "title", "value": "Hi"}])",
         abcd("  - type: text\n    text: Hello # hi\n    title: Hi\n")},
        {"a path naming one field is a key", bare, R"([{"op": "set", "index": 0, "path": "text", "value": "Bye"}])",
         abcd("  - Bye # hi\n")},
        {"replace keeps the key's comment and place", header,
         R"([{"op": "set", "index": 0, "key": "title", "value": "Week"}])",
         "version: 1\nblocks:\n  - type: header\n    title: Week # the title\n    size: lg\n"},
        {"a new key goes last", header, R"([{"op": "set", "index": 0, "key": "kicker", "value": "Today"}])",
         "version: 1\nblocks:\n  - type: header\n    title: Plan # the title\n    size: lg\n    kicker: Today\n"},
        {"null removes", header, R"([{"op": "set", "index": 0, "key": "title", "value": null}])",
         "version: 1\nblocks:\n  - type: header\n    size: lg\n"},
        {"no value removes", header, R"([{"op": "set", "index": 0, "key": "size"}])",
         "version: 1\nblocks:\n  - type: header\n    title: Plan # the title\n"},
        {"null on a missing key", header, R"([{"op": "set", "index": 0, "key": "kicker", "value": null}])", header},
        {"yaml wins over value", header,
         R"([{"op": "set", "index": 0, "key": "size", "yaml": "xl", "value": "sm"}])",
         "version: 1\nblocks:\n  - type: header\n    title: Plan # the title\n    size: xl\n"},
        {"a JSON object is sorted and on one line", header,
         R"([{"op": "set", "index": 0, "key": "size", "value": {"b": 1, "a": "x", "c": null}}])",
         "version: 1\nblocks:\n  - type: header\n    title: Plan # the title\n    size: {a: x, b: 1, c: null}\n"},
        // Only the value itself is flow: what it holds is judged as block collections are.
        {"a JSON object holding a list", header,
         R"([{"op": "set", "index": 0, "key": "size", "value": {"b": 1, "a": [true, "80", 80, 2.5, 1e300]}}])",
         "version: 1\nblocks:\n  - type: header\n    title: Plan # the title\n    size:\n      a:\n        - true\n"
         "        - \"80\"\n        - 80\n        - 2.5\n        - 1e+300\n      b: 1\n"},
        {"a long JSON list is written in block form", header,
         R"([{"op": "set", "index": 0, "key": "size", "value": ["a long first item", "a long second item"]}])",
         "version: 1\nblocks:\n  - type: header\n    title: Plan # the title\n    size:\n      - a long first item\n"
         "      - a long second item\n"},
        {"a YAML text that holds nothing is null", header,
         R"([{"op": "set", "index": 0, "key": "size", "yaml": "# none\n"}])",
         "version: 1\nblocks:\n  - type: header\n    title: Plan # the title\n"},
        {"bad value YAML", header, R"([{"op": "set", "index": 0, "key": "size", "yaml": "{a"}])",
         "error: size: line 1: did not find expected ',' or '}'"},
        {"bad value YAML over lines names its last line, not the one after", header,
         R"([{"op": "set", "index": 0, "key": "size", "yaml": "{a: 1,\n b: 2\n"}])",
         "error: size: line 2: did not find expected ',' or '}'"},
        {"type", header, R"([{"op": "set", "index": 0, "key": "type", "value": "end"}])",
         "error: set: pick a field other than type"},
        {"no key", header, R"([{"op": "set", "index": 0, "value": "end"}])", "error: set: pick a field other than type"},
        {"type.x", header, R"([{"op": "set", "index": 0, "path": "type.x", "value": 1}])",
         "error: set: pick a field other than type"},
        {"[0].x", header, R"([{"op": "set", "index": 0, "path": "[0].x", "value": 1}])",
         "error: set: pick a field other than type"},
        {"dots only", header, R"([{"op": "set", "index": 0, "path": "..", "value": 1}])",
         "error: set: pick a field other than type"},
        {"unclosed bracket", header, R"([{"op": "set", "index": 0, "path": "items[0", "value": 1}])",
         "error: set: unclosed [ in field path"},
        {"bad index", header, R"([{"op": "set", "index": 0, "path": "items[x].a", "value": 1}])",
         "error: set: bad index \"x\" in field path"},
        {"set on block 1 of 1", header, R"([{"op": "set", "index": 1, "key": "size", "value": 1}])",
         "error: set: no block 1 (there are 1)"},
        {"a list block", abcd("  - [a, b]\n"), R"([{"op": "set", "index": 0, "key": "size", "value": 1}])",
         "error: set: block 0 isn't a mapping"},
        {"a list block by path", abcd("  - [a, b]\n"), R"([{"op": "set", "index": 0, "path": "a.b", "value": 1}])",
         "error: set: block 0 isn't a mapping"},
        {"paper goes above blocks", "version: 1\ntitle: x\nblocks: []\n",
         R"([{"op": "doc", "key": "paper", "value": 58}])", "version: 1\ntitle: x\npaper: 58\nblocks: []\n"},
        {"style replaced in place", "style: modern # look\nblocks: []\n",
         R"([{"op": "doc", "key": "style", "value": "handwritten"}])", "style: handwritten # look\nblocks: []\n"},
        {"style null removes", "version: 1\nstyle: modern\nblocks: []\n",
         R"([{"op": "doc", "key": "style", "value": null}])", "version: 1\nblocks: []\n"},
        {"null on a missing setting", "version: 1\nblocks: []\n", R"([{"op": "doc", "key": "seed"}])",
         "version: 1\nblocks: []\n"},
        {"title is no setting", "version: 1\nblocks: []\n", R"([{"op": "doc", "key": "title", "value": "x"}])",
         "error: doc: \"title\" isn't a document setting the studio changes"},
        {"letter case counts", "version: 1\nblocks: []\n", R"([{"op": "doc", "key": "Paper", "value": 58}])",
         "error: doc: \"Paper\" isn't a document setting the studio changes"},
        {"every setting", "blocks: []\n",
         R"([{"op": "doc", "key": "dir", "value": "rtl"}, {"op": "doc", "key": "lang", "value": "el"},
             {"op": "doc", "key": "seed", "value": "7"}, {"op": "doc", "key": "brand", "yaml": "acme"}])",
         "dir: rtl\nlang: el\nseed: \"7\"\nbrand: acme\nblocks: []\n"},
    };
    for (const Case& c : cases) check(c);
}

// List edits check the block's index first, then that the block can have lists, then the path. A
// path that doesn't split is reported as a list that isn't there, unlike set, which explains what
// is wrong with the path.
TEST(Edits, ListsThroughTheModel) {
    // Two short items, so the list stays on one line after an add and the rows show the order
    // directly.
    const std::string list = abcd("  - type: list\n    items: [a, b]\n");
    // The position 4294967296 must append; cut to 32 bits it would be 0 and c would come first. An
    // error in the value's YAML starts with the field's path instead of the edit's name, and its
    // line number counts within the value's own text.
    const Case cases[] = {
        {"no value adds an empty text", list, R"([{"op": "list-add", "index": 0, "path": "items", "at": 1}])",
         abcd("  - type: list\n    items: [a, \"\", b]\n")},
        {"at past 32 bits appends", list,
         R"([{"op": "list-add", "index": 0, "path": "items", "at": 4294967296, "value": "c"}])",
         abcd("  - type: list\n    items: [a, b, c]\n")},
        {"a bare text has no lists", abcd("  - Hello\n"), R"([{"op": "list-remove", "index": 0, "path": "items"}])",
         "error: list-remove: block 0 has no lists"},
        {"type is no list", list, R"([{"op": "list-add", "index": 0, "path": "type"}])",
         "error: list-add: no list \"type\""},
        {"no steps", list, R"([{"op": "list-move", "index": 0, "path": "", "from": 0, "to": 1}])",
         "error: list-move: no list \"\""},
        {"a path that doesn't split", list, R"([{"op": "list-remove", "index": 0, "path": "items[", "from": 0}])",
         "error: list-remove: no list \"items[\""},
        {"block check first", list, R"([{"op": "list-remove", "index": 4294967296, "path": "items"}])",
         "error: list-remove: no block 4294967296 (there are 1)"},
        {"bad value", list, R"([{"op": "list-add", "index": 0, "path": "items", "yaml": "[x"}])",
         "error: items: line 1: did not find expected ',' or ']'"},
        {"bad value in the middle keeps its line", list,
         R"([{"op": "list-add", "index": 0, "path": "items", "yaml": "- a\n- [b: c\n- d: ]\n- e\n"}])",
         "error: items: line 3: did not find expected ',' or ']'"},
        {"set through the model", list, R"([{"op": "set", "index": 0, "path": "items[1]", "value": "c"}])",
         abcd("  - type: list\n    items: [a, c]\n")},
    };
    for (const Case& c : cases) check(c);
}

// The ids of the handwritten style: the block's kind without x-, a hyphen, four characters.
TEST(Edits, Ids) {
    // One block for each case of the id rule: a type, a bare text, a type starting with x-, a
    // mapping without a type, and a block with an id of its own.
    const std::string doc = abcd("  - type: checklist\n    items: [a]\n  - Hello\n  - type: x-badge\n  - text: Hi\n"
                                 "  - type: end\n    id: mine\n");
    // Only the last block moves, yet the result expects ids on the other mappings too: a block
    // edit with ids on fills in each mapping that lacks one. The bare text has no place for an id
    // and stays as it is.
    const doctest::Edited e = edit(doc, R"([{"op": "move", "from": 4, "to": 0}])", true);
    // A failed edit gives an empty text, so stopping here shows the error instead of a puzzling
    // mismatch below.
    ASSERT_EQ(e.err, "");
    // The letters l and o and the digits 0 and 1 are left out. The remaining 24 letters and 8
    // digits give 32^4 = 1,048,576 endings for each kind.
    const std::string id = "[abcdefghijkmnpqrstuvwxyz2-9]{4}";
    // The id goes right after type, or first when there is no type, and the kind is then "block".
    // The text is a pattern here, so the brackets of the flow list are escaped.
    const RE2 want(abcd("  - type: end\n    id: mine\n"
                        "  - type: checklist\n    id: checklist-" + id + "\n    items: \\[a\\]\n"
                        "  - Hello\n"
                        "  - type: x-badge\n    id: badge-" + id + "\n"
                        "  - id: block-" + id + "\n    text: Hi\n"));
    // FullMatch has to cover the whole text, so an extra id or line anywhere fails as well.
    EXPECT_TRUE(RE2::FullMatch(e.text, want)) << e.text;

    // Without ids nothing is added, and a copy has none.
    EXPECT_EQ(edit(doc, R"([{"op": "move", "from": 4, "to": 0}])").text.find("id: checklist"), std::string::npos);
    const std::string withID = abcd("  - type: end\n    id: end-aaaa\n");
    // The copy loses the id even though ids are off, because two blocks must not share one.
    EXPECT_EQ(edit(withID, R"([{"op": "duplicate", "index": 0}])").text, abcd("  - type: end\n    id: end-aaaa\n  - type: end\n"));

    // A copy gets an id of its own.
    const doctest::Edited copy = edit(withID, R"([{"op": "duplicate", "index": 0}])", true);
    EXPECT_TRUE(RE2::FullMatch(copy.text, RE2(abcd("  - type: end\n    id: end-aaaa\n  - type: end\n    id: end-" + id + "\n"))))
        << copy.text;
    // The ending aaaa fits the pattern too, so the match above would accept a copy that kept the
    // old id. Searching from just inside the first one finds only a second.
    EXPECT_EQ(copy.text.find("id: end-aaaa", copy.text.find("end-aaaa") + 1), std::string::npos);

    // New blocks get theirs, and set and doc give none.
    const doctest::Edited ins = edit("blocks: []\n", R"([{"op": "insert", "at": 0, "yaml": "[{type: end}, {type: end}]"}])", true);
    std::string a, b;
    // ASSERT, because a and b are filled only by a match, and comparing two empty strings would
    // give a misleading failure.
    ASSERT_TRUE(RE2::FullMatch(ins.text, RE2("blocks:\n  - \\{type: end, id: (end-" + id + ")\\}\n  - \\{type: end, id: (end-" + id + ")\\}\n"), &a, &b))
        << ins.text;
    EXPECT_NE(a, b);
    std::string many = "[";
    // With 200 blocks there are 19,900 pairs for 1,048,576 endings, so ids drawn without looking
    // at those already used would clash in roughly one run in fifty.
    for (int i = 0; i < 200; ++i) many += std::string(i ? "," : "") + "{type: end}";
    const doctest::Edited lots = edit("blocks: []\n", R"([{"op": "insert", "at": 0, "yaml": ")" + many + R"(]"}])", true);
    std::set<std::string> seen;
    // The view points into lots.text and moves forward with each id found, so lots has to outlive
    // it.
    re2::StringPiece rest(lots.text);
    std::string one;
    while (RE2::FindAndConsume(&rest, "id: (end-" + id + ")", &one)) seen.insert(one);
    // The set drops repeats, so 200 means that every block got an id and no two are alike.
    EXPECT_EQ(seen.size(), 200u);
    // Ids are on, but a set alone is no block edit, so the block stays without one.
    EXPECT_EQ(edit(abcd("  - type: end\n"), R"([{"op": "set", "index": 0, "key": "text", "value": "x"}])", true).text,
              abcd("  - type: end\n    text: x\n"));

    // An id a set removes comes back with the next block edit, and only then.
    const std::string mine = abcd("  - type: end\n    id: mine\n  - Hi\n");
    // The move comes before the set, so the id is gone at the end although a block edit was in the
    // list: ids are not filled in once more when the text is written.
    EXPECT_EQ(edit(mine, R"([{"op": "move", "from": 0, "to": 0}, {"op": "set", "index": 0, "key": "id"}])", true).text,
              abcd("  - type: end\n  - Hi\n"));
    // Step by step: the move changes nothing, the first set takes away block 0's id, the second
    // turns the bare Hi into a mapping, and the delete removes block 0. That delete is the first
    // block edit after Hi became a mapping, so it is the one that gives Hi its id.
    const doctest::Edited again = edit(
        mine, R"([{"op": "move", "from": 0, "to": 0}, {"op": "set", "index": 0, "key": "id"}, {"op": "set", "index": 1, "key": "size", "value": 1}, {"op": "delete", "index": 0}])",
        true);
    // The error is printed too, since a refused list would leave the text empty.
    EXPECT_TRUE(RE2::FullMatch(again.text, RE2(abcd("  - type: text\n    id: text-" + id + "\n    text: Hi\n    size: 1\n"))))
        << again.text << again.err;
}

TEST(Edits, AnchorsAndAliases) {
    // The anchor is in block 0 and its alias in block 1; End gives a block that can move without
    // touching either.
    const std::string doc = abcd("  - type: text\n    text: &a Hello\n  - type: text\n    text: *a\n  - End\n");
    // One message for each way of cutting an alias off: the anchor deleted, replaced, moved below
    // it, or hidden by another anchor of the same name.
    const std::string cut = "error: that edit would leave *a without its anchor; change it in the YAML";
    // An alias takes the nearest anchor of its name above it, so being readable is not enough: it
    // must still mean the same node. With One, *a, Two, *a, moving block 1 to 2 would put the
    // first alias below the second &a, and it would read Two instead of One. Copies leave their
    // anchors out for the same reason, while an alias in a copy goes on naming the original's
    // anchor.
    const Case cases[] = {
        {"delete the anchor's block", doc, R"([{"op": "delete", "index": 0}])", cut},
        {"move the alias above", doc, R"([{"op": "move", "from": 1, "to": 0}])", cut},
        {"move the anchor below", doc, R"([{"op": "move", "from": 0, "to": 2}])", cut},
        {"replace the anchored value", doc, R"([{"op": "set", "index": 0, "key": "text", "value": "Bye"}])", cut},
        {"moves that keep the order", doc, R"([{"op": "move", "from": 2, "to": 0}])",
         abcd("  - End\n  - type: text\n    text: &a Hello\n  - type: text\n    text: *a\n")},
        {"a copy of the anchor's block names no anchor", doc, R"([{"op": "duplicate", "index": 0}])",
         abcd("  - type: text\n    text: &a Hello\n  - type: text\n    text: Hello\n  - type: text\n    text: *a\n"
              "  - End\n")},
        {"a copy of the alias", doc, R"([{"op": "duplicate", "index": 1}])",
         abcd("  - type: text\n    text: &a Hello\n  - type: text\n    text: *a\n  - type: text\n    text: *a\n  - End\n")},
        {"a copy of the anchor moved above it loses nothing", doc,
         R"([{"op": "duplicate", "index": 0}, {"op": "move", "from": 1, "to": 0}])",
         abcd("  - type: text\n    text: Hello\n  - type: text\n    text: &a Hello\n  - type: text\n    text: *a\n"
              "  - End\n")},
        {"a copy holding anchor and alias keeps pointing at the original",
         abcd("  - type: list\n    items: [&b x, *b]\n"), R"([{"op": "duplicate", "index": 0}])",
         abcd("  - type: list\n    items:\n      - &b x\n      - *b\n  - type: list\n    items:\n      - x\n      - *b\n")},
        // A second &a between them would take the alias.
        {"an alias must not change anchors",
         abcd("  - &a One\n  - *a\n  - &a Two\n  - *a\n"), R"([{"op": "move", "from": 1, "to": 2}])", cut},
        {"an inserted anchor of the same name", doc, R"([{"op": "insert", "at": 1, "yaml": "&a Other"}])", cut},
        {"a set through an alias changes the anchored node",
         abcd("  - type: list\n    items: &l [x]\n  - type: list\n    items: *l\n"),
         R"([{"op": "set", "index": 1, "path": "items[1]", "value": "y"}])",
         abcd("  - type: list\n    items: &l [x, y]\n  - type: list\n    items: *l\n")},
    };
    // Ids are off here, so the expected texts hold only what the edits themselves change.
    for (const Case& c : cases) check(c);
}

// A text the reader would refuse is never given back: here, nesting past its depth.
TEST(Edits, WrittenTextMustReadBack) {
    // 990 nested lists are within the reader's limit of 1000 when read alone, so the value itself
    // is accepted and only the finished text can be too deep.
    const std::string deep = std::string(990, '[') + std::string(990, ']');
    // The document, its block list and the block make 3 levels, and a to j add 10 mappings on the
    // way to k, so the text reaches 3 + 10 + 990 = 1003.
    const doctest::Edited e =
        edit("blocks:\n  - type: x-card\n", R"([{"op": "set", "index": 0, "path": "a.b.c.d.e.f.g.h.i.j.k", "yaml": ")" +
                                                deep + R"("}])");
    EXPECT_EQ(e.err, "that edit would make YAML that doesn't read back (line 14: exceeded max depth of 1000); change it "
                     "in the YAML");
    // Placed directly at a, the same value reaches only 993 levels and is accepted, which shows
    // that the depth of the whole text decides and not the value.
    EXPECT_EQ(edit("blocks:\n  - type: x-card\n", R"([{"op": "set", "index": 0, "path": "a", "yaml": ")" + deep + R"("}])").err,
              "");
}

// A request's edits and copies are bounded: a list of duplicates can't grow a document without
// end, nor a long list hold the studio.
TEST(Edits, RequestsAreBounded) {
    // One block of 1 MiB, so 20 duplicates ask for 20 MiB of copies in a request that is itself
    // short.
    const std::string big(1 << 20, 'x');
    std::string ops = "[";
    for (int i = 0; i < 20; ++i) ops += std::string(i ? "," : "") + R"({"op": "duplicate", "index": 0})";
    ops += "]";
    EXPECT_EQ(edit(abcd("  - " + big + "\n"), ops).err, "duplicate: the copies would make the document too large");
    // The same 20 duplicates pass on four tiny blocks: what was refused above is the size of the
    // copies, not how many there are.
    EXPECT_EQ(edit(kABCD, ops).err, "");

    // The closing bracket is left off so that the list can be used twice, once ended as it is and
    // once with one more edit added.
    std::string moves = "[";
    // Each move takes the first block to the end, so four of them bring the order back. The result
    // equals kABCD only if every move was carried out, because 256 divides evenly by 4.
    for (std::size_t i = 0; i < studio::kMaxEdits; ++i) moves += std::string(i ? "," : "") + R"({"op": "move", "from": 0, "to": 3})";
    EXPECT_EQ(edit(kABCD, moves + "]").text, kABCD);  // 256 moves: round the list 64 times
    // The 257th edit is a good one by itself, so only the count can be the reason for refusing the
    // list.
    EXPECT_EQ(edit(kABCD, moves + R"(,{"op": "move", "from": 0, "to": 3}])").err, "an edit request holds at most 256 edits");
}

}  // namespace
