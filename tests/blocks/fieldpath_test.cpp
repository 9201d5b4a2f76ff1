// Field paths: splitting them, and the walk over a kind's field tables that the studio's
// editor asks before it changes a document.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "blocks/commerce.h"
#include "blocks/data.h"
#include "blocks/decoder.h"
#include "blocks/drawing.h"
#include "blocks/fieldpath.h"
#include "blocks/layout.h"
#include "blocks/lists.h"
#include "blocks/text.h"
#include "support/usage.h"
#include "yaml/yaml.h"

namespace blocks {
namespace {

PathStep key(std::string k) { return {std::move(k), 0}; }
PathStep at(int64_t i) { return {"", i}; }

std::string splitError(std::string_view path) {
    try {
        SplitPath(path);
    } catch (const Error& e) {
        EXPECT_TRUE(e.Path.empty());
        return e.Text();
    }
    return "no error";
}

TEST(SplitPath, Steps) {
    struct Case {
        std::string path;
        std::vector<PathStep> want;
    };
    const Case cases[] = {
        {"", {}},
        {"...", {}},
        {"..a..b.", {key("a"), key("b")}},
        {"blocks[2].items[0].text", {key("blocks"), at(2), key("items"), at(0), key("text")}},
        {"blocks[2]items", {key("blocks"), at(2), key("items")}},
        {"[3]", {at(3)}},
        {"rows[1][0]", {key("rows"), at(1), at(0)}},
        {"a]b", {key("a]b")}},
        {"a b.c d", {key("a b"), key("c d")}},
        {"a[+2]", {key("a"), at(2)}},
        {"a[-0]", {key("a"), at(0)}},
        {"a[007]", {key("a"), at(7)}},
        {"a[9223372036854775807]", {key("a"), at(INT64_MAX)}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitPath(c.path), c.want) << c.path;
}

TEST(SplitPath, Refusals) {
    struct Case {
        std::string path, want;
    };
    const Case cases[] = {
        {"a[1", "unclosed [ in field path"},
        {"a[1].b[", "unclosed [ in field path"},
        {"a[x]", R"(bad index "x" in field path)"},
        {"a[]", R"(bad index "" in field path)"},
        {"a[-1]", R"(bad index "-1" in field path)"},
        {"a[ 1]", R"(bad index " 1" in field path)"},
        {"a[1 ]", R"(bad index "1 " in field path)"},
        {"a[+]", R"(bad index "+" in field path)"},
        {"a[1.5]", R"(bad index "1.5" in field path)"},
        {"a[9223372036854775808]", R"(bad index "9223372036854775808" in field path)"},
        {"a[-9223372036854775808]", R"(bad index "-9223372036854775808" in field path)"},
        {"a[\"]", R"(bad index "\"" in field path)"},
    };
    for (const Case& c : cases) EXPECT_EQ(splitError(c.path), c.want) << c.path;
}

// A caller's path is bounded in bytes and steps, refused whole, and never costs more than a
// pass over it, whatever its shape.
TEST(SplitPath, BoundsOnCallersPaths) {
    std::string deep;
    for (size_t i = 0; i < kMaxPathSteps; ++i) deep += "[1]";
    EXPECT_EQ(SplitPath(deep).size(), kMaxPathSteps);
    EXPECT_EQ(splitError(deep + "[1]"),
              "field path is too deep (more than " + std::to_string(kMaxPathSteps) + " steps)");
    EXPECT_EQ(splitError(std::string(kMaxPathSteps + 1, 'a') + std::string(kMaxPathSteps + 1, '.')),
              "no error");  // dots are not steps
    std::string dotted;
    for (size_t i = 0; i <= kMaxPathSteps; ++i) dotted += "a.";
    EXPECT_NE(splitError(dotted).find("too deep"), std::string::npos);

    const std::string longest(kMaxPathBytes, 'k');
    ASSERT_EQ(SplitPath(longest).size(), 1u);
    EXPECT_EQ(splitError(longest + "k"), "field path is too long (" + std::to_string(kMaxPathBytes + 1) +
                                             " bytes; at most " + std::to_string(kMaxPathBytes) + ")");
    EXPECT_EQ(splitError(std::string(10 << 20, '[')), "field path is too long (10485760 bytes; at most 4096)");

    // Brackets without an end, and an index as long as the path allows, answered in time that
    // grows with the path and no faster: 200 rounds cost about what reading as many valid paths
    // as long costs, and work that went back over the path would cost a thousand times that.
    EXPECT_EQ(splitError(std::string(kMaxPathBytes, '[')), "unclosed [ in field path");
    EXPECT_EQ(splitError("[" + std::string(kMaxPathBytes - 2, '9') + "]").substr(0, 10), "bad index ");
    EXPECT_EQ(SplitPath(std::string(kMaxPathBytes / 2, 'a') + "[0]").size(), 2u);
    const std::string unclosed(kMaxPathBytes, '['), index = "[" + std::string(kMaxPathBytes - 2, '9') + "]",
                      half = std::string(kMaxPathBytes / 2, 'a') + "[0]";
    const support::Weighed w = support::Weigh(
        [&] {
            return support::MeasureForked([&] {
                size_t steps = 0;
                for (int i = 0; i < 200; ++i) {
                    for (const std::string& bad : {unclosed, index}) {
                        try {
                            SplitPath(bad);
                            return "no error for " + std::to_string(bad.size()) + " bytes from " + bad.front();
                        } catch (const Error&) {
                        }
                    }
                    steps += SplitPath(half).size();
                }
                return std::to_string(steps) + " steps";
            });
        },
        [&] {
            return support::MeasureForked([&] {
                size_t steps = 0;
                for (int i = 0; i < 600; ++i) steps += SplitPath(longest).size();
                return std::to_string(steps);
            });
        },
        10);
    ASSERT_TRUE(w.work.ok);
    EXPECT_EQ(w.work.result, "400 steps");
    if (!support::kSanitized) {
        EXPECT_TRUE(w.within()) << w.describe();
    }
}

TEST(TypeAt, WalksTheFieldTables) {
    struct Case {
        std::string kind, path;
        const TypeDesc* want;
    };
    const Case cases[] = {
        {"heading", "", typeOf<Heading>()},
        {"heading", "text", typeOf<std::string>()},
        {"heading", "id", typeOf<std::string>()},  // a field every block takes
        {"heading", "level", typeOf<int64_t>()},
        {"header", "meta", typeOf<Stamp>()},
        {"header", "rule", typeOf<bool>()},  // optional: looked through
        {"kv", "rows", typeOf<Rows>()},
        {"kv", "items", typeOf<Rows>()},  // an alias
        {"kv", "rows[0]", rowType()},
        {"kv", "rows[0].key", typeOf<std::string>()},
        {"kv", "rows[0].value", typeOf<std::string>()},
        {"kv", "rows[0][1]", typeOf<std::string>()},
        {"kv", "rows[0].other", nullptr},
        {"kv", "rows.key", nullptr},
        {"list", "items[99]", typeOf<Item>()},
        {"list", "items[0].done", typeOf<bool>()},
        {"list", "items.done", nullptr},
        {"list", "items[0][1]", nullptr},
        {"numbered", "items[0].text", typeOf<std::string>()},
        {"checklist", "sections[1].items[2].qty", typeOf<std::string>()},
        {"bars", "data[0].value", typeOf<double>()},
        {"chart", "data[0]", typeOf<Point>()},
        {"line-items", "items[3].name", typeOf<std::string>()},
        {"chips", "items[0]", typeOf<Chip>()},
        {"table", "rows[1][2]", typeOf<std::string>()},
        {"table", "columns[0].align", typeOf<std::string>()},
        {"frame", "blocks", typeOf<Blocks>()},
        {"frame", "blocks[0]", blockType()},
        {"frame", "blocks[0].text", nullptr},  // a new walk starts at the nested block
        {"rotate", "blocks[5]", blockType()},
        {"row", "cols[1]", typeOf<Blocks>()},
        {"row", "cols[1][0]", blockType()},
        {"row", "columns[1][0]", blockType()},
        {"row", "cols.x", nullptr},
        {"heading", "text.size", nullptr},
        {"heading", "text[0]", nullptr},
        {"heading", "Text", nullptr},  // names are compared exactly
        {"heading", "nothing", nullptr},
        {"nothing", "", nullptr},
        {"x-card", "text", nullptr},
    };
    for (const Case& c : cases) {
        const TypeDesc* got = typeAt(c.kind, SplitPath(c.path));
        EXPECT_EQ(got, c.want) << c.kind << " " << c.path << ": got " << (got ? got->name : "none");
    }
}

// The line NodeAt finds for a path in a document: the line of the value the path names, or
// of the nearest node above it when the rest is not written.
int lineAt(std::string_view doc, const TypeDesc* t, std::string_view path) {
    const yaml::NodePtr root = yaml::Follow(yaml::Parse(doc));
    const yaml::Node* n = NodeAt(root.get(), t, path);
    return n != nullptr ? n->Line : -1;
}

TEST(NodeAt, FindsTheValueByNameOrAlias) {
    const char* draw = "type: draw\nview: [200, 60]\nitems:\n  - {shape: circle, r: 5}\n  - shape: icon\n"
                       "    name: star\n";
    const char* kv = "type: kv\nitems:\n  - [a, 1]\n  - b: 2\n";
    struct Case {
        const char* doc;
        const TypeDesc* t;
        std::string path;
        int want;
    };
    const Case cases[] = {
        {draw, typeOf<Draw>(), "", 1},
        {draw, typeOf<Draw>(), "view", 2},
        {draw, typeOf<Draw>(), "view[1]", 2},
        {draw, typeOf<Draw>(), "shapes", 4},  // written as its alias items; a list starts at its first item
        {draw, typeOf<Draw>(), "shapes[1]", 5},
        {draw, typeOf<Draw>(), "shapes[1].icon", 6},  // the alias name, inside an item
        {draw, typeOf<Draw>(), "items[1].name", 6},  // a path may use the aliases too
        // What is not written: the nearest node above it.
        {draw, typeOf<Draw>(), "shapes[1].r", 5},
        {draw, typeOf<Draw>(), "shapes[7]", 4},
        {draw, typeOf<Draw>(), "height", 1},
        {draw, typeOf<Draw>(), "view.x", 2},
        {draw, typeOf<Draw>(), "shapes[", 1},  // a path that doesn't split
        // Without a type, keys are taken as written.
        {draw, nullptr, "shapes[1]", 1},
        {draw, nullptr, "items[1].name", 6},
        {kv, typeOf<KV>(), "rows[1]", 4},
        {kv, typeOf<KV>(), "rows[0][1]", 3},
        // Aliases and the document node are followed.
        {"a: &x {b: {c: 1}}\nd: *x\n", nullptr, "d.b.c", 1},
        {"paper: 76\nblocks: []\n", typeOf<Document>(), "paper", 1},
        {"version: 1\n\npaper: 76\n", typeOf<Document>(), "paper", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(lineAt(c.doc, c.t, c.path), c.want) << c.doc << c.path;
    EXPECT_EQ(NodeAt(nullptr, nullptr, "a.b"), nullptr);
}

// Drawn trees of mappings and lists, written out one value a line: every node's own path
// leads to it, and a path that goes on past what is written stops at its last node.
TEST(NodeAt, EveryPathOfADrawnTree) {
    std::mt19937 rng(7);
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int round = 0; round < 200; ++round) {
        // Each node as written: its path and the line it starts on.
        std::vector<std::pair<std::string, int>> nodes;
        std::string doc;
        int line = 0;
        const std::function<void(const std::string&, int, int)> grow = [&](const std::string& path, int indent,
                                                                             int depth) {
            const int n = 1 + pick(4);
            const bool list = pick(2) == 0;
            for (int i = 0; i < n; ++i) {
                const std::string key = "k" + std::to_string(pick(1000)) + "_" + std::to_string(i);
                const std::string at = list ? path + "[" + std::to_string(i) + "]"
                                            : (path.empty() ? key : path + "." + key);
                const std::string lead = std::string(size_t(indent), ' ') + (list ? "- " : key + ": ");
                if (depth < 4 && pick(3) == 0) {
                    doc += std::string(size_t(indent), ' ') + (list ? "-" : key + ":") + "\n";
                    nodes.emplace_back(at, ++line);
                    grow(at, indent + 2, depth + 1);
                } else {
                    doc += lead + "v" + std::to_string(i) + "\n";
                    nodes.emplace_back(at, ++line);
                }
            }
        };
        grow("", 0, 0);
        const yaml::NodePtr root = yaml::Parse(doc);
        for (const auto& [path, want] : nodes) {
            const yaml::Node* n = NodeAt(root.get(), nullptr, path);
            ASSERT_NE(n, nullptr) << doc << path;
            // A nested mapping or list starts on the line after its key; its key's line is its
            // parent's entry, so both are accepted as the node's own place.
            EXPECT_TRUE(n->Line == want || (n->Kind != yaml::ScalarNode && n->Line == want + 1))
                << doc << path << ": line " << n->Line;
            EXPECT_EQ(NodeAt(root.get(), nullptr, path + ".nothing.here"), n) << doc << path;
            EXPECT_EQ(NodeAt(root.get(), nullptr, path + "[99]"), n) << doc << path;
        }
    }
}

TEST(HasField, ByNameOrAliasAtThePlace) {
    struct Case {
        std::string kind, path, field;
        bool want;
    };
    const Case cases[] = {
        {"heading", "", "id", true},
        {"heading", "", "text", true},
        {"heading", "", "face", true},
        {"heading", "", "src", false},
        {"image", "", "path", true},  // the alias of src
        {"image", "", "src", true},
        {"list", "items[0]", "done", true},
        {"list", "items[0]", "Done", false},
        {"big", "", "min", true},
        {"kv", "rows[0]", "key", false},  // a row is no record
        {"kv", "rows[0].key", "x", false},
        {"draw", "shapes[2]", "points", true},
        {"draw", "items[2]", "name", true},  // items names shapes; name is the alias of icon
        {"frame", "blocks[0]", "text", false},
        {"nothing", "", "id", false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasField(c.kind, SplitPath(c.path), c.field), c.want) << c.kind << " " << c.path << " " << c.field;
}

TEST(IsBlockAt, OnlyOneWholeBlock) {
    struct Case {
        std::string kind, path;
        bool want;
    };
    const Case cases[] = {
        {"row", "cols[0][1]", true},  {"row", "cols[0]", false},     {"row", "cols", false},
        {"frame", "blocks[0]", true}, {"frame", "blocks", false},    {"rotate", "blocks[2]", true},
        {"heading", "", false},       {"list", "items[0]", false},   {"nothing", "blocks[0]", false},
        {"frame", "blocks[0].text", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBlockAt(c.kind, SplitPath(c.path)), c.want) << c.kind << " " << c.path;
}

TEST(Shorthand, TheFieldABareScalarFills) {
    struct Case {
        std::string kind, path, want;
    };
    const Case cases[] = {
        {"list", "items[0]", "text"},          {"checklist", "sections[0].items[1]", "text"},
        {"chips", "items[0]", "text"},         {"table", "columns[0]", "text"},
        {"tracker", "items[0]", "text"},       {"timeline", "items[0]", "text"},
        {"line-items", "items[0]", "name"},    {"chart", "data[0]", "value"},
        {"sparkline", "data[0]", "value"},     {"row", "cols[0][0]", "text"},
        {"frame", "blocks[1]", "text"},        {"kv", "rows[0]", ""},
        {"heading", "text", ""},               {"checklist", "sections[0]", ""},
        {"metric", "items[0]", ""},            {"draw", "shapes[0]", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shorthand(typeAt(c.kind, SplitPath(c.path))), c.want) << c.kind << " " << c.path;
    EXPECT_EQ(shorthand(nullptr), "");
}

}  // namespace
}  // namespace blocks
