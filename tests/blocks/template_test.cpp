/*
 * Gives template files as text to ParseTemplate and checks the template it returns or the
 * TemplateError it throws. Refusals are mostly compared as whole messages, with source name,
 * wording, order and line numbers, so a change to any of these shows up here. Problems found in
 * one file can come back together in one error. The test of how infinite bounds behave goes a step
 * further and calls Expand with a value, whose refusal arrives as Errors instead.
 */
#include "blocks/template.h"

#include <gtest/gtest.h>

#include <limits>

namespace blocks {
namespace {

// The problems of a template file, one line each, or "" when it parses.
std::string problems(std::string_view file) {
    // Only TemplateError becomes text. An exception of another type leaves this helper and fails
    // the test that called it.
    try {
        ParseTemplate(file, "t.yaml");
    } catch (const TemplateError& e) {
        return e.what();
    }
    return "";
}

TEST(ParseTemplate, Reads) {
    // The params show three ways to give a type: a mapping with type, the bare word as in count,
    // and none at all, as in mood, which then reads as string.
    auto t = ParseTemplate(R"(version: 1
kind: template
name: card
description: A card
positional: title
params:
  title: {type: text, desc: The title, required: true}
  count: integer
  mood:
    enum: [calm, urgent]
    flags: true
    default: calm
    sets:
      urgent: {icon: alert, size: 30}
  n: {type: number, min: 1, max: 1e3}
delegate: {param: mood, to: {urgent: alarm}}
blocks:
  - {type: text, text: "{{title}}"}
examples:
  basic: {title: Hi}
)",
                           "t.yaml");
    EXPECT_EQ(t->Name, "card");
    EXPECT_EQ(t->Description, "A card");
    EXPECT_EQ(t->Positional, "title");
    EXPECT_EQ(t->Source, "t.yaml");
    // The call passes a source name and no directory, so Dir stays empty.
    EXPECT_EQ(t->Dir, "");
    // Params keep the order of the file, which the indices below rely on: title, count, mood, n.
    ASSERT_EQ(t->Params.size(), 4u);
    EXPECT_EQ(t->Params[0].Type, "text");
    EXPECT_EQ(t->Params[0].Desc, "The title");
    EXPECT_TRUE(t->Params[0].Required);
    EXPECT_EQ(t->Params[1].Type, "integer");
    const Param& mood = t->Params[2];
    EXPECT_EQ(mood.Type, "string");
    EXPECT_TRUE(mood.Flags);
    EXPECT_EQ(mood.Enum, (std::vector<std::string>{"calm", "urgent"}));
    EXPECT_EQ(mood.Default->Value, "calm");
    ASSERT_EQ(mood.Sets.count("urgent"), 1u);
    // Sets goes from an enum choice to the values that choice brings. They are kept as nodes, so
    // the size is compared as the text 30 and not as a number.
    EXPECT_EQ(mood.Sets.at("urgent").at("size")->Value, "30");
    EXPECT_EQ(*t->Params[3].Min, 1);
    // Bounds are read as floating point, so 1e3 in the file is 1000 here.
    EXPECT_EQ(*t->Params[3].Max, 1000);
    ASSERT_TRUE(t->Delegate);
    EXPECT_EQ(t->Delegate->Param, "mood");
    EXPECT_EQ(t->Delegate->To.at("urgent"), "alarm");
    ASSERT_NE(t->Blocks, nullptr);
    EXPECT_EQ(t->Blocks->Kind, yaml::SequenceNode);
    ASSERT_EQ(t->Examples.size(), 1u);
    EXPECT_EQ(t->Examples[0].Name, "basic");
}

// One row: file is the whole template text and want the full result of problems, where an empty
// string means the file is accepted.
struct Case {
    const char* name;
    const char* file;
    const char* want;
};

TEST(ParseTemplate, Problems) {
    const Case cases[] = {
        {"no kind is fine", "name: a\nparams: {}\nblocks: []\n", ""},
        {"kind document", "kind: document\nname: a\nblocks: []\n", "t.yaml: kind: expected kind: template [line 1]"},
        {"empty", "", "t.yaml: a template is an object with name, params and blocks"},
        {"list", "- a\n", "t.yaml: a template is an object with name, params and blocks"},
        {"scalar", "hello\n", "t.yaml: a template is an object with name, params and blocks"},
        {"bad yaml", "name: [a\n", "t.yaml: not valid YAML or JSON: did not find expected ',' or ']' [line 2]"},
        {"version quoted", "version: '1'\nname: a\nblocks: []\n", ""},
        {"version 2", "version: 2\nname: a\nblocks: []\n",
         "t.yaml: version: template version 2 needs a newer scrivlet [line 1]"},
        {"version 1.0", "version: 1.0\nname: a\nblocks: []\n",
         "t.yaml: version: template version 1.0 needs a newer scrivlet [line 1]"},
        {"type int", "name: a\nparams:\n  n: {type: int}\nblocks: []\n",
         "t.yaml: params.n.type: unknown type \"int\" (one of string, text, integer, number, boolean, list, date, any) "
         "[line 3]"},
        {"empty type", "name: a\nparams:\n  n:\nblocks: []\n",
         "t.yaml: params.n.type: unknown type \"\" (one of string, text, integer, number, boolean, list, date, any) "
         "[line 3]"},
        {"tilde type", "name: a\nparams:\n  n: ~\nblocks: []\n",
         "t.yaml: params.n.type: unknown type \"~\" (one of string, text, integer, number, boolean, list, date, "
         "any) [line 3]"},
        {"empty mapping is a string", "name: a\nparams:\n  title: {}\nblocks: []\n", ""},
        {"min on text", "name: a\nparams:\n  n: {type: text, min: 1}\nblocks: []\n",
         "t.yaml: params.n: min and max are for integer and number params [line 3]"},
        {"min of ten", "name: a\nparams:\n  n: {type: integer, min: ten}\nblocks: []\n",
         "t.yaml: params.n.min: should be a number [line 3]"},
        {"min too large", "name: a\nparams:\n  n: {type: number, max: 1e999}\nblocks: []\n",
         "t.yaml: params.n.max: should be a number [line 3]"},
        // Bounds that are not numbers would bound nothing.
        {"min nan", "name: a\nparams:\n  n:\n    type: number\n    min: .nan\nblocks: []\n",
         "t.yaml: params.n.min: should be a number [line 5]"},
        {"max inf", "name: a\nparams:\n  n: {type: integer, max: .inf}\nblocks: []\n",
         "t.yaml: params.n.max: should be a number [line 3]"},
        // The words inf and infinity read as bounds; nan would look like a bound and be none.
        {"nan and inf as words", "name: a\nparams:\n  n:\n    type: number\n    min: nan\n    max: inf\nblocks: []\n",
         "t.yaml: params.n.min: should be a number, not nan (leave it out for no bound) [line 5]"},
        {"words", "name: a\nparams:\n  n: {type: integer, min: -Infinity, max: NaN}\nblocks: []\n",
         "t.yaml: params.n.max: should be a number, not NaN (leave it out for no bound) [line 3]"},
        {"infinite bounds", "name: a\nparams:\n  n: {type: integer, min: -inf, max: INFINITY}\nblocks: []\n", ""},
        {"an infinite bound on text", "name: a\nparams:\n  n: {type: text, max: inf}\nblocks: []\n",
         "t.yaml: params.n: min and max are for integer and number params [line 3]"},
        {"typ", "name: a\nparams:\n  n: {typ: text}\nblocks: []\n",
         "t.yaml: params.n.typ: unknown field (did you mean type?) [line 3]"},
        {"nam", "nam: a\nname: a\nblocks: []\n", "t.yaml: nam: unknown field (did you mean name?) [line 1]"},
        {"titel", "titel: a\nname: a\nblocks: []\n",
         "t.yaml: titel: unknown field (fields here: blocks, delegate, description, examples, kind, name, params, "
         "positional, version) [line 1]"},
        {"delegate without blocks", "name: a\ndelegate: {param: x, to: {a: b}}\n", ""},
        {"delegate key", "name: a\ndelegate: {parm: x}\n",
         "t.yaml: delegate.parm: unknown field (fields: param, to) [line 2]"},
        {"neither", "name: a\n", "t.yaml: blocks: required [line 1]"},
        {"empty name", "name: ''\nblocks: []\n", "t.yaml: name: required [line 1]"},
        {"positional", "name: a\npositional: items\nblocks: []\n",
         "t.yaml: positional: names \"items\", which isn't a param [line 2]"},
        {"several at once", "kind: doc\nversion: 3\nblocks: []\n",
         "t.yaml: kind: expected kind: template [line 1]\nversion: template version 3 needs a newer scrivlet "
         "[line 2]\nname: required [line 1]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole text is compared, so a row also fails when an extra problem turns up or the
        // order changes.
        EXPECT_EQ(problems(c.file), c.want);
    }
}

// An infinite bound must be stored as infinity and not dropped as if it were absent, since a bound
// left out and a bound of infinity are told apart, as m shows with its Max.
TEST(ParseTemplate, InfiniteBoundsAreKept) {
    auto t = ParseTemplate("name: a\nparams:\n  n: {type: number, min: 1, max: infinity}\n"
                           "  m: {type: integer, min: -Inf}\nblocks: []\n",
                           "x");
    ASSERT_EQ(t->Params.size(), 2u);
    // Min is an optional, and an empty one equals no number, so this also checks that the bound is
    // there.
    EXPECT_EQ(t->Params[0].Min, 1.0);
    EXPECT_EQ(t->Params[0].Max, std::numeric_limits<double>::infinity());
    EXPECT_EQ(t->Params[1].Min, -std::numeric_limits<double>::infinity());
    EXPECT_FALSE(t->Params[1].Max.has_value());
}

// A bound of inf is a bound like any other: min inf and max -inf refuse every value, and
// the other two let every value through on their side.
TEST(ParseTemplate, InfiniteBoundsBound) {
    // The bounds are pasted between the braces of the param n, and the value after "n: " in the
    // data, so both must be valid YAML in those places.
    struct Case {
        const char* bounds;
        const char* value;
        std::string want;  // the refusal; empty: accepted
    };
    const Case cases[] = {
        {"min: inf", "5", "n: n should be at least +Inf, got 5 [line 1]"},
        {"min: Infinity", "1e308", "n: n should be at least +Inf, got 1e308 [line 1]"},
        {"max: -inf", "5", "n: n should be at most -Inf, got 5 [line 1]"},
        {"max: -inf", "-1e308", "n: n should be at most -Inf, got -1e308 [line 1]"},
        {"min: -inf", "-1e308", ""},
        {"max: inf", "1e308", ""},
        {"min: -inf, max: inf", "5", ""},
        {"min: 1, max: infinity", "1e300", ""},
        {"min: 1, max: infinity", "0.5", "n: n should be from 1 to +Inf, got 0.5 [line 1]"},
        {"min: inf, max: inf", "1e308", "n: n should be from +Inf to +Inf, got 1e308 [line 1]"},
    };
    // The number type runs all ten rows, integer just the three whose value is 5.
    for (const char* type : {"number", "integer"}) {
        for (const Case& k : cases) {
            // The same bounds occur in several rows and each type repeats them, so the label joins
            // type, bounds and value to tell a failure apart.
            const std::string what = std::string(type) + " " + k.bounds + ", n = " + k.value;
            // Integers take whole numbers only: their cases use the ones written without an exponent.
            const bool whole = std::string_view(k.value).find_first_of(".e") == std::string_view::npos;
            // A dot or an e marks a value not written as a plain whole number: 0.5 and 1e308 are
            // skipped for integer.
            if (std::string(type) == "integer" && !whole) continue;
            auto t = ParseTemplate(std::string("name: a\nparams:\n  n: {type: ") + type + ", " + k.bounds +
                                       "}\nblocks: []\n",
                                   "x");
            try {
                t->Expand(yaml::Parse(std::string("n: ") + k.value + "\n"), nullptr);
                // Reached only when Expand accepts the value. A row that wants a refusal then
                // fails here and shows the message that didn't come.
                EXPECT_EQ("", k.want) << what;
            } catch (const Errors& e) {
                EXPECT_EQ(e.Text(), k.want) << what;
            }
        }
    }
}

// The scalar's text decides, not its YAML type: exactly true counts, even in quotes, while True
// and yes do not.
TEST(ParseTemplate, RequiredAndFlagsReadOnlyTrue) {
    auto t = ParseTemplate("name: a\nparams:\n  a: {required: True, flags: yes}\n  b: {required: 'true'}\nblocks: []\n",
                           "x");
    // Other spellings are no error; they simply read as false.
    EXPECT_FALSE(t->Params[0].Required);
    EXPECT_FALSE(t->Params[0].Flags);
    EXPECT_TRUE(t->Params[1].Required);
}

TEST(ParseTemplate, ErrorListCarriesLines) {
    try {
        ParseTemplate("name: a\nparams:\n  x: {type: nope}\n  y: {min: 1}\nblocks: []\n", "src");
        // Without this line a file that parsed would pass the test with none of the checks in the
        // handler run.
        FAIL() << "parsed";
    } catch (const TemplateError& e) {
        EXPECT_EQ(e.Source, "src");
        // Guards the two indices below: a shorter list ends the test instead of being read past
        // its end.
        ASSERT_EQ(e.List.size(), 2u);
        EXPECT_EQ(e.List.List[0].Path, "params.x.type");
        EXPECT_EQ(e.List.List[0].Line, 3);
        // For x the type itself is wrong, so the path goes down to that field. For y the min is a
        // fine number but doesn't suit a string, the type of a param that names none, so the path
        // stops at the param.
        EXPECT_EQ(e.List.List[1].Path, "params.y");
        EXPECT_EQ(e.List.List[1].Line, 4);
    }
}

}  // namespace
}  // namespace blocks
