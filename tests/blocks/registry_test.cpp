// The kind registry: all kinds and aliases, in their registration order, and lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "blocks/document.h"
#include "blocks/registry.h"

namespace blocks {
namespace {

TEST(Registry, KindsSortedByName) {
    std::vector<std::string> names;
    for (const Kind* k : Kinds()) names.push_back(k->Name);
    ASSERT_EQ(names.size(), 34u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Gives a name's index in the list, or names.size() when it is absent.
    auto pos = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(pos("header"), pos("heading"));
    // The order is by byte value: at the fifth character '-' (0x2D) comes before 's' (0x73), so
    // the longer name stands first.
    EXPECT_LT(pos("line-items"), pos("lines"));
    EXPECT_LT(pos("rotate"), pos("row"));
    EXPECT_EQ(names.front(), "banner");
    EXPECT_EQ(names.back(), "tracker");
}

TEST(Registry, KindNamesIncludeAliases) {
    const std::vector<std::string> names = kindNames();
    // 34 kinds and six aliases, merged into one order: the alias big stands at index 3, not after
    // the kinds.
    ASSERT_EQ(names.size(), 40u);
    EXPECT_EQ(names[0], "banner");
    EXPECT_EQ(names[1], "barcode");
    EXPECT_EQ(names[2], "bars");
    EXPECT_EQ(names[3], "big");
    EXPECT_EQ(names[4], "callout");
}

TEST(Registry, KindsAndAliasesApart) {
    for (const Kind* k : Kinds()) EXPECT_EQ(FindAlias(k->Name), nullptr) << k->Name;
    for (const auto& [name, a] : registry().aliases) {
        EXPECT_EQ(FindKind(name), nullptr) << name;
        // An alias leads straight to a kind, never to another alias, so one lookup resolves it.
        EXPECT_NE(FindKind(a.to), nullptr) << name;
    }
    const alias* big = FindAlias("big");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->to, "fit");
    EXPECT_EQ(big->set, (std::map<std::string, std::string>{{"lines", "2"}, {"max", "140"}, {"min", "28"}}));
    EXPECT_TRUE(FindAlias("kpi")->set.empty());
}

TEST(Registry, NewMakesEmptyDistinctRecords) {
    for (const Kind* k : Kinds()) {
        std::unique_ptr<Block> a = k->New(), b = k->New();
        ASSERT_NE(a, nullptr) << k->Name;
        EXPECT_NE(a.get(), b.get());
        Common& c = a->common();
        EXPECT_EQ(c.kind, "");
        EXPECT_EQ(c.path, "");
        EXPECT_EQ(c.line, 0);
        // Written to one record and looked for in the other, so that two blocks of a kind can't
        // share their common fields.
        c.id = "filled";
        EXPECT_EQ(b->common().id, "");
        // Every kind's table starts with the common fields.
        const FieldTable& t = k->fieldTable();
        // Asserted, because the loop below indexes the first six fields.
        ASSERT_GE(t.fields.size(), 6u) << k->Name;
        const char* common[] = {"id", "align", "space", "upper", "face", "if"};
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(t.fields[i].name, common[i]) << k->Name;
    }
}

TEST(Registry, SecondKindOfOneNameStopsStartUp) {
    // A registry of the test's own, which leaves the shared one as the other tests expect it.
    Registry r;
    Kind k;
    k.Name = "text";
    r.Register(k);
    try {
        r.Register(k);
        FAIL() << "registered twice";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "blocks: text registered twice");
    }
    // An alias replaces one of the same name.
    r.registerAlias("big", {"fit", {}});
    // The first target, fit, was never registered in r: registerAlias takes a target without
    // looking it up.
    r.registerAlias("big", {"text", {}});
    EXPECT_EQ(r.aliases.at("big").to, "text");
}

}  // namespace
}  // namespace blocks
