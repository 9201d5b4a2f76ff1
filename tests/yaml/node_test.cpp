// Tree helpers: resolved tags, following, copying, flow flags, positions, lookups.
#include <gtest/gtest.h>

#include "testutil.h"
#include "yaml/yaml.h"

namespace {

using yamltest::At;
using yaml::NodePtr;

TEST(Node, ShortTagResolvesUntaggedNodes) {
    struct Case {
        yaml::Kind kind;
        const char* tag;
        yaml::Style style;
        const char* value;
        const char* want;
    };
    // An explicit tag wins over both style and value, as "!!int" on a double-quoted 12 shows.
    // Without one, a collection's kind decides, and a scalar is resolved from its text only when
    // plain: 12 gives "!!int", but quoted 12 gives "!!str". A lone "!" forces a string, and the
    // long "tag:yaml.org,2002:" form is shortened to "!!".
    const Case cases[] = {
        {yaml::ScalarNode, "", yaml::NoStyle, "12", "!!int"},
        {yaml::ScalarNode, "", yaml::NoStyle, "", "!!null"},
        {yaml::ScalarNode, "", yaml::NoStyle, "yes", "!!str"},
        {yaml::ScalarNode, "", yaml::DoubleQuotedStyle, "12", "!!str"},
        {yaml::ScalarNode, "", yaml::LiteralStyle, "true", "!!str"},
        {yaml::ScalarNode, "!", yaml::NoStyle, "12", "!!str"},
        {yaml::ScalarNode, "!!int", yaml::DoubleQuotedStyle, "12", "!!int"},
        {yaml::ScalarNode, "tag:yaml.org,2002:bool", yaml::NoStyle, "true", "!!bool"},
        {yaml::ScalarNode, "!join", yaml::NoStyle, "x", "!join"},
        {yaml::MappingNode, "", yaml::NoStyle, "", "!!map"},
        {yaml::SequenceNode, "", yaml::FlowStyle, "", "!!seq"},
        {yaml::DocumentNode, "", yaml::NoStyle, "", ""},
        {yaml::NoKind, "", yaml::NoStyle, "", "!!null"},
    };
    for (const Case& c : cases) {
        yaml::Node n;
        n.Kind = c.kind;
        n.Tag = c.tag;
        n.Style = c.style;
        n.Value = c.value;
        EXPECT_EQ(n.ShortTag(), c.want) << c.tag << " " << c.value;
    }
    // An alias answers with its target's tag, so b reports the float that x anchors.
    NodePtr doc = yaml::Parse("a: &x 1.5\nb: *x\n");
    EXPECT_EQ(At(doc, "b")->ShortTag(), "!!float");
    // With no target there is nothing to resolve, and the result is an empty tag, not "!!null".
    yaml::Node lost;
    lost.Kind = yaml::AliasNode;
    EXPECT_EQ(lost.ShortTag(), "");
}

TEST(Node, FollowPassesAliasesAndSingleDocuments) {
    NodePtr doc = yaml::Parse("a: &x [1]\nb: *x\n");
    NodePtr top = yaml::Follow(doc);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->Kind, yaml::MappingNode);
    // Pointers are compared because following must reach the anchored node itself, not an equal
    // one.
    EXPECT_EQ(yaml::Follow(At(doc, "b")).get(), At(doc, "a").get());
    EXPECT_EQ(yaml::Follow(nullptr), nullptr);
    EXPECT_EQ(yaml::Follow(yaml::NewDocument(nullptr)), nullptr);
    NodePtr lost = std::make_shared<yaml::Node>();
    lost->Kind = yaml::AliasNode;
    EXPECT_EQ(yaml::Follow(lost), nullptr);
    // Aliases that a program points at each other in a ring end, without a node.
    NodePtr a = std::make_shared<yaml::Node>(), b = std::make_shared<yaml::Node>();
    a->Kind = b->Kind = yaml::AliasNode;
    // Each node now owns the other, so a walk that only chased Alias would never end.
    a->Alias = b;
    b->Alias = a;
    EXPECT_EQ(yaml::Follow(a), nullptr);
    EXPECT_EQ(a->ShortTag(), "");
    a->Alias.reset();  // break the ring so both are freed
}

TEST(Node, DeepCopyCopiesEverythingButAliasTargets) {
    NodePtr doc = yaml::Parse("# h\nbase: &b {k: v} # l\nuse: *b\nlist:\n  - x\n  # f\n");
    NodePtr copy = yaml::DeepCopy(*doc);
    // Comparing the written text checks values, order, comments and anchors of the whole tree in
    // one go.
    EXPECT_EQ(yaml::Emit(*copy, 2), yaml::Emit(*doc, 2));
    EXPECT_NE(At(copy, "base").get(), At(doc, "base").get());
    EXPECT_NE(At(copy, "list[0]").get(), At(doc, "list[0]").get());
    // The copied alias still refers to the original's base, so an edit to the copy's own base does
    // not show through it.
    EXPECT_EQ(At(copy, "use")->Alias.get(), At(doc, "base").get());
    EXPECT_EQ(At(copy, "base")->Anchor, "b");
    // A comment behind a value on the key's line hangs on the key node, hence the @key path.
    EXPECT_EQ(At(copy, "base@key")->LineComment, "# l");
    EXPECT_EQ(At(copy, "list")->Line, At(doc, "list")->Line);
    // Changing the copy leaves the original alone.
    At(copy, "list[0]")->Value = "changed";
    EXPECT_EQ(At(doc, "list[0]")->Value, "x");
}

