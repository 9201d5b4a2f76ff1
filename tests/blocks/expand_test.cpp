/*
 * Checks how a template and its parameters become a document: ParseTemplate reads the template,
 * Expand fills it in as YAML nodes, and Build goes on to a decoded document that can be rendered.
 * The expand helper turns either a result or an Errors into one string, so good and bad input can
 * be compared in the same tables. Tests that care about key order or node tags look at the nodes
 * themselves, since the helper sorts keys. Delegation also needs a TemplateFinder, which looks up
 * other templates by name. The last test checks whether a problem is blamed on a parameter or on
 * the template.
 */
#include <gtest/gtest.h>

#include <map>

#include "blocks/render.h"
#include "blocks/template.h"

namespace blocks {
namespace {

// The table below runs on this one template, whose params cover value types, ranges, enums and
// sets. icon isn't a param; it gets a value only from the sets of mood or level. size has the
// default oops, which isn't an integer, so it is empty unless it is given or mood: urgent sets it
// to 30. A key whose whole value is an empty placeholder is dropped, which is why the plain case
// shows just text and type.
const char* kCard = R"(name: card
positional: title
params:
  title: {type: text, required: true}
  color: string
  count: {type: integer, min: 1, max: 10}
  least: {type: integer, min: 1}
  ratio: number
  on: boolean
  tags: list
  mood: {enum: [calm, urgent], default: calm, sets: {urgent: {icon: alert, size: 30}}}
  size: {type: integer, default: oops}
  level: {enum: [low, high], sets: {high: {icon: fire}}}
  paper: integer
blocks:
  - {type: text, text: "{{title}}", icon: "{{icon}}", size: "{{size}}"}
)";

// The expansion as a plain value, or the error text.
std::string expand(const char* tmpl, std::string_view params, const TemplateFinder& f = {}) {
    // Parsing stands outside the try, so a template that doesn't parse fails the test instead of
    // being taken for an expected "error: " text.
    auto t = ParseTemplate(tmpl, "t");
    try {
        // An empty params text is passed as a null pointer, while "~" gives a node that holds
        // null. The table checks that both count as no params.
        yaml::NodePtr doc = t->Expand(params.empty() ? nullptr : yaml::Parse(params), f);
        // Decoding and encoding again leaves just the values, so the wants needn't follow the
        // quoting, comments or key order of the template.
        yaml::NodePtr flow = yaml::Encode(yaml::Decode(*doc));
        // Encode sorts keys; the order is checked separately.
        yaml::SetFlow(*flow, true);
        std::string s = yaml::Emit(*flow);
        // The emitted text can end in a newline, which the wants leave out.
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    } catch (const Errors& e) {
        // The prefix keeps an error text from being mistaken for an expanded document.
        return "error: " + e.Text();
    }
}

struct Case {
    const char* name;
    const char* params;
    const char* want;
};

TEST(Expand, Table) {
    // Given values are checked before missing ones are told: {count: x, nope: 1} yields count,
    // nope and then title in one list. A quoted '3' is accepted for an integer, but 3.5 isn't. A
    // key that is no param is either a document setting, copied beside blocks as lang is, or an
    // error that suggests a near name or else lists the params. paper is a setting too, but this
    // template declares it, so it is used as a param and not copied.
    const Case cases[] = {
        {"plain", "{title: Hi}", "{blocks: [{text: Hi, type: text}], version: 1}"},
        {"missing required", "",
         "error: title: template card needs title (scrivlet card \"...\")"},
        {"null params", "~", "error: title: template card needs title (scrivlet card \"...\")"},
        {"list params", "[a]", "error: template card expects an object of params, got a list [line 1]"},
        {"scalar params", "hello", "error: template card expects an object of params, got \"hello\" [line 1]"},
        {"setting passes", "{title: Hi, lang: el}",
         "{blocks: [{text: Hi, type: text}], lang: el, version: 1}"},
        // The settings a receipt saved as a template from the studio carries in its example.
        {"studio settings pass", "{title: Hi, seed: s1, dir: rtl, brand: acme, style: handwritten}",
         "{blocks: [{text: Hi, type: text}], brand: acme, dir: rtl, seed: s1, style: handwritten, version: 1}"},
        {"a param of a setting's name wins", "{title: Hi, paper: 58}", "{blocks: [{text: Hi, type: text}], version: 1}"},
        {"colour", "{title: Hi, colour: red}",
         "error: colour: template card has no param \"colour\" (did you mean color?) [line 1]"},
        {"far name", "{title: Hi, zzzzzzzzzzzz: 1}",
         "error: zzzzzzzzzzzz: template card has no param \"zzzzzzzzzzzz\" (params: color, count, least, level, mood, "
         "on, paper, ratio, size, tags, title) [line 1]"},
        {"integer text", "{title: Hi, count: '3'}", "{blocks: [{text: Hi, type: text}], version: 1}"},
        {"integer fraction", "{title: Hi, count: 3.5}",
         "error: count: count should be a whole number, got \"3.5\" [line 1]"},
        {"integer range", "{title: Hi, count: 11}", "error: count: count should be from 1 to 10, got 11 [line 1]"},
        {"integer min", "{title: Hi, least: 0}", "error: least: least should be at least 1, got 0 [line 1]"},
        {"number", "{title: Hi, ratio: x}", "error: ratio: ratio should be a number, got \"x\" [line 1]"},
        {"boolean", "{title: Hi, on: maybe}", "error: on: on should be true or false, got \"maybe\" [line 1]"},
        {"list mapping", "{title: Hi, tags: {a: 1}}", "error: tags: tags should be a list, got an object [line 1]"},
        {"text list", "{title: [a]}", "error: title: title should be text, got a list [line 1]"},
        {"enum", "{title: Hi, mood: urgnt}",
         "error: mood: mood can't be \"urgnt\"; use one of calm, urgent; did you mean urgent? [line 1]"},
        {"enum far", "{title: Hi, mood: sleepy}", "error: mood: mood can't be \"sleepy\"; use one of calm, urgent [line 1]"},
        {"errors together", "{count: x, nope: 1}",
         "error: count: count should be a whole number, got \"x\" [line 1]\nnope: template card has no param "
         "\"nope\" (params: color, count, least, level, mood, on, paper, ratio, size, tags, title) [line 1]\ntitle: template card needs title (scrivlet card \"...\")"},
        {"set replaces default", "{title: Hi, mood: urgent}",
         "{blocks: [{icon: alert, size: 30, text: Hi, type: text}], version: 1}"},
        {"set never replaces given", "{title: Hi, mood: urgent, icon: star}",
         "error: icon: template card has no param \"icon\" (did you mean on?) [line 1]"},
        {"later set wins", "{title: Hi, level: high}",
         "{blocks: [{icon: fire, text: Hi, type: text}], version: 1}"},
        {"mood calm", "{title: Hi, mood: calm}", "{blocks: [{text: Hi, type: text}], version: 1}"},
    };
    for (const Case& c : cases) {
        // Names the case in the output of a failure, as the rows share one check.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expand(kCard, c.params), c.want);
    }
}

// A missing required value says how to give it: the positional one as a word, the others as
// key=value.
TEST(Expand, MissingRequiredSaysHowToGiveIt) {
    const char* tmpl = "name: card\npositional: title\nparams:\n  title: {type: text, required: true}\n"
                       "  to: {required: true}\n  tags: {type: list, required: true}\nblocks: []\n";
    // Each missing value is told, in the order in which the params are declared. The errors have
    // no line, since there is no input to point at.
    EXPECT_EQ(expand(tmpl, ""),
              "error: title: template card needs title (scrivlet card \"...\")\n"
              "to: template card needs to (give it as to=...)\n"
              "tags: template card needs tags (give it as tags=...)");
}

TEST(Expand, AParamNamedAsASettingIsAParam) {
    const char* tmpl = "name: s\nparams: {seed: {type: string}}\nblocks:\n  - {type: text, text: 'seed {{seed}}'}\n";
    // seed is declared, so it fills the text and isn't copied beside blocks. dir isn't declared
    // and passes through as a setting.
    EXPECT_EQ(expand(tmpl, "{seed: x7, dir: ltr}"), "{blocks: [{text: seed x7, type: text}], dir: ltr, version: 1}");
}

TEST(Expand, OutputOrderAndTags) {
    auto t = ParseTemplate("name: a\nparams: {n: integer, on: boolean, l: list}\nblocks:\n  - {n: '{{n}}', on: '{{on}}', "
                           "l: '{{l}}'}\n",
                           "t");
    // Args turns command line words into params: --on gives a boolean without a value, and the
    // rest are written key=value. paper and title aren't params of this template, so they go to
    // the document.
    yaml::NodePtr doc = t->Expand(t->Args({"--on", "n=3", "l=x", "paper=58", "title=T"}));
    // Keys and values alternate in Content, so 8 nodes are the four pairs version, paper, title
    // and blocks, with each key at an even index and its value right after it. The count is
    // asserted first because fixed indices follow.
    ASSERT_EQ(doc->Content.size(), 8u);
    EXPECT_EQ(doc->Content[0]->Value, "version");
    EXPECT_EQ(doc->Content[1]->ShortTag(), "!!int");
    EXPECT_EQ(doc->Content[2]->Value, "paper");
    EXPECT_EQ(doc->Content[3]->Value, "58");
    EXPECT_EQ(doc->Content[4]->Value, "title");
    EXPECT_EQ(doc->Content[6]->Value, "blocks");
    const yaml::Node& block = *doc->Content[7]->Content[0];
    EXPECT_EQ(yaml::Lookup(block, "n")->ShortTag(), "!!str");  // typed on the command line, stays text
    EXPECT_EQ(yaml::Lookup(block, "on")->ShortTag(), "!!bool");
    // l=x gives a single word, yet a param of type list has to arrive as a sequence.
    EXPECT_EQ(yaml::Lookup(block, "l")->Kind, yaml::SequenceNode);
    // A declared paper is the template's own: the document gets no paper key.
    auto p = ParseTemplate("name: a\nparams: {paper: integer}\nblocks: []\n", "t");
    yaml::NodePtr d2 = p->Expand(yaml::Parse("{paper: 58}"));
    // Index 2 holds the second key, so blocks follows version directly.
    EXPECT_EQ(d2->Content[2]->Value, "blocks");
}

// A date parameter's true is today: inside a text it becomes the {today} token, which the
// painter prints in the document's language; placed whole it stays true, which a date field
// reads as today (or the time); in conditions and sets it is true as before. A date written
// out, or a quoted "true", is text.
TEST(Expand, ADateGivenTrueIsToday) {
    const char* tmpl = R"(name: d
params:
  made: {type: date, default: true}
blocks:
  - {type: text, text: "Made {{made}}", if: made}
  - {type: header, title: x, meta: "{{made}}"}
  - {type: text, text: !join [" ", "{{made}}", "{{made.x}}"]}
  - {type: text, text: "{{made}}", if: made=true}
)";
    struct Case {
        const char* params;
        const char* want;
    };
    // The result for both a left-out made, which takes the default, and made: true. In the third
    // block made.x has no value, and !join skips it along with its separator, so the text is
    // {today} without a blank at the end.
    const std::string today = "{blocks: [{text: 'Made {today}', type: text}, {meta: true, title: x, type: header}, "
                              "{text: '{today}', type: text}, {text: true, type: text}], version: 1}";
    // A written date doesn't meet if: made=true, so the fourth block goes. With false the first
    // and fourth blocks go and the header loses its meta, but the joined text of the third still
    // prints false. The first two rows point into the buffer of today, which therefore has to
    // outlive this table.
    const Case cases[] = {
        {"", today.c_str()},
        {"{made: true}", today.c_str()},
        {"{made: 2024-05-01}", "{blocks: [{text: Made 2024-05-01, type: text}, {meta: 2024-05-01, title: x, type: "
                               "header}, {text: 2024-05-01, type: text}], version: 1}"},
        {"{made: 'true'}", "{blocks: [{text: Made true, type: text}, {meta: \"true\", title: x, type: header}, "
                           "{text: \"true\", type: text}, {text: \"true\", type: text}], version: 1}"},
        {"{made: false}", "{blocks: [{title: x, type: header}, {text: \"false\", type: text}], version: 1}"},
    };
    for (const Case& c : cases) EXPECT_EQ(expand(tmpl, c.params), c.want) << c.params;
}

