/*
 * Checks how a file name written in a document becomes a path on disk: which names count as local,
 * which folders are searched and in what order, and what is reported when nothing is found. Tests
 * that touch the disk build small trees under a temporary root, then compare the resolved paths or
 * the rewritten YAML nodes. The asset folders are set for the whole process, so the fixture clears
 * them around each of its tests. The last test asks whether a path stays within a folder once
 * links and ".." are followed.
 */
#include "blocks/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"

namespace blocks {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with the fixture; asset folders reset.
class Files : public ::testing::Test {
protected:
    // Cleared before as well as after, so folders set by one test can't change where another finds
    // its files.
    void SetUp() override { SetAssetDirs({}); }
    void TearDown() override { SetAssetDirs({}); }
    // Makes the parent folders first, so a test can name a nested file in one call. The content is
    // a single letter because no test here reads it back.
    std::string put(const std::string& rel) {
        const std::string p = root + "/" + rel;
        sys::MkdirAll(sys::Dir(p));
        sys::WriteFile(p, "x");
        return p;
    }
    std::string dir(const std::string& rel) {
        const std::string p = root + "/" + rel;
        sys::MkdirAll(p);
        return p;
    }
    // Has to stay above root: members are initialised in declaration order, and root is taken from
    // tmp.
    support::TempDir tmp{"scrivlet-files"};
    std::string root = tmp.root;
};

TEST(FileFieldsTable, ImageAndLogo) {
    const auto t = FileFields();
    ASSERT_EQ(t.count("image"), 1u);
    EXPECT_EQ(t.at("image"), (std::vector<std::string>{"src", "path"}));
    EXPECT_EQ(t.at("logo"), (std::vector<std::string>{"src"}));
    // Pins the whole table: another kind with a file field fails here until it is listed.
    EXPECT_EQ(t.size(), 2u);
}

TEST(LocalPath, Table) {
    struct {
        const char* s;
        bool want;
    } cases[] = {{"me.png", true},      {"./pics/me.png", true}, {"../me.png", true},      {"/tmp/me.png", false},
                 {"~/me.png", false},   {"data:image/png;base64,AA", false}, {"scrivlet:mascot", false},
                 {"{{photo}}.png", false}, {"", false}};
    // Only a relative path is local. An absolute or "~" path, a "data:" or "scrivlet:" name, one
    // holding a "{{" placeholder and an empty one are not.
    for (const auto& c : cases) EXPECT_EQ(localPath(c.s), c.want) << c.s;
}

TEST_F(Files, AnchoringATemplate) {
    const std::string t = dir("t");
    const std::string assets = dir("assets");
    SetAssetDirs({assets});
    yaml::NodePtr blocks = yaml::Parse(R"(
- {type: image, src: logo.png}
- {type: image, path: pic.png}
- {type: row, cols: [[{type: logo, src: nowhere.png}]]}
- {each: xs, do: {type: image, src: ./pic.png}}
- {type: image, src: "{{photo}}"}
- {type: image, src: /abs.png}
- {type: text, src: logo.png}
)");
    // Emitted before anchoring, to show at the end that the input nodes were not changed.
    const std::string before = yaml::Emit(*blocks);
    put("t/logo.png");
    put("assets/pic.png");
    yaml::NodePtr a = anchored(blocks, t);
    auto src = [&](size_t i, const char* key) { return yaml::Lookup(*a->Content[i], key)->Value; };
    // The template's own folder has logo.png. pic.png is only in the asset folder, and
    // nowhere.png, in neither, still gets a path under the template's folder.
    EXPECT_EQ(src(0, "src"), t + "/logo.png");
    EXPECT_EQ(src(1, "path"), assets + "/pic.png");
    EXPECT_EQ(yaml::Lookup(*yaml::Lookup(*a->Content[2], "cols")->Content[0]->Content[0], "src")->Value,
              t + "/nowhere.png");
    // The walk reaches blocks under "do" as it does those in columns, and "./" is dropped when the
    // folder is joined on.
    EXPECT_EQ(yaml::Lookup(*yaml::Lookup(*a->Content[3], "do"), "src")->Value, assets + "/pic.png");
    EXPECT_EQ(src(4, "src"), "{{photo}}");
    EXPECT_EQ(src(5, "src"), "/abs.png");
    EXPECT_EQ(src(6, "src"), "logo.png");  // not a file field of text
    EXPECT_EQ(yaml::Emit(*blocks), before);  // the template is left alone
    EXPECT_EQ(anchored(blocks, ""), blocks);  // built-in templates are not anchored
}

TEST_F(Files, AnchoringKeepsAliasTargets) {
    yaml::NodePtr blocks = yaml::Parse("- &a {type: image, src: p.png}\n- *a\n");
    const std::string t = dir("t");
    yaml::NodePtr a = anchored(blocks, t);
    EXPECT_EQ(yaml::Lookup(*a->Content[1], "src")->Value, t + "/p.png");
    // The parsed value is a document node holding the list, hence one more Content step than in
    // the anchored result. The alias's target there must still read p.png.
    EXPECT_EQ(yaml::Lookup(*yaml::Follow(blocks->Content[0]->Content[0]), "src")->Value, "p.png");
}

TEST_F(Files, SearchFindsRegularFilesOnly) {
    dir("a/me.png");  // a folder named like the file
    put("b/me.png");
    FoundFile f = findFile("me.png", {root + "/a", root + "/b"}, {});
    EXPECT_TRUE(f.Found);
    EXPECT_EQ(f.Path, root + "/b/me.png");
    f = findFile("none.png", {root + "/a", root + "/b"}, {});
    EXPECT_FALSE(f.Found);
    // When the search fails, the path is the one in the first folder, so a message has a place to
    // name.
    EXPECT_EQ(f.Path, root + "/a/none.png");
    // With no folders to search, the result is the name itself, cleaned of "./" and "x/..".
    EXPECT_EQ(findFile("./x/../y.png", {}, {}).Path, "y.png");
    try {
        sys::ReadFile(root + "/a/me.png");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(whyNot(e), "it is a folder, not a file");
    }
}

TEST_F(Files, ResolveAndHint) {
    const std::string assets = dir("assets");
    put("docs/logo.png");
    put("tmpl/me.jpg");
    EXPECT_EQ(ResolveFile("logo.png", root + "/docs", {}, {}, {assets}), root + "/docs/logo.png");
    // An empty base folder doesn't end the search; the folders in the later lists are still tried.
    EXPECT_EQ(ResolveFile("me.jpg", "", {}, {root + "/tmpl"}, {assets}), root + "/tmpl/me.jpg");
    EXPECT_EQ(ResolveFile("gone.jpg", root + "/docs", {}, {}, {assets}), root + "/docs/gone.jpg");
    EXPECT_EQ(ResolveFile("/abs/x.png", "d", {}, {}, {}), "/abs/x.png");
    EXPECT_EQ(FileHint("x.png", "", {}, {}, {}),
              "a relative path is looked for beside the file that names it, then in assets/ of the config folders; "
              "looked in .");
    // Each folder is named once, in search order: the second "d" and "o" are dropped, and the
    // empty folder is shown as ".".
    EXPECT_EQ(FileHint("x.png", "d", {"o", "d"}, {"", "o"}, {"as"}),
              "a relative path is looked for beside the file that names it, then in assets/ of the config folders; "
              "looked in d, o, ., as");
    // No folder is searched for a name that isn't a local path, so there is no hint.
    EXPECT_EQ(FileHint("scrivlet:x", "d", {}, {}, {}), "");
}

TEST_F(Files, WhyNot) {
    try {
        sys::ReadFile(root + "/missing");
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_EQ(whyNot(e), "no such file");
    }
    EXPECT_EQ(whyNot(sys::Error("open", "x", EACCES)), "permission denied");
    EXPECT_EQ(whyNot(sys::Error("read", "x", EIO)), "input/output error");
    // An exception that carries no system error code keeps its own message.
    EXPECT_EQ(whyNot(std::runtime_error("odd")), "odd");
}

TEST_F(Files, Rebase) {
    put("a/pics/x.png");
    dir("b");
    yaml::NodePtr doc = yaml::Parse("blocks:\n  - {type: image, src: pics/x.png}\n  - {type: image, src: pics/y.png}\n");
    RebasePaths(doc, root + "/a", root + "/b");
    const yaml::Node& list = *yaml::Lookup(*yaml::Follow(doc), "blocks");
    // x.png exists under a, so its path is rewritten to reach it from b. y.png doesn't exist there
    // and stays as written.
    EXPECT_EQ(yaml::Lookup(*list.Content[0], "src")->Value, "../a/pics/x.png");
    EXPECT_EQ(yaml::Lookup(*list.Content[1], "src")->Value, "pics/y.png");
    yaml::NodePtr same = yaml::Parse("[{type: image, src: pics/x.png}]");
    RebasePaths(same, root + "/a", root + "/a");
    EXPECT_EQ(yaml::Lookup(*yaml::Follow(same)->Content[0], "src")->Value, "pics/x.png");
}

TEST_F(Files, AbsDir) {
    EXPECT_EQ(AbsDir("/t/card.yaml"), "/t");
    // A bare file name has no folder part, so it gives the current folder, made absolute.
    EXPECT_EQ(AbsDir("card.yaml"), sys::Abs("."));
}

TEST_F(Files, Inside) {
    dir("root/sub");
    dir("out");
    fs::create_directory_symlink(root + "/out", root + "/root/link");
    const std::string r = root + "/root";
    EXPECT_TRUE(Inside(r, r));
    // The file need not exist yet, so a path about to be written can be asked about too.
    EXPECT_TRUE(Inside(r, r + "/sub/new.yaml"));
    EXPECT_TRUE(Inside(r, r + "/sub/../x.png"));
    EXPECT_FALSE(Inside(r, r + "/../out/x.png"));
    EXPECT_FALSE(Inside(r, r + "/link/x.png"));       // a link that leads out
    // Read as text this is root/x.png, inside. On disk the link leads to out, and ".." from there
    // is the temporary root, outside.
    EXPECT_FALSE(Inside(r, r + "/link/../x.png"));    // ".." after a link goes where the link went
    EXPECT_FALSE(Inside(r, "/etc/passwd"));
    EXPECT_FALSE(Inside(r, root + "/rootless"));       // a sibling sharing the prefix
    // A name too long for the file system must give false, not an exception.
    EXPECT_FALSE(Inside(r, std::string(5000, 'a')));
}

}  // namespace
}  // namespace blocks
