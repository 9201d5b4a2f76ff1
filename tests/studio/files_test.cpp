// The file browser, new files and save as, on folders of files and links made by the test,
// spoken to over HTTP; PyYAML checks what save as rewrote.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "harness.h"
#include "json/write.h"
#include "studio/disk.h"
#include "studio/server.h"
#include "support/run.h"
#include "support/strings.h"
#include "sys/file.h"

namespace {

using support::repeat;

using namespace studiotest;

// Each case passes a typed name straight to cleanFileName(), without a server. The wanted text is
// either the cleaned name or the refusal as outcome() words it, with the status first, so one
// column covers both results.
TEST(CleanFileName, NamesAsTyped) {
    const std::string use = "; use a path inside the studio's folder";
    const std::string chars = " has a character file names can't have (\\ : * ? \" < > |)";
    // The limit is on bytes of the last part with its ending added: 115 letters and ".yaml" make
    // 120 and pass, 116 make 121 and fail. A two-byte letter counts twice, so 57 of them and one
    // "a" are 114 + 1 + 5 = 120. A folder in front doesn't count, as the "deep/" case shows with
    // 125 bytes in all.
    const std::string tooLong = "400 that name is too long; keep it under 120 characters";
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", "400 give the file a name"},
        {" \t\u00a0 ", "400 give the file a name"},
        {"notes", "notes.yaml"},
        {"  a.yml  ", "a.yml"},
        {"list.txt", "list.txt.yaml"},
        {"Notes.YML", "Notes.YML"},
        {"letters/notes", "letters/notes.yaml"},
        {"letters//notes/", "400 \"letters//notes/.yaml\" is hidden" + use},
        {"a:b", "400 \"a:b\"" + chars},
        {"a\\b", "400 \"a\\\\b\"" + chars},
        {"a*", "400 \"a*\"" + chars},
        {"a?", "400 \"a?\"" + chars},
        {"say \"hi\"", "400 \"say \\\"hi\\\"\"" + chars},
        {"<a>", "400 \"<a>\"" + chars},
        {"a|b", "400 \"a|b\"" + chars},
        {std::string(115, 'a'), std::string(115, 'a') + ".yaml"},         // 120 bytes
        {std::string(116, 'a'), tooLong},                                 // 121 bytes
        {"deep/" + std::string(115, 'a'), "deep/" + std::string(115, 'a') + ".yaml"},
        {repeat("\xc3\xa9", 57) + "a", repeat("\xc3\xa9", 57) + "a.yaml"},  // 120 bytes, 63 characters
        {repeat("\xc3\xa9", 58), tooLong},                                  // 121 bytes, 63 characters
        {"../x", "400 \"../x.yaml\" leaves the studio's folder" + use},
        {"sub/../day2.yaml", "day2.yaml"},
        {"sub/../../x", "400 \"sub/../../x.yaml\" leaves the studio's folder" + use},
        {"/etc/x", "400 \"/etc/x.yaml\" is an absolute path" + use},
        {".env", "400 \".env.yaml\" is hidden" + use},
    };
    for (const Case& c : cases) {
        std::string got;
        // A refusal leaves got empty, so the next line compares got only when outcome() reports
        // "ok" and the refusal text otherwise.
        const std::string o = outcome([&] { got = studio::cleanFileName(c.in); });
        EXPECT_EQ(o == "ok" ? got : o, c.want) << c.in;
    }
}

// The studio started on doc.yaml in work/, and the calls of its routes.
class FilesRoutes : public StudioTest {
protected:
    FilesRoutes() : StudioTest(kEmptyDoc) {}
    // Posts a body as JSON and names the file the request speaks for in X-Studio-File. Tests pass
    // "" to speak for no file, or another path to act as a tab that holds that file. Studio::call
    // adds the host and token.
    Reply call(const std::string& path, const json::Value& body, const std::string& file = "doc.yaml") const {
        return s.call("POST", path, compact(body), {{"X-Studio-File", file}});
    }
};