// What the page shows: the date a text around a date parameter given true prints is the one
// {today} prints, in the document's language; not the word true.
TEST(Expand, ADateGivenTruePrintsAsTodayPrints) {
    auto t = ParseTemplate("name: d\nparams:\n  made: {type: date, default: true}\nblocks:\n"
                           "  - {type: text, text: \"Made {{made}}\"}\n",
                           "t");
    Options o;
    o.Lang = "el";
    // One fixed time serves all the renders here, so the pages can't differ because the clock
    // moved on.
    o.Now = std::chrono::system_clock::time_point(std::chrono::seconds(1765900000));
    // Renders a document with just this text, as the page to compare with. o is captured by
    // reference, so the language is the one set at the time of the call. The single quotes keep
    // the braces of {today} from being read as YAML.
    const auto page = [&](const std::string& text) {
        return Render(Parse("version: 1\nblocks:\n  - {type: text, text: '" + text + "'}\n"), o).Page;
    };
    const pil::Image made = Render(t->Build(nullptr), o).Page;
    EXPECT_EQ(made.Bytes(), page("Made {today}").Bytes());
    // The equality above would prove little if different texts gave the same page; this shows that
    // they don't.
    EXPECT_NE(made.Bytes(), page("Made true").Bytes());
    // made was already rendered with the first language and stays as it is, so the change affects
    // only the new render it is compared with.
    o.Lang = "en";
    EXPECT_NE(made.Bytes(), Render(t->Build(nullptr), o).Page.Bytes());
}

