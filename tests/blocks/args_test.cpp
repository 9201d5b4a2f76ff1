/*
 * Feeds command words to a parsed template's Args and compares the outcome as one line of text.
 * The helper args flattens the resulting mapping, or the error, into a string, so a table row can
 * state key order, values and tags at once. The last test calls argValue directly to look at node
 * positions.
 */
#include <gtest/gtest.h>

#include "blocks/template_internal.h"

namespace blocks {
namespace {

// Covers the kinds of parameter the words can address: bare words go to text, each style value is
// a flag of its own (--fridge gives style=fridge), and the booleans are flags that take no value.
const char* kNote = R"(name: note
positional: text
params:
  text: text
  from: text
  title: text
  style: {enum: [door, fridge, alert, plain], flags: true}
  upper: boolean
  upside_down: boolean
blocks: []
)";

// The mapping as "key=value" items with the value's tag, or the error text.
std::string args(const char* tmpl, std::vector<std::string> words) {
    // Parsed outside the try, so a broken template fails the test instead of passing for an
    // expected error.
    auto t = ParseTemplate(tmpl, "t");
    yaml::NodePtr m;
    try {
        m = t->Args(words);
    } catch (const Error& e) {
        return "error: " + e.Text();
    }
    std::string out;
    for (size_t i = 0; i + 1 < m->Content.size(); i += 2) {
        const yaml::Node& v = *m->Content[i + 1];
        if (!out.empty()) out += " ";
        out += m->Content[i]->Value + "=";
        if (v.Kind == yaml::ScalarNode) {
            // The tag follows the value directly, which tells text from other types: paper=58
            // gives "58!!str", upper=true gives "true!!bool".
            out += v.Value + v.ShortTag();
        } else {
            // SetFlow changes the whole subtree, so it works on a copy and leaves the mapping as
            // Args made it.
            yaml::NodePtr c = yaml::DeepCopy(v);
            yaml::SetFlow(*c, true);
            std::string s = yaml::Emit(*c);
            // Emit ends its text with a line break, which is cut off.
            out += s.substr(0, s.size() - 1);
        }
    }
    return out;
}

struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* want;
};

TEST(Args, Table) {
    // Order matters in the expected text. Bare words are joined with spaces and come after the
    // named pairs, wherever they stood. A repeated key keeps its first place with its last value:
    // from=A title=T from=B gives from=B, then title=T.
    const Case cases[] = {
        {"none", {}, ""},
        {"note", {"Out for lunch", "--fridge", "from=Sam"}, "style=fridge!!str from=Sam!!str text=Out for lunch!!str"},
        {"words joined", {"Ana", "Ben", "Cleo"}, "text=Ana Ben Cleo!!str"},
        {"value flag", {"--title", "Hardware"}, "title=Hardware!!str"},
        {"value flag takes dashes", {"--title", "--fridge"}, "title=--fridge!!str"},
        {"value flag last", {"--title"}, "error: --title needs a value: --title VALUE or title=VALUE"},
        {"boolean flag", {"--upside_down"}, "upside_down=true!!bool"},
        {"negation", {"--no-upside_down"}, "upside_down=false!!bool"},
        {"negation of nothing", {"--no-such"}, "such=false!!bool"},
        {"negation with equals", {"--no-a=b"}, "a=b=false!!bool"},
        {"list value", {"items=[screws, glue, {text: sandpaper, qty: 3}]"},
         "items=[screws, glue, {text: sandpaper, qty: 3}]"},
        {"mapping value", {"labels={greeting: Hi}"}, "labels={greeting: Hi}"},
        {"number stays text", {"paper=58"}, "paper=58!!str"},
        {"true is a boolean", {"upper=true"}, "upper=true!!bool"},
        {"True stays text", {"upper=True"}, "upper=True!!str"},
        {"broken list", {"items=[a, b"},
         "error: items=[a, b: not a list: did not find expected ',' or ']' (close the brackets, or give text that "
         "starts with [ in a -d file)"},
        {"broken mapping", {"--from", "{name: Sam"},
         "error: from={name: Sam: not a mapping: did not find expected ',' or '}' (close the braces, or give text "
         "that starts with { in a -d file)"},
        {"dashed pair", {"--from=Sam"}, "from=Sam!!str"},
        {"repeated key", {"from=A", "title=T", "from=B"}, "from=B!!str title=T!!str"},
        {"bare word wins", {"text=x", "hello"}, "text=hello!!str"},
        {"after double dash", {"--", "--fridge", "from=Sam"}, "text=--fridge from=Sam!!str"},
        {"single dash and equals first", {"-x", "=y", "-", ""}, "text=-x =y - !!str"},
        {"misspelt flag", {"--fridg"}, "error: template note has no --fridg flag; did you mean --fridge?"},
        {"far flag", {"--zzzzzzzz"},
         "error: template note has no --zzzzzzzz flag; flags: --door --fridge --alert --plain --upper --upside_down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(args(kNote, c.words), c.want);
    }
}

// With a list as the positional parameter, bare words become separate items instead of one joined
// text. Without a positional parameter they are refused, and a template with no flags gets no list
// of flags in its error.
TEST(Args, Positional) {
    const char* list = "name: shop\npositional: items\nparams: {items: list}\nblocks: []\n";
    EXPECT_EQ(args(list, {"Ana", "Ben", "Cleo"}), "items=[Ana, Ben, Cleo]");
    const char* none = "name: plain\nparams: {a: text}\nblocks: []\n";
    EXPECT_EQ(args(none, {"word"}), "error: template plain takes no bare words; use key=value");
    EXPECT_EQ(args(none, {"--x"}), "error: template plain has no --x flag");
}

TEST(Args, ValueWordLines) {
    yaml::NodePtr v = argValue("items", "[a, {b: c}]");
    ASSERT_EQ(v->Kind, yaml::SequenceNode);
    EXPECT_EQ(v->Line, 1);
    // Columns count from the start of the value, not of the word with its key: in "[a, {b: c}]"
    // the brace is the fifth character.
    EXPECT_EQ(v->Content[1]->Column, 5);
    EXPECT_EQ(argValue("upper", "false")->ShortTag(), "!!bool");
    EXPECT_THROW(argValue("labels", "{"), Error);
}

}  // namespace
}  // namespace blocks
