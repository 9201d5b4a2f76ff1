// What a template's blocks do with the names they mention: the values given held against it,
// and the author's slips it shows (a parameter no block uses, {name} for {{name}}).
#include <gtest/gtest.h>

#include "blocks/template.h"
#include "blocks/template_internal.h"
#include "text/format.h"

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

// What Lint says of a template, as the lines the user sees.
std::vector<std::string> lint(const std::string& tmpl, const std::string& name) {
    std::vector<std::string> got;
    for (const Error& e : ParseTemplate(tmpl, name)->Lint()) got.push_back(e.Text());
    return got;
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
          "blocks[2].text: {room.name} prints as written (write {{room.name}} to use the parameter) [line 11]"}},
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
    for (const Case& c : cases) EXPECT_EQ(lint(c.tmpl, c.name), c.want) << c.name;
}

// The slips of the issue's new user, word for word: a misspelt name, near-miss braces, a
// filter, keys of a plain value, a loop over a name that gives nothing, and a document setting
// declared as a param. Loop variables, names sets fill and text tokens are no slips.
TEST(Lint, SaysWhatAPlaceholderLikeTextPrints) {
    struct Case {
        const char* name;
        std::string tmpl;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"misspelt names",
         "name: letter\nparams:\n  title: string\n  name: string\nblocks:\n  - {type: header, title: \"{{titel}}\"}\n"
         "  - \"Dear {{nmae}}, {{ zzzz }}\"\n",
         {"blocks[0].title: {{titel}} names no param (did you mean title?) [line 6]",
          "blocks[1]: {{nmae}} names no param (did you mean name?) [line 7]",
          "blocks[1]: {{zzzz}} names no param (params: name, title) [line 7]"}},
        {"near misses",
         "name: n\nparams:\n  title: string\n  who: string\nblocks:\n"
         "  - \"A {{{title}}} B {{ title } C {title}} D {{who} E {{title|upper}} F {{ who.name }}\"\n",
         {"blocks[0]: {{{title}}} prints braces around the value (write {{title}}) [line 6]",
          "blocks[0]: {{ title } prints as written (write {{title}} to use the parameter) [line 6]",
          "blocks[0]: {title}} prints as written (write {{title}} to use the parameter) [line 6]",
          "blocks[0]: {{who} prints as written (write {{who}} to use the parameter) [line 6]",
          "blocks[0]: {{title|upper}} prints as written (a placeholder holds a name only: write {{title}}) [line 6]",
          "blocks[0]: {{who.name}} prints nothing: who is a string param, whose value has no keys (write {{who}}, or "
          "make who an any param) [line 6]"}},
        {"a near miss of a misspelt name points at the param",
         "name: n\nparams:\n  title: string\nblocks:\n  - \"{{titel}\"\n",
         {"blocks[0]: {{titel} prints as written (write {{title}} to use the parameter) [line 5]"}},
        {"loops, sets, keys of any and of loop items, tokens and joins",
         R"(name: ok
params:
  rows: list
  facts: any
  mood: {enum: [calm], sets: {calm: {icon: smile}}}
  when: date
blocks:
  - {type: header, title: "{{facts.title}} {{icon}} {today} {date:+1d} {label:total}", meta: "{{when}}"}
  - each: rows
    as: r
    do:
      - "{{r.name}} {{r_n}} {{mood}}"
      - text: !join ["{sep}", "{{r.a}}", "{{r.b}}"]
)",
         {}},
        {"a loop over nothing",
         "name: l\nparams:\n  rows: list\nblocks:\n  - each: rowz\n    do: [\"{{it}}\"]\n  - each: \"{{rows}}\"\n"
         "    do: [\"{{it.x}} {{rows}}\"]\n",
         {"blocks[0].each: rowz names no param (did you mean rows?) [line 5]"}},
        {"a loop variable is known only inside its loop",
         "name: l\nparams:\n  rows: list\nblocks:\n  - each: rows\n    as: r\n    do: [\"{{r}}\"]\n  - \"{{r}}\"\n",
         {"blocks[1]: {{r}} names no param (params: rows) [line 8]"}},
        {"a document setting declared and unused",
         "name: s\nparams:\n  paper: string\n  lang: string\n  title: string\nblocks:\n  - \"{{title}}\"\n",
         {"params.paper: declaring paper keeps it from setting the document's paper (leave it undeclared to let "
          "paper=58 set it)",
          "params.lang: declaring lang keeps it from setting the document's lang (leave it undeclared to let lang=el "
          "set it)"}},
        {"an unquoted placeholder is the decoder's to say, and counts as a use",
         "name: u\nparams:\n  title: string\nblocks:\n  - type: header\n    title: {{title}}\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(lint(c.tmpl, c.name), c.want) << c.name;
}