// Builds one folder holding the kinds of entry the browser must list or leave out, then compares
// whole replies, so an extra key, a changed order or a leaked entry fails the test.
TEST_F(FilesRoutes, BrowseListsFoldersAndReceipts) {
    // An empty file is listed without a "size" key, which is why the expected reply below has none
    // for a.yaml.
    h.put("work/a.yaml", "");
    h.put("work/B.yml", "xyz");
    h.put("work/c.txt", "not a receipt");
    h.put("work/.hidden.yaml", "x");
    h.put("work/.git/config.yaml", "x");
    h.t.mkdir("work/folder.yaml");
    h.put("work/sub/in.yaml", "12345");
    h.t.mkdir("work/sub/deep/er");
    h.put("outside/x.yaml", "secret");
    // Link targets are relative to the link's own folder, work/. The two links that stay inside
    // are listed under their own names, link-in.yaml with the size of its target, 5 bytes.
    ASSERT_EQ(::symlink("sub/in.yaml", w("link-in.yaml").c_str()), 0);
    ASSERT_EQ(::symlink("sub", w("link-dir").c_str()), 0);
    // These two lead out of work/ and must not show in the listing, not even by name.
    ASSERT_EQ(::symlink("../outside/x.yaml", w("link-out.yaml").c_str()), 0);
    ASSERT_EQ(::symlink("../outside", w("link-dir-out").c_str()), 0);
    // A link to nothing and, after it, a FIFO whose name ends like a receipt's: neither is a
    // regular file to open, so both are left out.
    ASSERT_EQ(::symlink("gone.yaml", w("dangling.yaml").c_str()), 0);
    ASSERT_EQ(::mkfifo(w("fifo.yaml").c_str(), 0644), 0);
    // Known times of change, to the millisecond.
    const struct timespec when[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    // With flags 0 utimensat follows links, and link-in.yaml isn't in this list: its expected time
    // comes from setting sub/in.yaml, which shows that the listing reports the target's time.
    for (const char* f : {"a.yaml", "B.yml", "sub/in.yaml", "doc.yaml"})
        ASSERT_EQ(::utimensat(AT_FDCWD, w(f).c_str(), when, 0), 0);
    // A tab holds B.yml.
    ASSERT_EQ(call("/api/file-state", json::Object({{"tab", "t1"}}), "B.yml").status, 200);

    // An empty dir means the studio's own folder; the reply then has "top" true and an empty
    // "parent".
    const Reply r = call("/api/files", json::Object({{"dir", ""}}));
    ASSERT_EQ(r.status, 200) << r.body;
    // 1700000000 s and 123456789 ns give 1700000000 * 1000 + 123 ms; the part below a millisecond
    // is cut off.
    const std::string ms = "1700000000123";
    // Names are ordered without regard to case: B.yml comes between a.yaml and doc.yaml, where
    // byte order would put it first. Only B.yml has "open", from the file-state call above.
    // folder.yaml is listed as a folder despite its ending, and c.txt and the dot names are
    // missing.
    EXPECT_EQ(compact(r.json()),
              R"({"dir":"","files":[)"
              R"({"modified":)" + ms + R"(,"name":"a.yaml","path":"a.yaml"},)"
              R"({"modified":)" + ms + R"(,"name":"B.yml","open":true,"path":"B.yml","size":3},)"
              R"({"modified":)" + ms + R"(,"name":"doc.yaml","path":"doc.yaml","size":22},)"
              R"({"modified":)" + ms + R"(,"name":"link-in.yaml","path":"link-in.yaml","size":5}],)"
              R"("folders":[{"name":"folder.yaml","path":"folder.yaml"},{"name":"link-dir","path":"link-dir"},)"
              R"({"name":"sub","path":"sub"}],"ok":true,"parent":"","root":"work","top":true,"truncated":false})");

    // "sub/deep/" comes back without its slash. A folder reached through link-dir keeps the link's
    // name in its paths and parent, so going up returns the way the user came. The link that leads
    // outside is refused with 403, while a path that climbs out by its text gets 400.
    struct Case {
        std::string dir;
        int status;
        std::string want;  // the reply, or its error
    } cases[] = {
        {"sub", 200,
         R"({"dir":"sub","files":[{"modified":)" + ms +
             R"(,"name":"in.yaml","path":"sub/in.yaml","size":5}],"folders":[{"name":"deep","path":"sub/deep"}],)"
             R"("ok":true,"parent":"","root":"work","top":false,"truncated":false})"},
        {"sub/deep/", 200,
         R"({"dir":"sub/deep","files":[],"folders":[{"name":"er","path":"sub/deep/er"}],)"
         R"("ok":true,"parent":"sub","root":"work","top":false,"truncated":false})"},
        {"link-dir/deep", 200,
         R"({"dir":"link-dir/deep","files":[],"folders":[{"name":"er","path":"link-dir/deep/er"}],)"
         R"("ok":true,"parent":"link-dir","root":"work","top":false,"truncated":false})"},
        {"nope", 404, "there is no folder nope"},
        {"../outside", 400, "\"../outside\" leaves the studio's folder; use a path inside the studio's folder"},
        {".git", 400, "\".git\" is hidden; use a path inside the studio's folder"},
        {"link-dir-out", 403, "link-dir-out leads outside the studio's folder"},
        {"a.yaml", 400, "open " + w("a.yaml") + ": not a directory"},
    };
    for (const Case& c : cases) {
        const Reply got = call("/api/files", json::Object({{"dir", c.dir}}));
        EXPECT_EQ(got.status, c.status) << c.dir;
        // A good reply is compared whole, a refusal by its "error" text alone.
        EXPECT_EQ(c.status == 200 ? compact(got.json()) : str(got.json(), "error"), c.want) << c.dir;
    }
    // The route answers POST; another method gets 405 rather than a listing.
    EXPECT_EQ(s.call("GET", "/api/files").status, 405);
}

// Calls browse() on a Server that was never started, so thousands of entries are listed without
// HTTP. The limit is on folders and files together, and "truncated" must tell whether a visible
// entry may have been left out.
TEST(Browse, StopsAt2000Entries) {
    support::TempDir t("scrivlet-browse");
    studio::Server s;
    // No start-up fills in the roots here, so both are set by hand; the test folder stands for the
    // path as given and as resolved.
    s.root = s.rootReal = t.root;
    for (int i = 0; i < 2000; ++i) {
        char name[32];
        // Padding to four digits makes name order the same as number order, f0000 to f1999, so the
        // test can tell which file drops out at the limit.
        std::snprintf(name, sizeof name, "f%04d.yaml", i);
        t.put(name, "");
    }
    // The folder now holds 2003 entries, of which exactly 2000 can be listed.
    for (const char* hidden : {".a", ".z1", ".z2"}) t.put(hidden, "");
    json::Value v = s.browse("");
    EXPECT_EQ(v.At("files").Size(), 2000u);
    EXPECT_FALSE(v.At("truncated").AsBool());  // only hidden entries were left
    t.put("zz.txt", "");                          // not listed, but unexamined after the limit
    v = s.browse("");
    EXPECT_EQ(v.At("files").Size(), 2000u);
    EXPECT_TRUE(v.At("truncated").AsBool());
    t.mkdir("a-folder");  // comes first: the last file drops out
    v = s.browse("");
    EXPECT_EQ(v.At("folders").Size(), 1u);
    EXPECT_EQ(v.At("files").Size(), 1999u);
    // One folder and 1999 files fill the 2000 places. f1999.yaml is the one dropped, so the last
    // file, at index 1998, is f1998.yaml.
    EXPECT_EQ(str(v.At("files").At(1998), "name"), "f1998.yaml");
}

// First the names that must be refused without touching the folder, then those that must make a
// blank receipt. The order matters: the snapshot can only be compared before the second table
// starts making files.
TEST_F(FilesRoutes, NewFiles) {
    h.t.mkdir("work/letters");
    h.put("work/taken.yaml", "mine\n");
    // The snapshot holds names, modes, sizes and content hashes, so it would also show a refused
    // call that made a folder or changed taken.yaml.
    const std::string before = h.tree("work");
    const std::string chars = " has a character file names can't have (\\ : * ? \" < > |)";
    // The folder and name are joined before they are judged. The message quotes the tidied path:
    // "letters" and "../../x" give letters/../../x, which is reported as "../x.yaml".
    // cleanFileName() on its own quotes the path as typed.
    struct Case {
        std::string dir, name;
        int status;
        std::string want;  // the path made, or the reply's error
    } cases[] = {
        {"", "", 400, "give the file a name"},
        {"letters", "   ", 400, "give the file a name"},
        {"", "a:b", 400, "\"a:b\"" + chars},
        {"", std::string(116, 'n'), 400, "that name is too long; keep it under 120 characters"},
        {"", "taken", 409, "taken.yaml already exists; pick another name, or open it"},
        {"", "doc.yaml", 409, "doc.yaml already exists; pick another name, or open it"},
        {"nope", "x", 404, "there is no folder nope in the studio's folder"},
        {"", "nope/deeper/x", 404, "there is no folder nope/deeper in the studio's folder"},
        {"../elsewhere", "x", 400, "\"../elsewhere/x.yaml\" leaves the studio's folder; use a path inside the studio's folder"},
        {"", "sub/../../x", 400, "\"../x.yaml\" leaves the studio's folder; use a path inside the studio's folder"},
        {"letters", "../../x", 400, "\"../x.yaml\" leaves the studio's folder; use a path inside the studio's folder"},
    };
    for (const Case& c : cases) {
        const Reply r = call("/api/new-file", json::Object({{"dir", c.dir}, {"name", c.name}}), "");
        EXPECT_EQ(r.status, c.status) << c.dir << "|" << c.name;
        EXPECT_EQ(str(r.json(), "error"), c.want) << c.dir << "|" << c.name;
        // A name already taken also comes back as data, so that a client can offer to open the
        // file without reading the message. The wanted path is the message up to its first space:
        // "taken.yaml already exists; ..." gives "taken.yaml". That works as long as names in the
        // 409 cases have no spaces.
        if (c.status == 409) {
            EXPECT_TRUE(r.json().At("exists").AsBool());
            EXPECT_EQ(str(r.json(), "path"), c.want.substr(0, c.want.find(' ')));
        }
    }
    EXPECT_EQ(h.tree("work"), before);  // nothing made, nothing changed

    // No "sub" folder is made in this test, so "sub/../q" succeeds only if ".." is resolved in the
    // text before the disk is looked at. "letters/.." with "letters/./q3" joins to
    // letters/../letters/./q3 and becomes letters/q3.yaml.
    struct Made {
        std::string dir, name, path;
    } made[] = {
        {"letters", "notes", "letters/notes.yaml"},
        {"", "  a.yml  ", "a.yml"},
        {"letters", " spaced ", "letters/spaced.yaml"},
        {"", std::string(115, 'n'), std::string(115, 'n') + ".yaml"},
        {"", "letters/deep", "letters/deep.yaml"},
        // Tidied before it is judged, with a folder or without.
        {"", "sub/../q", "q.yaml"},
        {"letters", "../q2", "q2.yaml"},
        {"letters/..", "letters/./q3", "letters/q3.yaml"},
    };
    for (const Made& m : made) {
        const Reply r = call("/api/new-file", json::Object({{"dir", m.dir}, {"name", m.name}}), "");
        EXPECT_EQ(r.status, 200) << m.name << ": " << r.body;
        // The path in the reply is the tidied one with its ending, which a client can send back as
        // X-Studio-File.
        EXPECT_EQ(compact(r.json()), R"({"ok":true,"path":")" + m.path + "\"}");
        EXPECT_EQ(read(m.path), "version: 1\nblocks: []\n") << m.path;
    }
}