TEST(Expand, DefaultOfWrongTypeIsSilent) {
    // size defaults to "oops", an integer parameter: no value, so the key goes.
    auto t = ParseTemplate("name: a\nparams: {size: {type: integer, default: oops}}\nblocks: [{s: '{{size}}', t: x}]\n",
                           "t");
    yaml::NodePtr doc = t->Expand(nullptr);
    // The list of blocks is at index 3, after version, its value and the key blocks. An index of
    // -1 means that the key is absent, not that it is there with an empty value.
    EXPECT_EQ(yaml::KeyIndex(*doc->Content[3]->Content[0], "s"), -1);
}

TEST(Expand, EmptyResult) {
    // nope is no param, so the condition doesn't hold and the only block is dropped. blocks must
    // still be there as an empty list, not left out or null.
    auto t = ParseTemplate("name: a\nblocks: [{type: text, if: nope}]\n", "t");
    yaml::NodePtr doc = t->Expand(nullptr);
    EXPECT_EQ(doc->Content[3]->Kind, yaml::SequenceNode);
    EXPECT_TRUE(doc->Content[3]->Content.empty());
}

TEST(Expand, Delegation) {
    std::map<std::string, std::shared_ptr<const Template>> found;
    found["alarm"] = ParseTemplate("name: alarm\nparams: {title: text}\nblocks: [{t: 'ALARM {{title}}'}]\n", "a");
    // Both loop templates default m to x and send x to each other, so the hand-over goes on even
    // when m isn't passed along. start makes the 1st hand-over, loop1 the 2nd and loop2 the 3rd
    // and each odd one after it; the 17th, the first past the limit of 16, is thus loop2's, and
    // the error names it.
    found["loop1"] = ParseTemplate("name: loop1\nparams: {m: {default: x}}\ndelegate: {param: m, to: {x: loop2}}\n", "l1");
    found["loop2"] = ParseTemplate("name: loop2\nparams: {m: {default: x}}\ndelegate: {param: m, to: {x: loop1}}\n", "l2");
    // An unknown name is answered with a null pointer, which leads to the "doesn't exist" error
    // below. The lambda holds found by reference, so the map must outlive it.
    TemplateFinder f = [&](const std::string& n) -> std::shared_ptr<const Template> {
        auto it = found.find(n);
        return it == found.end() ? nullptr : it->second;
    };
    // urgent goes to alarm, which the finder knows, and odd to a name it doesn't know. Another
    // mood, such as the default calm, uses the chooser's own blocks. title is handed on to alarm,
    // and mood, which alarm doesn't declare, causes no error there.
    const char* chooser = R"(name: chooser
params: {mood: {default: calm}, title: text}
delegate: {param: mood, to: {urgent: alarm, odd: missing}}
blocks: [{t: '{{title}}'}]
)";
    EXPECT_EQ(expand(chooser, "{mood: urgent, title: Hi}", f), "{blocks: [{t: ALARM Hi}], version: 1}");
    EXPECT_EQ(expand(chooser, "{mood: calm, title: Hi}", f), "{blocks: [{t: Hi}], version: 1}");
    EXPECT_EQ(expand(chooser, "{title: Hi}", f), "{blocks: [{t: Hi}], version: 1}");
    EXPECT_EQ(expand(chooser, "{mood: odd}", f), "error: template chooser delegates to missing, which doesn't exist");
    // No finder is given here, so the helper passes an empty one and the hand-over to alarm is
    // refused before a lookup.
    EXPECT_EQ(expand(chooser, "{mood: urgent}"),
              "error: mood: chooser delegates to the template alarm, and an x- block can't delegate");
    // Two templates handing over to each other end with an error.
    EXPECT_EQ(expand("name: start\ndelegate: {param: m, to: {x: loop1}}\n", "{m: x}", f),
              "error: template loop2 delegates more than 16 times in a row (check the delegate: of the templates for a "
              "loop)");
    // Nothing to hand over on, and no blocks of its own.
    EXPECT_EQ(expand("name: only\ndelegate: {param: m, to: {a: alarm, b: alarm}}\n", "{}", f),
              "error: m: template only has no blocks of its own (give m one of a, b)");
}