TEST(Node, SetFlowAndClearPositions) {
    NodePtr doc = yaml::Parse("a:\n  b: [1, 2]\n  c:\n    - x\n");
    NodePtr a = At(doc, "a");
    yaml::SetFlow(*a, true);
    EXPECT_EQ(yaml::Emit(*a, 2), "{b: [1, 2], c: [x]}\n");
    // Clearing reaches every collection below, so b turns to block form although the source wrote
    // it as [1, 2].
    yaml::SetFlow(*a, false);
    EXPECT_EQ(yaml::Emit(*a, 2), "b:\n  - 1\n  - 2\nc:\n  - x\n");
    EXPECT_EQ(At(doc, "a.c[0]")->Style, yaml::NoStyle);  // scalars keep their style
    yaml::ClearPositions(*a);
    for (const char* p : {"a", "a.b", "a.b[1]", "a.c@key", "a.c[0]"}) {
        EXPECT_EQ(At(doc, p)->Line, 0) << p;
        EXPECT_EQ(At(doc, p)->Column, 0) << p;
    }
    // The key of a belongs to the parent mapping, outside the subtree that was cleared, so it
    // keeps its line.
    EXPECT_EQ(At(doc, "a@key")->Line, 1);
}

TEST(Node, LookupFindsTheFirstKey) {
    NodePtr doc = yaml::Parse("a: 1\nb: 2\na: 3\n");
    NodePtr top = yaml::Follow(doc);
    // The index counts entries of Content, where keys and values alternate, so the second key sits
    // at 2, not 1. For the repeated a the first pair wins, giving index 0 and value 1.
    EXPECT_EQ(yaml::KeyIndex(*top, "a"), 0);
    EXPECT_EQ(yaml::KeyIndex(*top, "b"), 2);
    EXPECT_EQ(yaml::KeyIndex(*top, "z"), -1);
    EXPECT_EQ(yaml::Lookup(*top, "a")->Value, "1");
    EXPECT_EQ(yaml::Lookup(*top, "z"), nullptr);
    EXPECT_EQ(yaml::KeyIndex(*yaml::NewSequence(), "a"), -1);
}

TEST(Node, PairsWalkKeysAndValuesInOrder) {
    // The document is a temporary here; top shares ownership of the mapping and keeps it alive.
    NodePtr top = yaml::Follow(yaml::Parse("a: 1\nb: [x]\na: 3\n"));
    std::string seen;
    // Unlike Lookup, the walk yields a repeated key each time it occurs.
    for (const auto& [k, v] : yaml::Pairs(*top)) seen += k->Value + "=" + (v->Kind == yaml::ScalarNode ? v->Value : "list") + " ";
    EXPECT_EQ(seen, "a=1 b=list a=3 ");
    NodePtr odd = yaml::NewMapping();
    odd->Content = {yaml::NewScalar("k"), yaml::NewScalar("v"), yaml::NewScalar("alone")};
    int n = 0;
    // A wrong or surplus pair adds 100, so the sum is 1 only if exactly the one complete pair was
    // seen.
    for (const auto& [k, v] : yaml::Pairs(*odd)) n += k->Value == "k" && v->Value == "v" ? 1 : 100;
    EXPECT_EQ(n, 1);  // a last key without its value is left out
    const NodePtr empty = yaml::NewMapping();
    for (const auto& [k, v] : yaml::Pairs(*empty)) ADD_FAILURE() << k->Value << v->Value;
}

TEST(Node, NewNodesHaveNoPosition) {
    NodePtr s = yaml::NewScalar("hi");
    EXPECT_EQ(s->Kind, yaml::ScalarNode);
    EXPECT_EQ(s->Tag, "!!str");
    EXPECT_EQ(s->Line, 0);
    NodePtr m = yaml::NewMapping();
    m->Content = {yaml::NewScalar("k"), yaml::NewScalar("80")};
    NodePtr d = yaml::NewDocument(m);
    EXPECT_EQ(d->Content.at(0), m);
    // NewScalar tags its text as a string, so 80 must be quoted, or it would read back as an
    // integer.
    EXPECT_EQ(yaml::Emit(*d, 2), "k: \"80\"\n");
    EXPECT_EQ(yaml::NewSequence()->Tag, "!!seq");
}

TEST(Node, CyclesThatProgramsBuildRaise) {
    NodePtr m = yaml::NewMapping();
    // The mapping is its own value, so each walk below must notice the cycle and raise instead of
    // descending forever.
    m->Content = {yaml::NewScalar("self"), m};
    EXPECT_THROW(yaml::Emit(*m), yaml::Error);
    EXPECT_THROW(yaml::DeepCopy(*m), yaml::Error);
    EXPECT_THROW(yaml::Decode(*m), yaml::Error);
    EXPECT_THROW(yaml::SetFlow(*m, true), yaml::Error);
    // The node holds a shared pointer to itself; emptying Content drops it, and without that the
    // node would never be freed.
    m->Content.clear();
}

}  // namespace
