// The studio folder's confinement, on a folder of links and files made by the test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "harness.h"
#include "studio/server.h"
#include "support/strings.h"
#include "sys/file.h"

namespace {

using namespace studiotest;
using support::repeat;

using studio::DocFile;
using studio::HttpErr;

// Each input goes through cleanRel and its result is flattened to one string, so accepted and
// refused paths share a table. A path is tidied before it is judged: "a/b/../../c/./d.yaml"
// becomes "c/d.yaml", while "sub/../../x.yaml" climbs one level too many and is refused. Refusals
// quote the path as it was given, not as tidied.
TEST(CleanRel, CleanPathsAndRefusals) {
    const std::string use = "; use a path inside the studio's folder";
    const std::string tooLong = " is too long (more than 4096 bytes or 256 parts)" + use;
    // The length cases sit on both sides of each limit. 255 times "d/" plus "x.yaml" is 256 parts
    // and passes, and one more "d/" makes 257. 4091 letters plus ".yaml" is 4096 bytes and passes,
    // and 4092 makes 4097. An overlong path is quoted only up to its first 80 bytes. The case with
    // a NUL gives its length, 8, because a plain literal would end at "a".
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", "ok "},
        {".", "ok "},
        {"./a.yaml", "ok a.yaml"},
        {"a//b/", "ok a/b"},
        {"a/./b.yaml", "ok a/b.yaml"},
        {"notes/week.yaml", "ok notes/week.yaml"},
        // Tidied first, then judged: a ".." that stays inside is taken away with its part.
        {"a/../b.yaml", "ok b.yaml"},
        {"sub/./../day.yaml", "ok day.yaml"},
        {"a/b/../../c/./d.yaml", "ok c/d.yaml"},
        {"a/..", "ok "},
        {"a/.b/../c.yaml", "ok a/c.yaml"},
        {"../x.yaml", "400 \"../x.yaml\" leaves the studio's folder" + use},
        {"..", "400 \"..\" leaves the studio's folder" + use},
        {"sub/../../x.yaml", "400 \"sub/../../x.yaml\" leaves the studio's folder" + use},
        {"a/b/../../..", "400 \"a/b/../../..\" leaves the studio's folder" + use},
        {"./../x.yaml", "400 \"./../x.yaml\" leaves the studio's folder" + use},
        {"sub/../.git/x.yaml", "400 \"sub/../.git/x.yaml\" is hidden" + use},
        {".git/x.yaml", "400 \".git/x.yaml\" is hidden" + use},
        {"a/.b.yaml", "400 \"a/.b.yaml\" is hidden" + use},
        {"./.env.yaml", "400 \"./.env.yaml\" is hidden" + use},
        {"C:x.yaml", "400 \"C:x.yaml\" isn't a usable path" + use},
        {"a\\b.yaml", "400 \"a\\\\b.yaml\" isn't a usable path" + use},
        {std::string("a\0b.yaml", 8), "400 \"a\\x00b.yaml\" isn't a usable path" + use},
        {"\xff.yaml", "400 \"\\xff.yaml\" isn't a usable path" + use},
        {"/etc/x.yaml", "400 \"/etc/x.yaml\" is an absolute path" + use},
        // Bounded before anything looks at it: 4096 bytes and 256 parts, quoted in part.
        {repeat("d/", 255) + "x.yaml", "ok " + repeat("d/", 255) + "x.yaml"},
        {repeat("d/", 256) + "x.yaml", "400 \"" + repeat("d/", 40) + "…\"" + tooLong},
        {std::string(4091, 'n') + ".yaml", "ok " + std::string(4091, 'n') + ".yaml"},
        {std::string(4092, 'n') + ".yaml", "400 \"" + std::string(80, 'n') + "…\"" + tooLong},
        {repeat("d/", 200000), "400 \"" + repeat("d/", 40) + "…\"" + tooLong},
    };
    for (const Case& c : cases) {
        std::string got;
        const std::string o = outcome([&] { got = studio::cleanRel(c.in); });
        // A success reads "ok " plus the cleaned path, so a path that tidies away to nothing wants
        // "ok " with its trailing space. A refusal is compared whole, status and text.
        EXPECT_EQ(o == "ok" ? "ok " + got : o, c.want) << c.in;
    }
}

