/*
 * Fills placeholders, conditions, loops and joins in template nodes with substAll and checks what
 * comes out. Most cases are YAML text on both sides: template and values are parsed, substituted
 * and decoded, then compared with the decoded expected text, so structure and scalar types count
 * there but lines do not. Separate tests look at what decoding hides, such as line numbers and
 * tags, and at the template and values staying unchanged. The last ones ask for more output than
 * an ExpandBudget allows and expect BudgetExceeded.
 */
#include <gtest/gtest.h>

#include "blocks/template_internal.h"

namespace blocks {
namespace {

// Reads a YAML mapping into Values. A mapping node keeps its keys and values in turn in Content,
// so entry i is a key and entry i + 1 its value.
Values valuesOf(std::string_view y) {
    Values v;
    yaml::NodePtr m = yaml::Follow(yaml::Parse(y));
    // Text that holds no node gives no values at all, so each name a template asks for is then
    // missing.
    if (m == nullptr) return v;
    // Adding 1 to i, rather than taking 1 from the size, keeps an empty mapping from wrapping the
    // unsigned size round to a huge number.
    for (size_t i = 0; i + 1 < m->Content.size(); i += 2) v[m->Content[i]->Value] = m->Content[i + 1];
    return v;
}

// The result of substituting the template text as a plain value: one list as it is,
// anything else gathered in a list (as expansion takes a template's blocks).
yaml::Value subst(std::string_view tmpl, std::string_view values) {
    // A new budget for each call, with the default limits, so one case can't use up what the next
    // one needs.
    ExpandBudget b;
    std::vector<yaml::NodePtr> r = substAll(yaml::Parse(tmpl), valuesOf(values), b);
    // A list template comes back as one sequence and is decoded as it is; a mapping is wrapped. So
    // {size: 30} is compared as [{size: 30}], while [[a]] stays [[a]]. If nothing comes back, the
    // result is an empty list.
    if (r.size() == 1 && r[0]->Kind == yaml::SequenceNode) return yaml::Decode(*r[0]);
    yaml::NodePtr list = yaml::NewSequence();
    list->Content = r;
    return yaml::Decode(*list);
}

// The expected text takes the same way through parser and decoder as the result, so 30 and '30'
// differ. The text must hold a node, as the parse result is dereferenced.
yaml::Value plain(std::string_view y) { return yaml::Decode(*yaml::Parse(y)); }

struct Case {
    const char* name;
    const char* tmpl;
    const char* values;
    const char* want;  // the list of results
};

TEST(Substitute, Table) {
    // A missing value takes away its key or list item but leaves the container, so {a: '{{x}}'}
    // ends as {}. Two rows are easy to misread. In "each if fails", no is plain text, looked up as
    // a name that has no value. In "join number sign", the part '#{{it.number}}' goes as a whole
    // when the number is missing, giving "1999 Blue" without a lone # at the end.
    const Case cases[] = {
        // Whole placeholders: missing, null and false drop the key; empty text stays.
        {"icon missing", "{type: text, icon: '{{icon}}'}", "{}", "[{type: text}]"},
        {"icon null", "{type: text, icon: '{{icon}}'}", "{icon: null}", "[{type: text}]"},
        {"icon false", "{type: text, icon: '{{icon}}'}", "{icon: false}", "[{type: text}]"},
        {"icon empty", "{type: text, icon: '{{icon}}'}", "{icon: ''}", "[{type: text, icon: ''}]"},
        {"zero stays", "{size: '{{s}}'}", "{s: 0}", "[{size: 0}]"},
        {"list stays a list", "{items: '{{items}}'}", "{items: [a, b]}", "[{items: [a, b]}]"},
        {"number stays a number", "{size: '{{size}}'}", "{size: 30}", "[{size: 30}]"},
        {"text stays text", "{size: '{{size}}'}", "{size: '30'}", "[{size: '30'}]"},
        {"spaces inside braces", "{a: '{{ name }}'}", "{name: x}", "[{a: x}]"},
        {"dotted", "{a: '{{p.city}}'}", "{p: {city: Oslo}}", "[{a: Oslo}]"},
        {"dotted through a list", "{a: '{{p.0}}'}", "{p: [x]}", "[{}]"},
        // Placeholders inside text.
        {"greeting", "['Hi {{name}}']", "{name: Sam}", "['Hi Sam']"},
        {"greeting missing", "['Hi {{name}}']", "{}", "['Hi ']"},
        {"greeting mapping", "['Hi {{name}}']", "{name: {a: 1}}", "['Hi ']"},
        {"greeting list", "['Hi {{name}}']", "{name: [Ann, Bo]}", "['Hi Ann, Bo']"},
        {"null item keeps separators", "['x{{l}}']", "{l: [a, null, b]}", "['xa, , b']"},
        {"two placeholders", "['{{a}}{{b}}']", "{a: 1, b: 2}", "['12']"},
        {"braces without a name", "['{{ }} x']", "{}", "['{{ }} x']"},
        // Lists: a whole placeholder splices a list value.
        {"splice", "[[a, '{{more}}', z]]", "{more: [b, c]}", "[[a, b, c, z]]"},
        {"splice scalar", "[[a, '{{more}}']]", "{more: b}", "[[a, b]]"},
        {"splice missing", "[[a, '{{more}}']]", "{}", "[[a]]"},
        {"no splice in text", "[[a, 'x {{more}}']]", "{more: [b, c]}", "[[a, 'x b, c']]"},
        {"chips", "[{chips: ['{{it.grade}}', '{{it.flags}}']}]", "{it: {flags: [new, hot]}}",
         "[{chips: [new, hot]}]"},
        // Conditions.
        {"if name set", "[{type: x, if: name}]", "{name: a}", "[{type: x}]"},
        {"if name missing", "[{type: x, if: name}]", "{}", "[]"},
        {"if name empty text", "[{type: x, if: name}]", "{name: ''}", "[]"},
        {"if name empty list", "[{type: x, if: name}]", "{name: []}", "[]"},
        {"if name zero", "[{type: x, if: name}]", "{name: 0}", "[{type: x}]"},
        {"if quoted false is set", "[{type: x, if: name}]", "{name: 'false'}", "[{type: x}]"},
        {"if plain yes is text", "[{type: x, if: name}]", "{name: yes}", "[{type: x}]"},
        {"if not", "[{type: x, if: '!name'}]", "{}", "[{type: x}]"},
        {"if not set", "[{type: x, if: '!name'}]", "{name: a}", "[]"},
        {"if placeholder", "[{type: x, if: '{{name}}'}]", "{name: a}", "[{type: x}]"},
        {"if either", "[{type: x, if: [a, b]}]", "{b: 1}", "[{type: x}]"},
        {"if neither", "[{type: x, if: [a, b]}]", "{}", "[]"},
        {"if and", "[{type: x, if: a and b}]", "{a: 1}", "[]"},
        {"if and both", "[{type: x, if: a and b}]", "{a: 1, b: 1}", "[{type: x}]"},
        {"if compare", "[{type: x, if: mood=urgent}]", "{mood: urgent}", "[{type: x}]"},
        {"if compare other", "[{type: x, if: mood=urgent}]", "{mood: calm}", "[]"},
        {"if compare case", "[{type: x, if: mood=urgent}]", "{mood: Urgent}", "[]"},
        {"if neither style", "[{type: x, if: '!s.style=numbered and !s.style=check'}]", "{s: {style: dot}}",
         "[{type: x}]"},
        {"if one style", "[{type: x, if: '!s.style=numbered and !s.style=check'}]", "{s: {style: check}}", "[]"},
        {"if true", "[{type: x, if: true}]", "{}", "[{type: x}]"},
        {"if false", "[{type: x, if: false}]", "{true: 1}", "[]"},
        {"negated empty holds", "[{type: x, if: '!'}]", "{}", "[{type: x}]"},
        {"item if", "[[{t: a, if: no_such}, b]]", "{}", "[[b]]"},
        {"nested if drops key", "[{type: x, box: {if: n, a: 1}}]", "{}", "[{type: x}]"},
        {"all dropped stays empty", "[{a: '{{x}}'}]", "{}", "[{}]"},
        // Loops.
        {"each missing", "[[{each: xs, do: {t: '{{it}}'}}]]", "{}", "[[]]"},
        {"each scalar", "[[{each: xs, do: {t: '{{it}}'}}]]", "{xs: a}", "[[]]"},
        {"each empty", "[[{each: xs, do: {t: '{{it}}'}}]]", "{xs: []}", "[[]]"},
        {"each literal", "[[{each: [Mon, Tue], do: {text: '{{it}} {{it_n}}'}}]]", "{}",
         "[[{text: Mon 1}, {text: Tue 2}]]"},
        {"each placeholder", "[[{each: '{{xs}}', as: t, do: [{a: '{{t.k}}'}]}]]", "{xs: [{k: 1}, {k: 2}]}",
         "[[{a: 1}, {a: 2}]]"},
        {"each if fails", "[[{each: [a], if: no, do: {t: x}}]]", "{}", "[[]]"},
        {"each without do", "[[{each: [a]}]]", "{}", "[[]]"},
        {"each hides a param", "[[{each: [a], do: {t: '{{it}}'}}, {t: '{{it}}'}]]", "{it: outer}",
         "[[{t: a}, {t: outer}]]"},
        {"nested each", "[[{each: [1, 2], as: i, do: {each: [x], as: j, do: {t: '{{i}}{{j}}'}}}]]", "{}",
         "[[{t: 1x}, {t: 2x}]]"},
        {"body list of two", "[[{each: [a, b], do: [{t: '{{it}}'}, {u: '{{it}}'}]}]]", "{}",
         "[[{t: a}, {u: a}, {t: b}, {u: b}]]"},
        // Joins.
        {"join title alone", "[{a: !join [' · ', '{{t.title}}', '{{t.room}}']}]", "{t: {title: Talk}}",
         "[{a: Talk}]"},
        {"join both", "[{a: !join [' · ', '{{t.title}}', '{{t.room}}']}]", "{t: {title: Talk, room: B}}",
         "[{a: Talk · B}]"},
        {"join none", "[{a: !join [' · ', '{{t.title}}', '{{t.room}}']}]", "{}", "[{}]"},
        {"join literal stays", "[{a: !join [', ', lit, '{{x}}']}]", "{}", "[{a: lit}]"},
        {"join spaces dropped", "[{a: !join [', ', '  ', b]}]", "{}", "[{a: b}]"},
        {"join number sign", "[{a: !join [' ', '{{it.year}}', '{{it.set}}', '#{{it.number}}']}]",
         "{it: {year: 1999, set: Blue}}", "[{a: 1999 Blue}]"},
        {"join empty", "[{a: !join []}]", "{}", "[{}]"},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a failure, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(subst(c.tmpl, c.values), plain(c.want));
    }
}

TEST(Substitute, LinesAndTags) {
    const char* tmpl = "- type: text\n  size: '{{size}}'\n  items: '{{items}}'\n  t: 'x {{size}}'\n";
    Values v = valuesOf("size: 30\nitems:\n  - a\n  - b\n");
    ExpandBudget b;
    std::vector<yaml::NodePtr> r = substAll(yaml::Parse(tmpl), v, b);
    // Stops the test here if the count is wrong, because the lines below index r[0].
    ASSERT_EQ(r.size(), 1u);
    const yaml::Node& block = *r[0]->Content[0];
    EXPECT_EQ(block.Line, 1);
    const yaml::NodePtr size = yaml::Lookup(block, "size");
    // A placeholder that is the whole scalar takes the value's type, so 30 stays an integer;
    // inside other text, as in t below, the result is a string.
    EXPECT_EQ(size->ShortTag(), "!!int");
    EXPECT_EQ(size->Line, 2);  // the template's line
    const yaml::NodePtr items = yaml::Lookup(block, "items");
    EXPECT_EQ(items->Line, 3);
    EXPECT_EQ(items->Content[0]->Line, 3);  // the items keep the data's own lines
    EXPECT_EQ(items->Content[1]->Line, 4);
    const yaml::NodePtr t = yaml::Lookup(block, "t");
    EXPECT_EQ(t->ShortTag(), "!!str");
    EXPECT_EQ(t->Value, "x 30");
    EXPECT_EQ(t->Line, 4);
}

// What substAll returns must not share a filled-in value with its inputs. Otherwise editing one
// expansion would change the values for the next use.
TEST(Substitute, LeavesTemplateAndValuesAlone) {
    yaml::NodePtr tmpl = yaml::Parse("[{a: '{{v}}', b: [x, '{{v}}']}]");
    const std::string before = yaml::Emit(*tmpl);
    Values v = valuesOf("v: {k: 1}");
    ExpandBudget b;
    std::vector<yaml::NodePtr> r = substAll(tmpl, v, b);
    // The value of a is the mapping {k: 1}, with the key k at Content[0] and the 1 at Content[1],
    // so this overwrites the 1 in the result only.
    yaml::Lookup(*r[0]->Content[0], "a")->Content[1]->Value = "changed";
    EXPECT_EQ(yaml::Emit(*tmpl), before);
    EXPECT_EQ(lookup(v, "v.k")->Value, "1");
}

TEST(Substitute, TextHelpers) {
    EXPECT_EQ(scalarText(nullptr), "");
    // The node that Parse returns is a temporary, but it lives to the end of the whole expression,
    // so the raw pointer is still valid during the call.
    EXPECT_EQ(scalarText(yaml::Parse("~").get()), "");
    EXPECT_EQ(scalarText(yaml::Parse("1.50").get()), "1.50");
    // Nested lists are flattened into one text with the same separator, while a mapping, two lines
    // down, has no text.
    EXPECT_EQ(scalarText(yaml::Parse("[a, [b, c]]").get()), "a, b, c");
    EXPECT_EQ(scalarText(yaml::Parse("{a: b}").get()), "");
    // Zero counts as set. The plain word False does not, but quoted it is text like any other, and
    // an empty mapping counts as unset.
    EXPECT_TRUE(truthy(yaml::Parse("0").get()));
    EXPECT_FALSE(truthy(yaml::Parse("False").get()));
    EXPECT_TRUE(truthy(yaml::Parse("'false'").get()));
    EXPECT_FALSE(truthy(yaml::Parse("{}").get()));
    // The result is the path between the braces. A later part may be a number, as an index would
    // be, but the first may not start with a digit, and text or a second placeholder outside the
    // braces means it isn't whole.
    EXPECT_EQ(wholePlaceholder("{{a.b_1.2}}"), "a.b_1.2");
    EXPECT_EQ(wholePlaceholder("{{a}}{{b}}"), std::nullopt);
    EXPECT_EQ(wholePlaceholder(" {{a}}"), std::nullopt);
    EXPECT_EQ(wholePlaceholder("{{1a}}"), std::nullopt);
}

TEST(Substitute, BudgetStopsBlowUp) {
    // Loops inside loops over one list of a thousand: a billion nodes unless stopped.
    std::string list = "xs: [";
    for (int i = 0; i < 1000; ++i) list += (i ? ",x" : "x");
    list += "]";
    const char* tmpl =
        "[{each: xs, do: {each: xs, do: {each: xs, do: {t: '{{it}}'}}}}]";
    ExpandBudget b;
    // Three loops of 1,000 would make 1,000,000,000 mappings, ten thousand times this limit, so
    // the throw has to come during the expansion and not after it.
    b.nodes = 100000;
    EXPECT_THROW(substAll(yaml::Parse(tmpl), valuesOf(list), b), BudgetExceeded);
}

TEST(Substitute, BudgetStopsLongText) {
    // One placeholder repeated over a long text value.
    std::string big(1 << 20, 'a');
    Values v;
    v["s"] = yaml::NewScalar(big);
    std::string many = "[\"";
    for (int i = 0; i < 100; ++i) many += "{{s}}";
    many += "\"]";
    ExpandBudget small;
    // 100 copies of 1 MiB make 100 MiB against a bound of 10 MiB. The result is a single scalar in
    // a list, so the number of nodes hardly grows and the byte limit has to do the stopping.
    small.bytes = 10 << 20;
    EXPECT_THROW(substAll(yaml::Parse(many), v, small), BudgetExceeded);
}

TEST(Substitute, BudgetStopsAliasedText) {
    // A few kilobytes of data whose aliases make a text of gigabytes once joined: the text of
    // a value stops at the byte bound, in a placeholder, a condition and a join alike.
    std::string data = "a: &a " + std::string(64 << 10, 'x') + "\nb: &b [";
    for (int i = 0; i < 1000; ++i) data += i ? ", *a" : "*a";
    data += "]\nc: [";
    for (int i = 0; i < 1000; ++i) data += i ? ", *b" : "*b";
    data += "]\n";
    const Values v = valuesOf(data);
    // The condition prints nothing, yet comparing c with x needs the text of c, so that path needs
    // the bound as well.
    for (const char* tmpl : {"['{{c}} x']", "[{type: x, if: c=x}]", "[{a: !join [',', '{{c}}']}]"}) {
        SCOPED_TRACE(tmpl);
        // The default limits have to be enough here, and each template starts with an unspent
        // budget, so a throw can't be left over from the one before.
        ExpandBudget b;
        EXPECT_THROW(substAll(yaml::Parse(tmpl), v, b), BudgetExceeded);
    }
}

}  // namespace
}  // namespace blocks