// A studio started under umask 077 makes every new file for the user alone, as any program
// does: new files, copies saved as, pictures and saves under a new name; a file it replaces
// keeps its bits.
TEST(StudioModes, NewFilesFollowTheUmaskReplacedOnesKeepTheirBits) {
    Home h;
    h.put("work/doc.yaml", kEmptyDoc);
    // 0640 is neither what umask 077 gives a new file (0600) nor the common 0644, so finding it at
    // the end proves that the bits were kept.
    ASSERT_EQ(::chmod(h.p("work/doc.yaml").c_str(), 0640), 0);
    h.t.mkdir("work/letters");
    // The umask belongs to the whole process and is inherited by the program spawned in start().
    // It is put back right after, so that files the test itself makes later aren't affected.
    const mode_t old = ::umask(077);
    Studio s = h.start({"studio", "doc.yaml", "--no-open"});
    ::umask(old);
    ASSERT_GT(s.port, 0);
    // Fails with the route's name when a step is refused, so that a missing file in the table
    // below can be traced to its request.
    auto post = [&](const std::string& route, const json::Value& body, const std::string& file) {
        const Reply r = s.call("POST", route, compact(body), {{"X-Studio-File", file}});
        EXPECT_EQ(r.status, 200) << route << ": " << r.body;
    };
    post("/api/new-file", json::Object({{"dir", "letters"}, {"name", "made"}}), "doc.yaml");
    post("/api/save-as", json::Object({{"name", "copy"}, {"yaml", kEmptyDoc}}), "doc.yaml");
    // fresh.yaml doesn't exist yet, so this save creates a file, while the next one replaces
    // doc.yaml. The two take different rules for the mode.
    post("/api/save", json::Object({{"yaml", kEmptyDoc}}), "fresh.yaml");
    post("/api/save", json::Object({{"yaml", "version: 1\nblocks: [{type: text, text: hi}]\n"}}), "doc.yaml");
    // The environment can point to the source tree at run time; without it the path built into the
    // test is used.
    const char* src = std::getenv("SCRIVLET_SOURCE_DIR");
    const std::string png =
        support::readFile(std::string(src ? src : SCRIVLET_SOURCE_DIR) + "/tests/render/fixtures/rgba8.png");
    ASSERT_FALSE(png.empty());
    // The picture is sent as the raw body with its name in the query. It lands in assets/, a
    // folder the studio has to make, so the folder's mode is checked too.
    const Reply up = s.call("POST", "/api/upload?name=dot.png", png, {{"X-Studio-File", "doc.yaml"}});
    ASSERT_EQ(up.status, 200) << up.body;
    struct Want {
        std::string rel;
        unsigned mode;
    } wants[] = {
        {"letters/made.yaml", 0600}, {"copy.yaml", 0600}, {"fresh.yaml", 0600},
        {"assets/dot.png", 0600},    {"assets", 0700},    {"doc.yaml", 0640},
    };
    // New files get 0666 & ~077 = 0600 and the new folder 0777 & ~077 = 0700; doc.yaml keeps 0640.
    for (const Want& w : wants) EXPECT_EQ(modeOf(h.p("work/" + w.rel)), w.mode) << w.rel;
    EXPECT_EQ(h.t.read("work/doc.yaml"), "version: 1\nblocks: [{type: text, text: hi}]\n");
}