TEST(CleanRel, YamlNamesAndEscapes) {
    // The ending decides, in upper or lower case, and the dot is part of it: ".yaml" counts though
    // nothing stands before it, "yaml" doesn't.
    struct Name {
        const char* name;
        bool yaml;
    } names[] = {{"a.yaml", true},  {"NOTES.YML", true}, {".yaml", true},       {"a.YamL", true},
                 {"a.yml.txt", false}, {"dir.yaml/x", false}, {"a", false}, {"yaml", false}};
    for (const Name& n : names) EXPECT_EQ(studio::yamlName(n.name), n.yaml) << n.name;

    // Unescaping only decodes. "%2e%2e/x.yaml" comes out as "../x.yaml" without complaint, so the
    // result still has to pass cleanRel. A plus stays a plus, unlike in form data.
    struct Esc {
        const char* in;
        const char* out;  // null: malformed
    } escapes[] = {{"%2e%2e/x.yaml", "../x.yaml"}, {"a+b.yaml", "a+b.yaml"}, {"sub%2Fa.yaml", "sub/a.yaml"},
                   {"%C3%A9.yaml", "\xC3\xA9.yaml"}, {"%zz", nullptr}, {"a%4", nullptr}, {"%", nullptr}};
    for (const Esc& e : escapes) {
        std::string out;
        const bool ok = studio::pathUnescape(e.in, out);
        EXPECT_EQ(ok, e.out != nullptr) << e.in;
        // The second half keeps a null out of the comparison when a malformed escape is wrongly
        // accepted; the check above has already failed by then.
        if (ok && e.out) {
            EXPECT_EQ(out, e.out) << e.in;
        }
    }
}

// A studio folder work/ beside a folder outside/, with links of every kind.
class Confinement : public ::testing::Test {
protected:
    // The server's fields are filled in by hand and nothing is started or listens: the tests call
    // its path methods directly.
    void SetUp() override {
        t.put("work/in.yaml", "version: 1\n");
        t.put("work/sub/doc.yaml", "version: 1\n");
        t.put("work/file.yaml", "version: 1\n");
        t.put("work/.hidden.yaml", "version: 1\n");
        t.put("outside/secret.yaml", "version: 1\n");
        ::mkdir(t.p("work/x.yaml").c_str(), 0755);
        ::mkdir(t.p("outside/dir").c_str(), 0755);
        // A relative target is resolved from the folder that holds the link, so this one means
        // work/in.yaml.
        link("in.yaml", "work/inlink.yaml");
        link(t.p("outside/secret.yaml"), "work/out.yaml");
        link("nowhere.yaml", "work/dangling.yaml");
        // A link may be made before its target exists, which is how the two can point at each
        // other.
        link("loop2.yaml", "work/loop1.yaml");
        link("loop1.yaml", "work/loop2.yaml");
        link(t.p("outside/dir"), "work/outdir");
        link("work", "rootlink");
        s.root = t.p("rootlink");  // the folder as typed, through a link
        // root keeps the spelling with the link and rootReal is where it leads, so a test can tell
        // which of the two a result was built from.
        s.rootReal = sys::RealPath(s.root);
        // The start file is hidden on purpose: it shows that its exact name is let through where
        // other hidden names are refused.
        s.startRel = ".hidden.yaml";
        s.startPath = s.root + "/.hidden.yaml";
    }
    // The target is stored as given, while the link's own place is taken below the temporary
    // folder. A failed ASSERT here leaves only this helper, and the caller goes on.
    void link(const std::string& target, const std::string& at) { ASSERT_EQ(::symlink(target.c_str(), t.p(at).c_str()), 0); }

    // Gives "ok", the relative name and the full path, or the refusal's text. An empty DocFile
    // therefore reads "ok" and two spaces.
    std::string doc(const std::string& name) {
        DocFile d;
        const std::string o = outcome([&] { d = s.docFile(name); });
        return o == "ok" ? "ok " + d.rel + " " + d.path : o;
    }

    studiotest::TempDir t;
    studio::Server s;
};

TEST_F(Confinement, TabFiles) {
    // Accepted paths are expected below the root as typed, not below its resolved form. A link
    // that stays inside keeps its own name, and files or folders that don't exist yet are
    // accepted.
    const std::string root = t.p("rootlink");
    struct Case {
        std::string name, want;
    } cases[] = {
        {"", "ok  "},
        {"in.yaml", "ok in.yaml " + root + "/in.yaml"},
        {"NOTES.YML", "ok NOTES.YML " + root + "/NOTES.YML"},
        {"sub/doc.yaml", "ok sub/doc.yaml " + root + "/sub/doc.yaml"},
        {"new/deeper/x.yaml", "ok new/deeper/x.yaml " + root + "/new/deeper/x.yaml"},
        {"inlink.yaml", "ok inlink.yaml " + root + "/inlink.yaml"},
        {".hidden.yaml", "ok .hidden.yaml " + root + "/.hidden.yaml"},  // the start file as named
        {"./.hidden.yaml", "400 \"./.hidden.yaml\" is hidden; use a path inside the studio's folder"},
        {"out.yaml", "403 out.yaml leads outside the studio's folder"},
        {"outdir/x.yaml", "403 outdir/x.yaml leads outside the studio's folder"},
        {"dangling.yaml", "403 dangling.yaml is a link the studio can't follow"},
        {"loop1.yaml", "403 loop1.yaml is a link the studio can't follow"},
        {"x.yaml", "400 x.yaml is a folder"},
        {"readme.txt", "400 \"readme.txt\" isn't a .yaml or .yml file"},
        {"sub", "400 \"sub\" isn't a .yaml or .yml file"},
        {".", "400 \".\" isn't a .yaml or .yml file"},
    };
    for (const Case& c : cases) EXPECT_EQ(doc(c.name), c.want) << c.name;
    // A file where a folder should be is the file system's own refusal, not a confinement one.
    EXPECT_EQ(doc("file.yaml/x.yaml").rfind("error ", 0), 0u) << doc("file.yaml/x.yaml");
}

