#include "render/sysfonts.h"
#include "support/temp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// A scratch folder of the test's own, removed afterwards.
struct TempDir : support::TempDir {
    TempDir() : support::TempDir("sysfontstest") {}
    const std::string& path = root;
    std::string file(const std::string& rel) const { return put(rel, "x"); }
    std::string dir(const std::string& rel) const { return mkdir(rel); }
};

TEST(SysFonts, Folders) {
    struct Row {
        sys::MapEnv env;
        std::vector<std::string> want;
    };
    const std::string usr = "/usr/share/fonts", local = "/usr/local/share/fonts";
    const Row rows[] = {
        {sys::MapEnv{{"HOME", "/home/ann"}}, {usr, local, "/home/ann/.local/share/fonts", "/home/ann/.fonts"}},
        {sys::MapEnv{{"HOME", "/home/ann/"}, {"XDG_DATA_HOME", "/data"}}, {usr, local, "/data/fonts", "/home/ann/.fonts"}},
        // A relative data folder is ignored, as the XDG rules ask.
        {sys::MapEnv{{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}}, {usr, local, "/h/.local/share/fonts", "/h/.fonts"}},
        // No home: the data folder when it is named, never ~/.fonts.
        {sys::MapEnv{{"XDG_DATA_HOME", "/data"}}, {usr, local, "/data/fonts"}},
        {sys::MapEnv{}, {usr, local}},
    };
    for (const Row& r : rows) EXPECT_EQ(render::systemFontDirs(r.env), r.want);
}

TEST(SysFonts, WhichFilesCount) {
    TempDir t;
    const std::string root = t.path;
    t.file("a.ttf");
    t.file("b.TTF");
    t.file("c.Ttc");
    t.file("d.otf");        // other extensions are ignored
    t.file("e.ttf.bak");
    t.file("ttf");          // no extension at all
    t.file(".ttf");         // a hidden file whose extension is ".ttf"
    t.file("sub/deeper/f.ttf");
    t.dir("folder.ttf");    // a folder is walked, never kept
    t.file("folder.ttf/g.ttc");
    // A link to a file counts; a link to a folder is not followed.
    TempDir other;
    other.file("h.ttf");
    other.file("inner/i.ttf");
    ASSERT_EQ(symlink((other.path + "/h.ttf").c_str(), (root + "/link.ttf").c_str()), 0);
    ASSERT_EQ(symlink((other.path + "/inner").c_str(), (root + "/linked").c_str()), 0);
    // A pipe named like a font is listed (it is not a folder); reading it is the chain's job.
    ASSERT_EQ(mkfifo((root + "/pipe.ttf").c_str(), 0644), 0);

    std::vector<std::string> want = {
        root + "/.ttf",
        root + "/a.ttf",
        root + "/b.TTF",
        root + "/c.Ttc",
        root + "/folder.ttf/g.ttc",
        root + "/link.ttf",
        root + "/pipe.ttf",
        root + "/sub/deeper/f.ttf",
    };
    EXPECT_EQ(render::fontFiles({root}), want);
}

TEST(SysFonts, SortedByBytesAcrossFolders) {
    TempDir t;
    // A hyphen sorts before a dot, a dot before a capital, capitals before small letters.
    t.file("b/DejaVuSansCondensed.ttf");
    t.file("b/DejaVuSans.ttf");
    t.file("b/DejaVuSans-Oblique.ttf");
    t.file("b/dejavu.ttf");
    t.file("a/z.ttf");
    t.file("c/\xC3\xA9.ttf");  // é: bytes above ASCII sort last
    t.file("c/Z.ttf");
    // The folders in any order, one missing: only the sorted whole counts.
    std::vector<std::string> got =
        render::fontFiles({t.path + "/c", t.path + "/missing", t.path + "/b", t.path + "/a", ""});
    std::vector<std::string> want = {
        t.path + "/a/z.ttf",
        t.path + "/b/DejaVuSans-Oblique.ttf",
        t.path + "/b/DejaVuSans.ttf",
        t.path + "/b/DejaVuSansCondensed.ttf",
        t.path + "/b/dejavu.ttf",
        t.path + "/c/Z.ttf",
        t.path + "/c/\xC3\xA9.ttf",
    };
    EXPECT_EQ(got, want);
    EXPECT_TRUE(render::fontFiles({}).empty());
    EXPECT_TRUE(render::fontFiles({t.path + "/nowhere"}).empty());
}

TEST(SysFonts, DeepTreesAreBounded) {
    TempDir t;
    std::string rel;
    for (int i = 0; i < render::kMaxFontDirDepth + 5; ++i) rel += "d/";
    t.file(rel + "deep.ttf");
    t.file("d/shallow.ttf");
    std::vector<std::string> got = render::fontFiles({t.path});
    EXPECT_EQ(got, std::vector<std::string>{t.path + "/d/shallow.ttf"});
}

}  // namespace
