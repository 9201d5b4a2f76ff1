// The demo documents: the order and titles, the bytes as written, what is not a demo, and
// that together they show every kind the program knows.
#include "scrivdemo/scrivdemo.h"

#include <gtest/gtest.h>

#include <set>

#include "blocks/document.h"
#include "support/temp.h"
#include "text/strings.h"

namespace {

// The file as it sits in the source tree.
std::string sourceFile(const std::string& rel) {
    std::ifstream f(std::string(SCRIVLET_SOURCE_DIR) + "/assets/demo/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Demos, OrderAndTitles) {
    // Text first, drawings last: the order the list and demo all show them in, not sorted.
    EXPECT_EQ(text::Join(scrivdemo::Names(), " "), "text lists data shop pictures layout draw");
    const std::vector<std::pair<std::string, std::string>> want = {
        {"text", "Type and text"}, {"lists", "Lists and tables"}, {"data", "Numbers and charts"},
        {"shop", "Receipts and codes"}, {"pictures", "Pictures"}, {"layout", "Layout"}, {"draw", "Drawing"}};
    const std::vector<scrivdemo::Demo> all = scrivdemo::All();
    ASSERT_EQ(all.size(), want.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].Name, want[i].first);
        EXPECT_EQ(all[i].Title, want[i].second) << all[i].Name;
        EXPECT_EQ(all[i].Src, sourceFile("docs/" + all[i].Name + ".yaml")) << all[i].Name;
    }
}

TEST(Demos, GetByName) {
    const std::optional<scrivdemo::Demo> lists = scrivdemo::Get("lists");
    ASSERT_TRUE(lists);
    EXPECT_EQ(lists->Name, "lists");
    EXPECT_EQ(lists->Title, "Lists and tables");
    EXPECT_EQ(lists->Src, sourceFile("docs/lists.yaml"));  // unchanged, comments and all
    // The welcome page is not a demo, and names never leave the demo folder.
    for (const char* name : {"hello", "nope", "", "all", "../hello", "docs/text", "Text", "text.yaml"})
        EXPECT_FALSE(scrivdemo::Get(name)) << name;
    EXPECT_EQ(std::string(scrivdemo::Hello()), sourceFile("hello.yaml"));
}

// Every block of the list and of the lists inside it (rows, frames, turned groups).
void kindsOf(const blocks::Blocks& list, std::set<std::string>& seen) {
    for (const auto& b : list) {
        if (const auto* r = dynamic_cast<const blocks::Record*>(b.get())) seen.insert(r->kind);
        if (auto* c = dynamic_cast<blocks::container*>(b.get()))
            for (const blocks::Blocks* inner : c->stacks()) kindsOf(*inner, seen);
    }
}

TEST(Demos, DecodeCleanlyAndTogetherShowEveryKind) {
    std::set<std::string> seen;
    for (const scrivdemo::Demo& d : scrivdemo::All()) {
        SCOPED_TRACE(d.Name);
        blocks::Document doc;
        ASSERT_NO_THROW(doc = blocks::Parse(d.Src));
        EXPECT_TRUE(doc.Warnings.empty()) << doc.Warnings.at(0).Text();
        EXPECT_EQ(doc.title, d.Title);
        kindsOf(doc.Blocks, seen);
    }
    std::vector<std::string> missing;
    for (const blocks::Kind* k : blocks::Kinds())
        if (!seen.count(k->Name)) missing.push_back(k->Name);
    EXPECT_TRUE(missing.empty()) << "no demo shows: " << text::Join(missing, ", ");
    EXPECT_EQ(seen.size(), blocks::Kinds().size());

    blocks::Document hello;
    ASSERT_NO_THROW(hello = blocks::Parse(scrivdemo::Hello()));
    EXPECT_TRUE(hello.Warnings.empty());
    EXPECT_EQ(hello.title, "Hello");
}

}  // namespace