TEST_F(Confinement, ShownNames) {
    EXPECT_EQ(s.shown(s.root), ".");
    EXPECT_EQ(s.shown(s.root + "/a/b.yaml"), "a/b.yaml");
    // A path outside the folder is cut to its last part, so the folders above it don't show.
    EXPECT_EQ(s.shown(t.p("outside/secret.yaml")), "secret.yaml");
}

TEST_F(Confinement, RequestHeader) {
    // A null leaves the header out altogether, which reqDoc treats differently from a header with
    // an empty value.
    auto req = [](const char* value) {
        httplib::Request r;
        if (value) r.set_header("X-Studio-File", value);
        return r;
    };
    DocFile d;
    d = s.reqDoc(req(nullptr));
    EXPECT_EQ(d.rel, ".hidden.yaml");  // no header: the start file
    d = s.reqDoc(req(""));
    EXPECT_EQ(d, DocFile{});  // an empty one: an untitled receipt
    d = s.reqDoc(req("sub%2Fdoc.yaml"));
    EXPECT_EQ(d.rel, "sub/doc.yaml");
    // The name is decoded before it is judged, so escaped dots are refused just as plain ones are,
    // and the message quotes the decoded form.
    EXPECT_EQ(outcome([&] { s.reqDoc(req("%2e%2e/x.yaml")); }),
              "400 \"../x.yaml\" leaves the studio's folder; use a path inside the studio's folder");
    EXPECT_EQ(outcome([&] { s.reqDoc(req("a%zz.yaml")); }), "400 the file name in the request is garbled");
}

TEST_F(Confinement, FoldersForWriting) {
    // The path names a file, but what is opened is the folder that holds it, here the root itself.
    // The last argument says whether missing folders are made.
    studio::Folder f = studio::openFolder(s, "in.yaml", false);
    EXPECT_EQ(f.real(), s.rootReal);
    EXPECT_EQ(outcome([&] { studio::openFolder(s, "fresh/more/a.yaml", false); }),
              "404 there is no folder fresh/more in the studio's folder");
    EXPECT_EQ(outcome([&] { studio::openFolder(s, "outdir/a.yaml", true); }),
              "403 outdir leads outside the studio's folder");
    // Nothing is made below a link that leads out, however deep the missing part.
    EXPECT_EQ(outcome([&] { studio::openFolder(s, "outdir/new/a.yaml", true); }),
              "403 outdir/new leads outside the studio's folder");
    // A refusal alone wouldn't prove this: the folder could have been made through the link before
    // the check.
    EXPECT_FALSE(t.exists("outside/dir/new"));

    studio::Folder made = studio::openFolder(s, "fresh/more/a.yaml", true);
    EXPECT_EQ(made.real(), s.rootReal + "/fresh/more");
    struct stat st;
    ASSERT_EQ(::stat(t.p("work/fresh/more").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(Confinement, CheckedFolderCantBeSwapped) {
    studio::Folder f = studio::openFolder(s, "sub/doc.yaml", false);
    // After the check the folder is moved away and a link to the outside takes its name:
    // what is written through the checked folder still lands in the folder that was checked.
    ASSERT_EQ(::rename(t.p("work/sub").c_str(), t.p("work/moved").c_str()), 0);
    link(t.p("outside/dir"), "work/sub");
    // openat starts from the open descriptor, not from the name "sub", so the rename and the new
    // link don't affect it. O_EXCL makes the call fail if new.yaml already exists.
    const int fd = ::openat(f.dirFd(), "new.yaml", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(t.exists("work/moved/new.yaml"));
    // Had the name been looked up again, the file would be here, since work/sub now leads to
    // outside/dir.
    EXPECT_FALSE(t.exists("outside/dir/new.yaml"));
    // Asked again, the swapped name is refused.
    EXPECT_EQ(outcome([&] { studio::openFolder(s, "sub/doc.yaml", false); }),
              "403 sub leads outside the studio's folder");
}

}  // namespace
