// Field tables: entries in declaration order with their declared attributes.
#include <gtest/gtest.h>

#include "blocks/decoder.h"
#include "blocks/records.h"

namespace blocks {
namespace {

// The names are compared as one vector, so their order counts as well as their presence: a field
// of Document that is added, renamed or moved fails here until the list follows.
TEST(Fields, DocumentTable) {
    const FieldTable& t = fieldsOf<Document>();
    std::vector<std::string> names;
    for (const Field& f : t.fields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"version", "style", "lang", "paper", "dir", "labels", "title", "brand",
                                               "tune", "seed", "blocks"}));
    const Field* dir = t.Find("dir");
    // Stops the test on a null entry, since the lines below read through the pointer.
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->enumWords, (std::vector<std::string>{"auto", "rtl", "ltr"}));
    EXPECT_EQ(dir->def, "auto");
    EXPECT_EQ(dir->typ->kind, ValueKind::Text);
    EXPECT_TRUE(t.Find("blocks")->req);
    EXPECT_EQ(t.Find("blocks")->typ->kind, ValueKind::Own);
    EXPECT_EQ(t.Find("labels")->typ->kind, ValueKind::Dict);
    EXPECT_EQ(t.Find("labels")->typ->elem->kind, ValueKind::Text);
    // Find compares case exactly: "dir" has an entry, "Dir" gives null.
    EXPECT_EQ(t.Find("Dir"), nullptr);
}

TEST(Fields, EmbeddedCommonFieldsComeFirst) {
    const FieldTable& t = fieldsOf<Text>();
    // Six common fields at 0 to 5 and four of Text's own make ten. The size is asserted first
    // because entries up to 6 are read by position.
    ASSERT_EQ(t.fields.size(), 10u);
    EXPECT_EQ(t.fields[0].name, "id");
    EXPECT_EQ(t.fields[0].index, (std::vector<int>{0, 0}));
    EXPECT_EQ(t.fields[5].name, "if");
    // An index is a path through the members: {0, 5} is the sixth field inside the embedded part
    // at 0, while {1} is the first member after that part.
    EXPECT_EQ(t.fields[5].index, (std::vector<int>{0, 5}));
    EXPECT_EQ(t.fields[5].typ->kind, ValueKind::Any);
    EXPECT_EQ(t.fields[6].name, "text");
    EXPECT_EQ(t.fields[6].index, (std::vector<int>{1}));

    // The accessors reach the right members of a record.
    Text rec;
    *static_cast<std::string*>(t.Find("id")->Ptr(&rec)) = "a";
    *static_cast<std::string*>(t.Find("text")->Ptr(&rec)) = "b";
    *static_cast<bool*>(t.Find("upper")->Ptr(&rec)) = true;
    EXPECT_EQ(rec.id, "a");
    EXPECT_EQ(rec.text, "b");
    EXPECT_TRUE(rec.upper);
}

TEST(Fields, AliasesAndFiles) {
    const FieldTable& kv = fieldsOf<KV>();
    // Compares addresses: the alias leads to the very same entry, not to a copy of it.
    EXPECT_EQ(kv.Find("items"), kv.Find("rows"));
    EXPECT_EQ(kv.Find("rows")->aliases, (std::vector<std::string>{"items"}));
    EXPECT_TRUE(fieldsOf<Logo>().Find("src")->file);
    EXPECT_FALSE(fieldsOf<Logo>().Find("brand")->file);
    const Field* price = fieldsOf<LineItem>().Find("price");
    EXPECT_EQ(price->typ->kind, ValueKind::Optional);
    // An optional keeps the type it wraps in elem. Table rows below need elem twice, once for the
    // list of rows and once for the cells of a row.
    EXPECT_EQ(price->typ->elem->kind, ValueKind::Float);
    EXPECT_EQ(fieldsOf<Table>().Find("rows")->typ->elem->elem->kind, ValueKind::Text);
    // Fields with no document key (a section's worked-out count) are not in the table.
    EXPECT_EQ(fieldsOf<Section>().Find("countAt"), nullptr);
}

TEST(Fields, SplitList) {
    EXPECT_TRUE(SplitList("").empty());
    EXPECT_EQ(SplitList("a"), (std::vector<std::string>{"a"}));
    // An empty part between two commas is kept, so this gives four entries, while a wholly empty
    // text gives none.
    EXPECT_EQ(SplitList("a,b,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
}

}  // namespace
}  // namespace blocks
