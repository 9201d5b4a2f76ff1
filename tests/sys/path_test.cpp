/*
 * Checks working on paths as text: cleaning, joining, splitting, making one path relative to
 * another, and swapping the home folder for "~" and back. Clean's rules show through in the
 * results of Join, Rel, Abs and Dir, so a change to them can fail several tests at once. The home
 * and working folders come from a MapEnv built in each test that needs them, so results don't
 * depend on who runs the tests or where. One test also compares Clean with Python on random paths,
 * through a temporary file and a pipe.
 */
#include "sys/path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "support/temp.h"
#include "sys/error.h"

namespace {

struct Pair {
    const char* in;
    const char* want;
};

TEST(Path, Clean) {
    // A ".." removes the name before it; with no name left it is kept in a relative path and
    // dropped at the root. In "abc/def/../../../ghi/jkl/../../../mno" each run of three ".." uses
    // up two names and leaves one over, giving "../../mno", while "/abc/def/../../.." gives "/".
    const Pair cases[] = {
        // Already clean.
        {"abc", "abc"}, {"abc/def", "abc/def"}, {".", "."}, {"..", ".."}, {"../..", "../.."},
        {"../../abc", "../../abc"}, {"/abc", "/abc"}, {"/", "/"},
        // Empty is the current folder.
        {"", "."},
        // Trailing and doubled slashes.
        {"abc/", "abc"}, {"abc/def/", "abc/def"}, {"./", "."}, {"../", ".."}, {"/abc/", "/abc"},
        {"abc//def//ghi", "abc/def/ghi"}, {"abc//", "abc"}, {"//", "/"}, {"///a", "/a"},
        // "." parts.
        {"abc/./def", "abc/def"}, {"/./abc/def", "/abc/def"}, {"abc/.", "abc"}, {"./a", "a"},
        // ".." parts.
        {"a/../b", "b"}, {"abc/def/ghi/../jkl", "abc/def/jkl"}, {"abc/def/../ghi/../jkl", "abc/jkl"},
        {"abc/def/..", "abc"}, {"abc/def/../..", "."}, {"/abc/def/../..", "/"},
        {"abc/def/../../..", ".."}, {"/abc/def/../../..", "/"},
        {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"}, {"/../abc", "/abc"},
        {"/..", "/"}, {"a/../b:/../../c", "../c"},
        // Combinations.
        {"abc/./../def", "def"}, {"abc//./../def", "def"}, {"abc/../../././../def", "../../def"},
        // Names that merely start with dots are names.
        {"...", "..."}, {"a/.b/..c", "a/.b/..c"}, {".../..", "."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::Clean(c.in), c.want) << '"' << c.in << '"';
        // A cleaned path must come back unchanged, so cleaning twice does no harm.
        EXPECT_EQ(sys::Clean(sys::Clean(c.in)), c.want) << "twice: " << c.in;
    }
}

// Python's posixpath.normpath cleans as Clean does, except that it keeps a leading "//".
TEST(Path, CleanAgreesWithPythonNormpath) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    // The fixed seed gives the same paths on every run, so a mismatch can be reproduced.
    std::mt19937 rng(7);
    // The empty part makes doubled slashes; ".x" and "..." are ordinary names that begin like the
    // special parts.
    const char* parts[] = {"a", "bc", ".", "..", "", ".x", "..."};
    std::vector<std::string> paths;
    for (int i = 0; i < 3000; i++) {
        std::string s = rng() % 3 == 0 ? "/" : "";
        int n = int(rng() % 7);
        for (int j = 0; j < n; j++) {
            if (j) s += "/";
            s += parts[rng() % 7];
        }
        if (rng() % 4 == 0) s += "/";
        while (s.rfind("//", 0) == 0) s.erase(0, 1);
        paths.push_back(s);
    }
    const support::TempDir tmp("sys-clean");
    const std::filesystem::path in = tmp.p("paths.txt");
    {
        // The inner block closes the file, and so flushes it, before Python opens it.
        std::ofstream f(in);
        // An empty path becomes an empty line, which Python still answers, with ".", so answers
        // and paths stay in step.
        for (const auto& s : paths) f << s << "\n";
    }
    std::string cmd = "/usr/bin/python3 -c 'import sys,posixpath\n"
                      "for l in open(sys.argv[1]): print(posixpath.normpath(l[:-1]))' " +
                      in.string();
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    // pclose waits for Python and returns its exit status, so a script that stops with an error
    // shows up here.
    EXPECT_EQ(pclose(pipe), 0);
    // Answers come one to a line in the order of the paths; running out of newlines means there
    // are fewer answers than paths.
    std::size_t pos = 0;
    for (const auto& s : paths) {
        std::size_t nl = out.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        EXPECT_EQ(sys::Clean(s), out.substr(pos, nl - pos)) << '"' << s << '"';
        pos = nl + 1;
    }
}

TEST(Path, Join) {
    struct Case {
        std::vector<std::string> parts;
        const char* want;
    };
    // Empty parts add nothing, and a list of nothing else gives "", not the "." that Clean makes
    // of an empty path. A leading slash on a later part doesn't start again at the root: "a" and
    // "/b" give "a/b".
    const Case cases[] = {
        {{}, ""}, {{""}, ""}, {{"", ""}, ""}, {{"/"}, "/"}, {{"a"}, "a"}, {{"a", "b"}, "a/b"},
        {{"a", ""}, "a"}, {{"", "b"}, "b"}, {{"/", "a"}, "/a"}, {{"/", "a/b"}, "/a/b"},
        {{"/", ""}, "/"}, {{"/a", "b"}, "/a/b"}, {{"a", "/b"}, "a/b"}, {{"/a", "/b"}, "/a/b"},
        {{"a/", "b"}, "a/b"}, {{"a/", ""}, "a"}, {{"/", "a", "b"}, "/a/b"}, {{"//", "a"}, "/a"},
        {{"a", "../../b"}, "../b"}, {{".", "x.yaml"}, "x.yaml"},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::Join(c.parts), c.want);
    EXPECT_EQ(sys::Join("/p/.scrivlet", "pics/m.png"), "/p/.scrivlet/pics/m.png");
    EXPECT_EQ(sys::Join({"a", "b", "../c"}), "a/c");
}

TEST(Path, Rel) {
    struct Case {
        const char* base;
        const char* target;
        const char* want;  // nullptr: an error
    };
    // Whole names are compared, so "ab/cd" and "ab/cde" share only "ab". From "a/b/c" to "a/c/d"
    // the shared part is "a"; the two names left in the base become "../..", and the rest of the
    // target follows: "../../c/d". From ".." to "a" the answer would need the current folder's own
    // name, which the text doesn't hold.
    const Case cases[] = {
        {"a/b", "a/b", "."}, {"a/b/.", "a/b", "."}, {"a/b", "a/b/.", "."}, {"./a/b", "a/b", "."},
        {"a/b", "./a/b", "."}, {"ab/cd", "ab/cde", "../cde"}, {"ab/cd", "ab/c", "../c"},
        {"a/b", "a/b/c/d", "c/d"}, {"a/b", "a/b/../c", "../c"}, {"a/b/../c", "a/b", "../b"},
        {"a/b/c", "a/c/d", "../../c/d"}, {"a/b", "c/d", "../../c/d"}, {"a/b/c/d", "a/b", "../.."},
        {"a/b/c/d", "a/b/", "../.."}, {"a/b/c/d/", "a/b", "../.."}, {"a/b/c/d/", "a/b/", "../.."},
        {"../../a/b", "../../a/b/c/d", "c/d"}, {"/a/b", "/a/b", "."}, {"/a/b/.", "/a/b", "."},
        {"/a/b", "/a/b/.", "."}, {"/ab/cd", "/ab/cde", "../cde"}, {"/ab/cd", "/ab/c", "../c"},
        {"/a/b", "/a/b/c/d", "c/d"}, {"/a/b", "/a/b/../c", "../c"}, {"/a/b/../c", "/a/b", "../b"},
        {"/a/b/c", "/a/c/d", "../../c/d"}, {"/a/b", "/c/d", "../../c/d"},
        {"/a/b/c/d", "/a/b", "../.."}, {"/a/b/c/d/", "/a/b/", "../.."},
        {"/../../a/b", "/../../a/b/c/d", "c/d"}, {"/", "/a/b", "a/b"}, {"/a/b", "/", "../.."},
        {".", "a/b", "a/b"}, {".", "..", ".."}, {"", "a", "a"},
        // What cannot be worked out without the disk.
        {"..", ".", nullptr}, {"..", "a", nullptr}, {"../..", "..", nullptr}, {"a", "/a", nullptr},
        {"/a", "a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
        if (c.want) {
            EXPECT_EQ(sys::Rel(c.base, c.target), c.want);
        } else {
            EXPECT_THROW(sys::Rel(c.base, c.target), sys::Error);
        }
    }
    // EXPECT_THROW looks at the type only, so the message is checked by catching the error by
    // hand.
    try {
        sys::Rel("a", "/b/c");
        FAIL() << "no error";
    } catch (const sys::Error& e) {
        EXPECT_EQ(e.Msg(), "Rel: can't make /b/c relative to a");
    }
}

TEST(Path, DirBaseExt) {
    struct Case {
        const char* in;
        const char* dir;
        const char* base;
        const char* ext;
    };
    // The extension runs from the last dot of the last part, even when that dot comes first or
    // last: ".x" gives ".x" and "c." gives ".". Dots in folder names don't count, and "a.dir/" has
    // no extension although its base is "a.dir". With a trailing slash, Dir gives the folder
    // itself: "x/" gives "x", not ".".
    const Case cases[] = {
        {"", ".", ".", ""},
        {".", ".", ".", "."},
        {"/.", "/", ".", "."},
        {".", ".", ".", "."},
        {"////", "/", "/", ""},
        {"/foo", "/", "foo", ""},
        {"x/", "x", "x", ""},
        {"abc", ".", "abc", ""},
        {"abc/def", "abc", "def", ""},
        {"a/b/.x", "a/b", ".x", ".x"},
        {"a/b/c.", "a/b", "c.", "."},
        {"a/b/c.x", "a/b", "c.x", ".x"},
        {"path.pb.go", ".", "path.pb.go", ".go"},
        {"a.dir/b", "a.dir", "b", ""},
        {"a.dir/b.png", "a.dir", "b.png", ".png"},
        {"a.dir/", "a.dir", "a.dir", ""},
        {"a//b/../c.yaml", "a", "c.yaml", ".yaml"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::Dir(c.in), c.dir) << '"' << c.in << '"';
        EXPECT_EQ(sys::Base(c.in), c.base) << '"' << c.in << '"';
        EXPECT_EQ(sys::Ext(c.in), c.ext) << '"' << c.in << '"';
    }
    EXPECT_TRUE(sys::IsAbs("/a"));
    EXPECT_TRUE(sys::IsAbs("/"));
    EXPECT_FALSE(sys::IsAbs("a/b"));
    EXPECT_FALSE(sys::IsAbs(""));
    EXPECT_FALSE(sys::IsAbs("~/a"));
}

TEST(Path, Abs) {
    sys::MapEnv env({}, "/work/dir");
    EXPECT_EQ(sys::Abs("a/../b.png", env), "/work/dir/b.png");
    EXPECT_EQ(sys::Abs("", env), "/work/dir");
    EXPECT_EQ(sys::Abs("../x", env), "/work/x");
    EXPECT_EQ(sys::Abs("/tmp//x/", env), "/tmp/x");
}

TEST(Path, ExpandHome) {
    sys::MapEnv home({{"HOME", "/home/ann"}});
    sys::MapEnv slashed({{"HOME", "/home/ann/"}});
    sys::MapEnv none;
    sys::MapEnv empty({{"HOME", ""}});
    struct Case {
        const sys::Env* env;
        const char* in;
        const char* want;
    };
    // Only a leading "~/" is expanded, and only if HOME is set and not empty. The rest is put
    // after the home folder and then cleaned, so "~/../x" becomes "/home/ann/../x" and then
    // "/home/x".
    const Case cases[] = {
        {&home, "~/m.png", "/home/ann/m.png"},
        {&home, "~/Fonts//Extra.ttf", "/home/ann/Fonts/Extra.ttf"},
        {&home, "~/", "/home/ann"},
        {&home, "~/../x", "/home/x"},
        {&slashed, "~/a", "/home/ann/a"},
        {&home, "~", "~"},
        {&home, "~bob/a", "~bob/a"},
        {&home, "a/~/b", "a/~/b"},
        {&home, "/abs/~/b", "/abs/~/b"},
        {&home, "", ""},
        {&home, "rel/./x", "rel/./x"},  // only expansion cleans
        {&none, "~/m.png", "~/m.png"},
        {&empty, "~/m.png", "~/m.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::ExpandHome(c.in, *c.env), c.want) << c.in;
}

TEST(Path, ShortenHome) {
    sys::MapEnv home({{"HOME", "/home/ann"}});
    sys::MapEnv root({{"HOME", "/"}});
    sys::MapEnv none;
    struct Case {
        const sys::Env* env;
        const char* in;
        const char* want;
    };
    // The home folder must be followed by a slash to match, so "/home/annie" is left alone. So is
    // "/home/ann" itself: ExpandHome wouldn't turn a bare "~" back. With "/" as home nothing is
    // shortened.
    const Case cases[] = {
        {&home, "/home/ann/notes/a.yaml", "~/notes/a.yaml"},
        {&home, "/home/ann", "/home/ann"},
        {&home, "/home/ann/", "~/"},
        {&home, "/home/annie/a.yaml", "/home/annie/a.yaml"},
        {&home, "/other/a.yaml", "/other/a.yaml"},
        {&home, "notes/a.yaml", "notes/a.yaml"},
        {&root, "/etc/x", "/etc/x"},
        {&none, "/home/ann/a", "/home/ann/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::ShortenHome(c.in, *c.env), c.want) << c.in;
}

}  // namespace