// The processor time a process has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
    const std::string stat = support::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the program's name in parentheses, which may itself hold spaces or a
    // ")". Reading starts after the last ")" and the space behind it, so the first word read is
    // field 3.
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields 14 and 15 are the user and system time of the process. If the stat file can't be read
    // that far, the missing parts stay 0.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}

TEST_F(FilesRoutes, PathsOfManyPartsAreRefusedAtOnce) {
    // 200000 parts in 400000 bytes, far past both limits named in the message.
    const std::string deep = repeat("d/", 200000);
    const std::string tooLong = " is too long (more than 4096 bytes or 256 parts); use a path inside the studio's folder";
    // Processor time of the studio is measured, not time on the clock, so a busy machine can't
    // fail the test.
    const long before = cpuTicks(s.pid);
    // The same limit must hold on each route that takes a path, whether it comes as a folder or as
    // part of a name. The message quotes just the first 80 bytes, 40 times "d/", and an ellipsis,
    // so a huge path isn't sent back whole.
    struct Case {
        std::string route;
        json::Value body;
        std::string want;
    } cases[] = {
        {"/api/files", json::Object({{"dir", deep}}), "\"" + repeat("d/", 40) + "…\"" + tooLong},
        {"/api/new-file", json::Object({{"dir", deep}, {"name", "x"}}), "\"" + repeat("d/", 40) + "…\"" + tooLong},
        {"/api/save-as", json::Object({{"name", deep + "x"}, {"yaml", "version: 1\n"}}),
         "\"" + repeat("d/", 40) + "…\"" + tooLong},
    };
    for (const Case& c : cases) {
        const Reply r = call(c.route, c.body);
        EXPECT_EQ(r.status, 400) << c.route;
        EXPECT_EQ(str(r.json(), "error"), c.want) << c.route;
    }
    // Each took a quadratic walk of many seconds; all three together are a small part of one.
    EXPECT_LT(cpuTicks(s.pid) - before, ::sysconf(_SC_CLK_TCK)) << "processor ticks of the studio";
}