TEST(Expand, TemplateWithoutBlocksOrDelegate) {
    // Made in code rather than read from a file: nothing to expand is an error, not a crash.
    Template t;
    // Only the name is filled in, so that the message can say which template is bare.
    t.Name = "bare";
    try {
        t.Expand(nullptr);
        // Reached only if Expand returns; without it a missing error would go unnoticed.
        FAIL() << "expanded";
    } catch (const Errors& e) {
        EXPECT_EQ(e.Text(), "template bare has no blocks of its own");
    }
}

// A value that doesn't decode is said of the parameter that gave it; what the template makes
// wrong by itself stays the template's.
TEST(Build, ProblemsAreSaidOfTheParamThatGaveThem) {
    // The params reach the blocks by different routes: items is copied whole into line-items,
    // parts is looped over item by item, facts becomes the rows of kv, and oops switches on a
    // divider with an unknown field of the template's own. A param that is left out makes no
    // block, so each case triggers just the blocks it gives values for.
    const char* shop = R"(name: shop
params:
  items: {type: list, desc: "Lines: [{name, price}]."}
  parts: {type: list, desc: "Parts: [{name, count}]."}
  facts: any
  oops: boolean
blocks:
  - {type: line-items, if: items, items: "{{items}}"}
  - each: "{{parts}}"
    as: p
    do:
      - {type: section, text: "{{p.name}}"}
  - {type: kv, if: facts, rows: "{{facts}}"}
  - {type: divider, if: oops, stlye: wavy}
)";
    struct Case {
        const char* name;
        const char* params;
        bool fault;  // the template's own
        std::string want;
    };
    // Block indices count the blocks that were made: the divider is blocks[0] alone and blocks[1]
    // after the line-items. A problem in a copied value is told by its path in the params, such as
    // items[1].price. In parts the 3 has no name, so the section gets no text; the message names
    // parts[1], the item that led to it, and adds the param's desc.
    const Case cases[] = {
        {"a copied value, deep in it", "{items: [{name: A, price: 2}, {name: B, price: abc}]}", false,
         "items[1].price: expected a number, got \"abc\""},
        {"the whole value", "{facts: 5}", false, "facts: expected rows, got \"5\" (write key: value lines)"},
        {"an item of a list the template loops over", "{parts: [{name: Top}, 3]}", false,
         "parts[1]: the template can't use \"3\": text: required (parts: Parts: [{name, count}].)"},
        {"made by the template", "{oops: true}", true, "blocks[0].stlye: unknown field (did you mean style?) [line 14]"},
        {"both", "{items: [{name: A, price: x}], oops: true}", true,
         "blocks[1].stlye: unknown field (did you mean style?) [line 14]\nitems[0].price: expected a number, got \"x\""},
    };
    const auto t = ParseTemplate(shop, "shop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            t->Build(yaml::Parse(c.params));
            // ADD_FAILURE lets the loop go on, where FAIL would return and skip the remaining
            // cases.
            ADD_FAILURE() << "built";
        } catch (const TemplateFault& e) {
            // When both kinds of problem occur, the fault wins: a TemplateFault is thrown and its
            // list holds the template's problem and the param's.
            EXPECT_TRUE(c.fault);
            EXPECT_EQ(e.Text(), c.want);
        } catch (const Errors& e) {
            // What arrives here isn't a TemplateFault, so the case must be one where the given
            // params are to blame.
            EXPECT_FALSE(c.fault);
            EXPECT_EQ(e.Text(), c.want);
            // The lines known while building are those of the template's text, which would mislead
            // someone who gave only the params. A line of 0 also keeps the [line N] ending out of
            // the text.
            for (const Error& err : e.List) EXPECT_EQ(err.Line, 0) << "a line of the template's";
        }
    }
    // Values that fit must build, which shows that the param cases above fail by their values and
    // not by the template. oops is left out because its divider can't pass.
    EXPECT_NO_THROW(t->Build(yaml::Parse("{items: [{name: A, price: 2}], parts: [{name: Top}], facts: {a: b}}")));
}

}  // namespace
}  // namespace blocks
