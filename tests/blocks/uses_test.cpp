// What a template's blocks do with the names they mention: the values given held against it,
// and the author's slips it shows (a parameter no block uses, {name} for {{name}}).
#include <gtest/gtest.h>

#include "blocks/template.h"
#include "blocks/template_internal.h"

namespace blocks {
namespace {

// A crib sheet's talking points: each section's title, items and style, the style only compared.
const char* kSheet = R"(name: sheet
params:
  title: string
  sections: list
  facts: any
  mood: {type: string, default: calm}
blocks:
  - {type: header, title: "{{title}}", kicker: "{{mood}}"}
  - {type: kv, if: facts, rows: "{{facts}}"}
  - each: "{{sections}}"
    as: s
    do:
      - {type: section, text: "{{s.title}}", if: "s.head.show"}
      - {type: list, if: "!s.style=numbered and !s.style=check", items: "{{s.items}}"}
      - {type: list, if: s.style=numbered, items: "{{s.items}}", marker: number}
      - {type: checklist, if: s.style=check, items: "{{s.items}}"}
      - each: "{{s.parts}}"
        as: p
        do:
          - {type: text, text: "{{p.name}} {{s_n}}"}
)";

std::string problems(const Template& t, std::string_view params) {
    try {
        t.Expand(yaml::Parse(params));
        return "";
    } catch (const Errors& e) {
        return e.Text();
    }
}

TEST(Uses, GivenValuesAreHeldAgainstWhatTheBlocksRead) {
    const auto t = ParseTemplate(kSheet, "sheet");
    struct Case {
        const char* params;
        std::string want;
    };
    const Case cases[] = {
        {"{sections: [{title: A, items: [a], style: numbered}]}", ""},
        // A word no condition looks for takes the branch for none: bullets.
        {"{sections: [{title: A, items: [a], style: bullets}]}", ""},
        {"{sections: [{title: A, items: [a], style: numbred}]}",
         "sections[0].style: \"numbred\" is not allowed (did you mean numbered?)"},
        {"{sections: [{title: A}, {title: B, itmes: [a]}]}", "sections[1].itmes: unknown field (did you mean items?)"},
        {"{sections: [{title: A, colour: red}]}",
         "sections[0].colour: unknown field (fields here: head, items, parts, style, title)"},
        // Deeper keys, and the items of a loop inside the loop.
        {"{sections: [{title: A, head: {show: true, size: 3}}]}",
         "sections[0].head.size: unknown field (fields here: show)"},
        {"{sections: [{parts: [{name: x}, {nmae: y}]}]}",
         "sections[0].parts[1].nmae: unknown field (did you mean name?)"},
        // Every problem is said, in order.
        {"{sections: [{titel: A, style: chek}]}",
         "sections[0].titel: unknown field (did you mean title?)\nsections[0].style: \"chek\" is not allowed (did you mean "
         "check?)"},
        // Values used whole go to the decoder as they are; items that aren't mappings are the
        // decoder's too.
        {"{facts: {any: thing, goes: here}}", ""},
        {"{sections: [A, B]}", ""},
        {"{title: {a: b}}", "title: title should be text, got an object [line 1]"},
    };
    for (const Case& c : cases) EXPECT_EQ(problems(*t, c.params), c.want) << c.params;
    // A template made in code, without what the parser works out, is held alike.
    Template made = *t;
    made.Used = nullptr;
    EXPECT_EQ(problems(made, "{sections: [{itmes: [a]}]}"), "sections[0].itmes: unknown field (did you mean items?)");
}

// A literal list, or a name that gives none, is no given value to hold anything against.
TEST(Uses, ALoopOverALiteralListOrAMissingNameReadsNothingGiven) {
    const auto t = ParseTemplate(R"(name: days
params:
  rows: list
blocks:
  - each: [Mon, Tue]
    do:
      - {type: text, text: "{{it.x}}"}
  - each: nothing
    as: r
    do:
      - {type: text, text: "{{r.y}}"}
  - each: rows
    as: r
    do:
      - {type: text, text: "{{r.y}}"}
)",
                                  "days");
    EXPECT_EQ(problems(*t, "{rows: [{y: 1}, {x: 2}]}"), "rows[1].x: unknown field (did you mean y?)");
}

TEST(Lint, SaysWhatNoBlockUsesAndSingleBraces) {
    struct Case {
        const char* name;
        std::string tmpl;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"all used", kSheet, {}},
        {"single braces",
         R"(name: agenda
params:
  title: {type: string, required: true}
  when: string
  topics: list
  room: string
  spare: string
blocks:
  - {type: header, title: "{title}", meta: "On {when}!"}
  - {type: list, items: "{topics}"}
  - {type: text, text: "{{title}} in {room.name}, {today} {{ spare }} {x} {{when}}"}
)",
         // topics and room are used only so: the brace warning says how to use them.
         {"blocks[0].title: {title} prints as written (write {{title}} to use the parameter) [line 9]",
          "blocks[0].meta: {when} prints as written (write {{when}} to use the parameter) [line 9]",
          "blocks[1].items: {topics} prints as written (write {{topics}} to use the parameter) [line 10]",
          "blocks[2].text: {room} prints as written (write {{room}} to use the parameter) [line 11]"}},
        {"used in conditions, loops and sets only",
         R"(name: c
params:
  shown: boolean
  rows: list
  kind: {enum: [a, b], sets: {a: {icon: x}}}
  level: string
blocks:
  - {type: text, if: [shown, "level=high"], text: "{{icon}}"}
  - each: rows
    do: ["{{it}}"]
)",
         {}},
        {"a template that hands over declares what others use",
         "name: d\nparams:\n  x: string\ndelegate: {param: x, to: {a: note}}\nblocks: [hi]\n", {}},
        {"never used", "name: n\nparams:\n  a: string\n  b: {type: list}\nblocks:\n  - \"{{b}}\"\n",
         {"params.a: no block uses it (write {{a}} where it should print)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got;
        for (const Error& e : ParseTemplate(c.tmpl, c.name)->Lint()) got.push_back(e.Text());
        EXPECT_EQ(got, c.want);
    }
}

// Aliases may make a small file stand for a tree larger than any walk should take: the walk
// stops at its bound and then judges nothing.
TEST(Uses, AWalkPastItsBoundJudgesNothing) {
    std::string tmpl = "name: big\nparams:\n  a: string\n  rows: list\nblocks:\n  - &l0 [\"{{x}}\", \"{{x}}\"]\n";
    for (int i = 1; i < 18; ++i)  // some 1,050,000 nodes once the aliases are followed
        tmpl += "  - &l" + std::to_string(i) + " [*l" + std::to_string(i - 1) + ", *l" + std::to_string(i - 1) + "]\n";
    tmpl += "  - each: rows\n    do: [\"{{it.y}}\"]\n";
    const auto t = ParseTemplate(tmpl, "big");
    ASSERT_NE(t->Used, nullptr);
    EXPECT_FALSE(t->Used->complete);
    EXPECT_TRUE(t->Lint().empty());
    EXPECT_EQ(problems(*t, "{rows: [{z: 1}]}").find("unknown field"), std::string::npos);
}

}  // namespace
}  // namespace blocks