// A new file takes over the style and paper the studio was started with: "hand" is written out as
// handwritten, and 58 as the paper.
TEST(NewFile, BlankReceiptOfTheStudio) {
    Home h;
    h.t.mkdir("work");
    Studio s = h.start({"studio", "--no-open", "--style", "hand", "--paper", "58"});
    ASSERT_GT(s.port, 0);
    // The body has no "dir" and no file is named in a header; the receipt must still land in the
    // studio's own folder.
    const Reply r = s.call("POST", "/api/new-file", R"({"name": "n"})");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(h.t.read("work/n.yaml"), "version: 1\nstyle: handwritten\npaper: 58\nblocks: []\n");
}

// Save as tidies the name before it judges it: a ".." that stays inside is fine, one that
// climbs out is refused and nothing is written.
TEST_F(FilesRoutes, SaveAsTidiesTheNameFirst) {
    h.t.mkdir("work/sub");
    const Reply r = call("/api/save-as", json::Object({{"name", "sub/../day2.yaml"}, {"yaml", kEmptyDoc}}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(str(r.json(), "path"), "day2.yaml");
    EXPECT_EQ(read("day2.yaml"), kEmptyDoc);
    // The snapshot covers the whole home, not just work/, because a name that climbs out of work/
    // would put day3.yaml one level above it.
    const std::string before = h.tree("");
    const Reply out = call("/api/save-as", json::Object({{"name", "sub/../../day3.yaml"}, {"yaml", kEmptyDoc}}));
    EXPECT_EQ(out.status, 400);
    EXPECT_EQ(str(out.json(), "error"),
              "\"sub/../../day3.yaml\" leaves the studio's folder; use a path inside the studio's folder");
    EXPECT_EQ(h.tree(""), before);
}

// A picture's src is relative to the folder of its receipt, so a copy in another folder needs a
// new src to find the same picture. The test checks that this is the one thing changed, and that
// text which needs no change is written byte for byte.
TEST_F(FilesRoutes, SaveAsRebasesPicturePaths) {
    // The pictures must exist, since a src that names no file is left as it is.
    h.put("work/assets/a.png", "png");
    h.put("work/sub/b.png", "png");
    h.t.mkdir("work/letters");
    const std::string text =
        "# my note\n"
        "version: 1\n"
        "blocks:\n"
        "  - {type: image, src: assets/a.png}  # the picture\n"
        "  - type: text\n"
        "    text: hello\n";
    // With no file named the old paths count from the studio's folder. Seen from letters/,
    // assets/a.png becomes ../assets/a.png.
    const Reply r = call("/api/save-as", json::Object({{"name", "letters/note"}, {"yaml", text}}), "");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Value v = r.json();
    EXPECT_EQ(str(v, "path"), "letters/note.yaml");
    EXPECT_EQ(str(v, "file"), "letters/note.yaml");
    const std::string written = read("letters/note.yaml");
    // The reply carries the rewritten text so that an editor can take it over; otherwise its own
    // copy would differ from the file just written.
    EXPECT_EQ(str(v, "yaml"), written);
    EXPECT_EQ(str(v, "version"), studio::diskVersion(written, true));
    EXPECT_NE(written.find("# the picture"), std::string::npos) << written;
    // 0644 is 0666 less a umask of 022, so this expects the tests to run under that umask.
    EXPECT_EQ(modeOf(w("letters/note.yaml")), 0644u);
    // PyYAML: the two texts differ in the picture's src alone.
    if (support::havePython("yaml")) {
        support::TempDir d;
        d.put("before.yaml", text);
        d.put("after.yaml", written);
        // The script prints the new src, then puts the old one back and compares the whole
        // documents. "True" thus means that nothing else differs once parsed; comments are lost in
        // parsing, which is why one is looked for in the text above.
        const support::Ran py = support::python(
            "import sys, yaml\n"
            "a = yaml.safe_load(open(sys.argv[1])); b = yaml.safe_load(open(sys.argv[2]))\n"
            "print(b['blocks'][0]['src'])\n"
            "b['blocks'][0]['src'] = a['blocks'][0]['src']\n"
            "print(a == b)\n",
            {d.p("before.yaml"), d.p("after.yaml")});
        EXPECT_EQ(py.out, "../assets/a.png\nTrue\n");
    }
    // The version is what the next poll of the new file reports.
    const Reply poll = call("/api/file-state", json::Object({{"have", str(v, "version")}}), "letters/note.yaml");
    EXPECT_FALSE(poll.json().At("changed").AsBool());

    // Paths that name no file, absolute ones, ~, data: and built-in pictures stay; with
    // nothing changed the text is written as sent. The same folder: as sent, always.
    const std::string kept =
        "version: 1\nblocks:\n  - {type: image, src: nothere.png}\n  - {type: image, src: /abs/x.png}\n"
        "  - {type: image, src: ~/x.png}\n  - {type: image, src: 'data:image/png;base64,AA=='}\n"
        "  - {type: image, src: 'scrivlet:logo'}\n";
    // b.png does exist in sub/, so here the src stays because the folder is the same. The odd
    // spacing would show if the text were written out anew.
    const std::string same = "version: 1\nblocks:\n  - {type: image,   src: b.png}   # odd spacing\n";
    struct Case {
        std::string from, name, text, path;
    } cases[] = {
        {"", "letters/kept", kept, "letters/kept.yaml"},
        {"sub/doc.yaml", "sub/copy", same, "sub/copy.yaml"},
    };
    for (const Case& c : cases) {
        const Reply k = call("/api/save-as", json::Object({{"name", c.name}, {"yaml", c.text}}), c.from);
        ASSERT_EQ(k.status, 200) << k.body;
        // No "yaml" in the reply means that the text was kept as sent and the client has nothing
        // to take over.
        EXPECT_EQ(k.json().Find("yaml"), nullptr) << c.name;
        EXPECT_EQ(read(c.path), c.text) << c.name;
    }
    // From a file in a subfolder to the studio folder.
    const Reply up = call("/api/save-as", json::Object({{"name", "up"}, {"yaml", same}}), "sub/doc.yaml");
    ASSERT_EQ(up.status, 200) << up.body;
    EXPECT_NE(read("up.yaml").find("src: sub/b.png"), std::string::npos) << read("up.yaml");
}

// First the refusals, checked against a snapshot to have changed nothing, then the same targets
// with overwrite set.
TEST_F(FilesRoutes, SaveAsNeverReplacesUnasked) {
    const std::string text = "version: 1\nblocks: [new]\n";
    h.put("work/old.yaml", "version: 1\nblocks: [old]\n");
    ASSERT_EQ(::chmod(w("old.yaml").c_str(), 0600), 0);
    h.put("work/real/target.yaml", "target\n");
    ASSERT_EQ(::symlink("real/target.yaml", w("link.yaml").c_str()), 0);
    h.t.mkdir("work/folder.yaml");
    const std::string before = h.tree("work");
    // The bad YAML is sent to a taken name without overwrite and gets 400, not 409: the text is
    // judged before the name's being taken is reported. Overwrite lifts neither the check of the
    // receipt nor the refusal to write over a folder.
    struct Case {
        std::string name, yaml;
        bool overwrite;
        int status;
        std::string error;
    } cases[] = {
        {"old", text, false, 409, "old.yaml already exists"},
        {"link.yaml", text, false, 409, "link.yaml already exists"},
        {"old", "blocks: {a: 1}\n", true, 400, "not saved: blocks: must be a list"},
        {"old", "a: [\n", false, 400, ""},
        {"nope/x", text, false, 404, "there is no folder nope in the studio's folder"},
        {"folder.yaml", text, true, 400, "folder.yaml is a folder"},
        {"", text, true, 400, "give the file a name"},
    };
    for (const Case& c : cases) {
        const Reply r = call("/api/save-as", json::Object({{"name", c.name}, {"yaml", c.yaml}, {"overwrite", c.overwrite}}));
        EXPECT_EQ(r.status, c.status) << c.name;
        // An empty error in the table means that only the start of the message is checked, since
        // the rest is the YAML parser's wording.
        if (!c.error.empty()) {
            EXPECT_EQ(str(r.json(), "error"), c.error) << c.name;
        } else {
            EXPECT_TRUE(str(r.json(), "error").starts_with("not saved: not valid YAML")) << r.body;
        }
        if (c.status == 409) {
            EXPECT_TRUE(r.json().At("exists").AsBool());
            EXPECT_EQ(str(r.json(), "path"), c.error.substr(0, c.error.find(' ')));
        }
    }
    EXPECT_EQ(h.tree("work"), before);

    // With overwrite: the file replaced with its mode kept, a link's target written and the
    // link kept.
    EXPECT_EQ(call("/api/save-as", json::Object({{"name", "old"}, {"yaml", text}, {"overwrite", true}})).status, 200);
    EXPECT_EQ(read("old.yaml"), text);
    EXPECT_EQ(modeOf(w("old.yaml")), 0600u);
    EXPECT_EQ(call("/api/save-as", json::Object({{"name", "link"}, {"yaml", text}, {"overwrite", true}})).status, 200);
    EXPECT_EQ(read("real/target.yaml"), text);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(::lstat(w("link.yaml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // After saves that failed and saves that worked, no entry with this prefix may be left in the
    // folder.
    for (const sys::DirEntry& e : sys::ReadDir(w(""))) EXPECT_FALSE(e.Name.starts_with(".studio-")) << e.Name;
}

// The check before the rename and the rename itself: a name taken in between wins.
TEST(SaveAs, ANameTakenMeanwhileIsNotReplaced) {
    support::TempDir t("scrivlet-saveas");
    studio::Server s;
    s.root = s.rootReal = t.root;
    const studio::Folder dir = studio::openFolder(s, "late.yaml", false);
    // The callback runs inside writeAtomicIf() and creates the file there, so the clash happens on
    // each run instead of depending on timing. The last argument, true, asks that an existing file
    // not be replaced.
    std::string o = outcome([&] {
        studio::writeAtomicIf(dir, "late.yaml", "ours", [&] { t.put("late.yaml", "theirs"); }, true);
    });
    EXPECT_EQ(o, "error open " + t.root + "/late.yaml: file exists");
    EXPECT_EQ(t.read("late.yaml"), "theirs");
    // One entry means that the text which lost the race left no file of its own behind.
    EXPECT_EQ(sys::ReadDir(t.root).size(), 1u);
}

}  // namespace