// Near-miss forms drawn broadly: braces one to three either side, white space inside, a filter,
// a format, a key, around a name the template declares and one it doesn't. What the expansion
// prints is the judge: a form is said when it prints anything but the value in its place, except
// one brace either side around a name the template doesn't know, or with a format (text tokens
// are written so); a placeholder of an unknown name is said as naming no param.
TEST(Lint, NearMissFormsAreSaidWhenTheyPrintOtherThanTheValue) {
    const std::vector<std::string> names = {"title", "zzzz", "title.key"};
    const std::vector<std::string> rests = {"", "|upper", " upper", ":x", "|"};
    int said = 0, quiet = 0;
    for (const std::string& name : names)
        for (int open = 1; open <= 3; ++open)
            for (int close = 1; close <= 3; ++close)
                for (const char* left : {"", " "})
                    for (const char* right : {"", "  "})
                        for (const std::string& rest : rests) {
                            const std::string run = std::string(size_t(open), '{') + left + name + rest + right +
                                                    std::string(size_t(close), '}');
                            const std::string tmpl = "name: g\nparams:\n  title: string\nblocks:\n  - {type: text, text: " +
                                                     text::Quote("A " + run + " B") + "}\n";
                            SCOPED_TRACE(run);
                            const auto t = ParseTemplate(tmpl, "g");
                            const yaml::NodePtr doc = t->Expand(yaml::Parse("{title: VAL}"));
                            const std::string printed =
                                yaml::Lookup(*yaml::Follow(yaml::Lookup(*doc, "blocks"))->Content[0], "text")->Value;
                            const bool known = name != "zzzz";
                            const bool single = open == 1 && close == 1;
                            const bool token = single && rest.starts_with(":");
                            std::vector<std::string> got;
                            for (const Error& e : t->Lint())
                                if (!e.Path.starts_with("params.")) got.push_back(e.Msg);
                            if (printed == "A VAL B" || (single && !known) || token) {
                                EXPECT_TRUE(got.empty()) << printed << ": " << testing::PrintToString(got);
                                ++quiet;
                            } else if (printed == "A  B" && !known) {
                                EXPECT_EQ(got, std::vector<std::string>{"{{zzzz}} names no param"}) << printed;
                                ++said;
                            } else {
                                ASSERT_EQ(got.size(), 1u) << printed;
                                EXPECT_TRUE(got[0].starts_with(run.substr(0, run.find_first_not_of('{')))) << got[0];
                                ++said;
                            }
                        }
    // The draw holds both kinds in number.
    EXPECT_GT(said, 300);
    EXPECT_GT(quiet, 20);
}

// A template with a slip in each of many texts gets enough of them said, and a count of the rest.
TEST(Lint, ManySlipsAreCounted) {
    std::string tmpl = "name: many\nparams:\n  name: string\nblocks:\n";
    for (int i = 0; i < 150; ++i) tmpl += "  - \"Dear {{nmae}}\"\n";
    const std::vector<Error> got = ParseTemplate(tmpl, "many")->Lint();
    ASSERT_EQ(got.size(), 101u);
    EXPECT_EQ(got[99].Text(), "blocks[99]: {{nmae}} names no param (did you mean name?) [line 104]");
    EXPECT_EQ(got[100].Text(), "blocks: and 50 more such texts");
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
