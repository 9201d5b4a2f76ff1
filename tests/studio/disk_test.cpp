// The studio's disk state: versions, the bounded reader, the save target, the atomic write,
// and /api/file-state and /api/save spoken to over HTTP, conflicts and races included.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <zlib.h>

#include "harness.h"
#include "json/write.h"
#include "studio/disk.h"
#include "support/run.h"
#include "sys/error.h"
#include "sys/file.h"

namespace {

using namespace studiotest;

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> names(const std::string& dir) {
    // The list is not sorted here. The order is the one sys::ReadDir gives, and the tests that
    // index this list or compare it whole depend on it.
    std::vector<std::string> out;
    for (const sys::DirEntry& e : sys::ReadDir(dir)) out.push_back(e.Name);
    return out;
}

TEST(DiskVersion, StandsForTheExactBytes) {
    // The first half of the SHA-256 test vectors' digests; a missing file has none.
    EXPECT_EQ(studio::diskVersion("", false), "");
    EXPECT_EQ(studio::diskVersion("abc", false), "");
    EXPECT_EQ(studio::diskVersion("", true), "e3b0c44298fc1c149afbf4c8996fb924");
    EXPECT_EQ(studio::diskVersion("abc", true), "ba7816bf8f01cfea414140de5dae2223");
    // And as Python's hashlib has it, for a text with every byte value.
    std::string all;
    // The text starts with a NUL byte and half of it lies outside ASCII, so code that stopped at a
    // NUL or treated the bytes as text would give another digest.
    for (int i = 0; i < 256; ++i) all += char(i);
    if (support::havePython("hashlib")) {
        support::TempDir d;
        d.put("b", all);
        const support::Ran r = support::python(
            "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest()[:32])", {d.p("b")});
        // The script's print ends its line, hence the newline added to the expected side. Both
        // sides are the first 32 hex digits, that is 128 of the 256 bits.
        EXPECT_EQ(r.out, studio::diskVersion(all, true) + "\n");
    }
}

// Google Test builds a new fixture object for each test, so each one begins with its own empty
// folder and may reuse file names.
class DiskFiles : public ::testing::Test {
protected:
    support::TempDir t{"scrivlet-disk"};
    std::string p(const std::string& rel) const { return t.p(rel); }
};

TEST_F(DiskFiles, ReadDiskTable) {
    // The size limit is inclusive: 4 << 20 = 4194304 bytes are read in full, and one byte more is
    // refused.
    const std::size_t mib4 = std::size_t(4) << 20;
    t.put("empty.yaml", "");
    t.put("full.yaml", std::string(mib4, 'a'));
    t.put("over.yaml", std::string(mib4 + 1, 'a'));
    t.put("plain.yaml", "version: 1\n");
    t.mkdir("folder.yaml");
    // A plain open of a pipe for reading waits until a writer comes, and here none does. The
    // reader has to notice the file's kind without getting stuck on it.
    ASSERT_EQ(::mkfifo(p("fifo.yaml").c_str(), 0644), 0);
    // A relative link target is resolved from the link's own folder, so the test's working
    // directory plays no part.
    ASSERT_EQ(::symlink("plain.yaml", p("link.yaml").c_str()), 0);
    ASSERT_EQ(::symlink("gone.yaml", p("dangling.yaml").c_str()), 0);
    // Each want is the text outcome gives: "ok", or a status and message for an HttpErr, or
    // "error" and the system's message. A dangling link counts as missing, but the last row shows
    // that a path running through a regular file is an error.
    struct Case {
        std::string name, want;
    } cases[] = {
        {"missing.yaml", "ok missing"},
        {"empty.yaml", "ok 0 bytes"},
        {"plain.yaml", "ok 11 bytes"},
        {"link.yaml", "ok 11 bytes"},
        {"dangling.yaml", "ok missing"},
        {"full.yaml", "ok 4194304 bytes"},
        {"over.yaml", "400 " + p("over.yaml") + " is bigger than 4 MB"},
        {"folder.yaml", "400 " + p("folder.yaml") + " is a folder, not a file"},
        {"fifo.yaml", "400 " + p("fifo.yaml") + " isn't a regular file"},
        {"plain.yaml/x.yaml", "error open " + p("plain.yaml/x.yaml") + ": not a directory"},
    };
    for (const Case& c : cases) {
        studio::Disk d;
        std::string o = outcome([&] { d = studio::readDisk(p(c.name)); });
        // Size or absence is added only after a successful read. A refusal is compared as outcome
        // worded it.
        if (o == "ok") o += d.exists ? " " + std::to_string(d.bytes.size()) + " bytes" : " missing";
        EXPECT_EQ(o, c.want) << c.name;
    }
}

TEST_F(DiskFiles, SaveTargetFollowsOnlyWholeLinks) {
    t.put("real.yaml", "x");
    t.mkdir("sub");
    ASSERT_EQ(::symlink("real.yaml", p("link.yaml").c_str()), 0);
    ASSERT_EQ(::symlink("link.yaml", p("chain.yaml").c_str()), 0);
    ASSERT_EQ(::symlink("../real.yaml", p("sub/up.yaml").c_str()), 0);
    ASSERT_EQ(::symlink("gone.yaml", p("dangling.yaml").c_str()), 0);
    // chain.yaml is followed through two links to the real file, and sub/up.yaml through a target
    // relative to sub. Where the end of a link doesn't exist, the link's own path comes back, just
    // as a missing file's path does.
    struct Case {
        std::string name, want;
    } cases[] = {
        {"real.yaml", "real.yaml"},   {"link.yaml", "real.yaml"},         {"chain.yaml", "real.yaml"},
        {"sub/up.yaml", "real.yaml"}, {"dangling.yaml", "dangling.yaml"}, {"missing.yaml", "missing.yaml"},
    };
    for (const Case& c : cases) EXPECT_EQ(studio::saveTarget(p(c.name)), p(c.want)) << c.name;
}

TEST_F(DiskFiles, WriteAtomicIfKeepsModesAndLeavesNoTrace) {
    // The umask belongs to the whole process, so it is put back once the modes have been checked.
    // 077 strips all group and other bits, which makes a kept 0640 easy to tell from a newly made
    // 0600.
    const mode_t old = ::umask(077);  // new files follow it; replaced ones keep their bits
    t.put("kept.yaml", "old");
    // chmod is not subject to the umask, so the file really gets its group read bit.
    ASSERT_EQ(::chmod(p("kept.yaml").c_str(), 0640), 0);
    int checks = 0;
    // The check runs after the new bytes are written and before the rename, the last moment at
    // which throwing can still stop the replacement.
    studio::writeAtomicIf(p("kept.yaml"), "new", [&] {
        ++checks;
        // The new bytes wait beside the target in a ".studio-*.yaml" file.
        const auto n = names(t.root);
        // The two names are the temporary file and kept.yaml. A dot sorts before the letter k, so
        // the temporary one is n[0].
        ASSERT_EQ(n.size(), 2u);
        EXPECT_TRUE(n[0].starts_with(".studio-") && n[0].ends_with(".yaml")) << n[0];
        EXPECT_EQ(t.read(n[0]), "new");
        EXPECT_EQ(t.read("kept.yaml"), "old");
    });
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(t.read("kept.yaml"), "new");
    // A rename brings along the mode of the renamed file, so the old file's bits must have been
    // carried over to the temporary one. Under this umask it would otherwise show at most 0600.
    EXPECT_EQ(modeOf(p("kept.yaml")), 0640u);

    // Missing parent folders are made on the way. With nothing to copy modes from, the umask
    // decides: the file ends as 0600 and the folder as 0777 & ~077 = 0700.
    studio::writeAtomicIf(p("deep/er/new.yaml"), "fresh");
    EXPECT_EQ(modeOf(p("deep/er/new.yaml")), 0600u);
    EXPECT_EQ(modeOf(p("deep/er")), 0700u);
    ::umask(old);

    // A refusing check, a folder in the target's place, a file where a folder must be, a
    // name taken under noReplace: the target keeps its bytes and nothing else is left.
    t.mkdir("taken.yaml");
    // An empty check means no condition. The rows fail at different stages: in the check, at the
    // rename, when making the folder, and at the opening of a name that is already taken.
    struct Case {
        std::string name;
        std::function<void()> check;
        bool noReplace;
        std::string want;
    } cases[] = {
        {"kept.yaml", [] { throw studio::HttpErr(409, "no"); }, false, "409 no"},
        {"taken.yaml", {}, false, "error rename "},
        {"kept.yaml/x.yaml", {}, false, "error mkdir " + p("kept.yaml") + ": not a directory"},
        {"kept.yaml", {}, true, "error open " + p("kept.yaml") + ": file exists"},
    };
    for (const Case& c : cases) {
        const std::string o = outcome([&] { studio::writeAtomicIf(p(c.name), "other", c.check, c.noReplace); });
        // Only the start is compared, because the rename row leaves the rest of its message open.
        // The other rows give their message in full.
        EXPECT_TRUE(o.starts_with(c.want)) << c.name << ": " << o;
        EXPECT_EQ(t.read("kept.yaml"), "new") << c.name;
        // "deep" is left from the successful write above and "taken.yaml" is the folder made for
        // these rows. A further name would be a temporary file left behind.
        EXPECT_EQ(names(t.root), (std::vector<std::string>{"deep", "kept.yaml", "taken.yaml"})) << c.name;
    }
}

// The studio, and the calls of one tab.
class DiskRoutes : public StudioTest {
protected:
    // kDoc is a static constant, so it can be handed to the base constructor before this class's
    // own part exists.
    DiskRoutes() : StudioTest(kDoc) {}
    Reply call(const std::string& path, const std::string& file, const json::Value& body) const {
        // The file a request is about travels in the X-Studio-File header, not in the body. An
        // empty value means a document without a file.
        return s.call("POST", path, compact(body), {{"X-Studio-File", file}});
    }
    // The 200 is expected in here, so this helper suits polls that should succeed. Tests of
    // refused polls use call and look at the status themselves.
    json::Value state(const std::string& file, const std::string& have, const std::string& tab = "") const {
        const Reply r = call("/api/file-state", file, json::Object({{"have", have}, {"tab", tab}}));
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    static constexpr const char* kDoc = kEmptyDoc;
};

TEST_F(DiskRoutes, FileStateTable) {
    const std::string v0 = studio::diskVersion(kDoc, true);
    const std::string empty = studio::diskVersion("", true);
    // The rows share one folder and build on each other: new.yaml is missing, then made empty,
    // then unchanged, then deleted. Reordering them changes what they mean.
    struct Case {
        std::string name;
        std::function<void()> setup;
        // "have" is the version the tab believes it holds. An empty "want" sends the row to the
        // field by field checks in the loop.
        std::string file, have, want;
    } cases[] = {
        {"missing, nothing held", [] {}, "new.yaml", "",
         R"({"changed":false,"exists":false,"file":"new.yaml","ok":true,"others":0,"version":""})"},
        {"made empty", [&] { h.put("work/new.yaml", ""); }, "new.yaml", "",
         R"({"changed":true,"exists":true,"file":"new.yaml","ok":true,"others":0,"valid":true,"version":")" + empty +
             R"(","yaml":""})"},
        {"steady", [] {}, "new.yaml", empty,
         R"({"changed":false,"exists":true,"file":"new.yaml","ok":true,"others":0,"version":")" + empty + "\"}"},
        {"deleted", [&] { ::unlink(w("new.yaml").c_str()); }, "new.yaml", empty,
         R"({"changed":true,"exists":false,"file":"new.yaml","ok":true,"others":0,"version":""})"},
        {"unreadable text", [&] { h.put("work/bad.yaml", "a: [1\n"); }, "bad.yaml", "", ""},
        {"start file", [] {}, "doc.yaml", v0,
         R"({"changed":false,"exists":true,"file":"doc.yaml","ok":true,"others":0,"version":")" + v0 + "\"}"},
        {"untitled", [] {}, "", "whatever",
         R"({"exists":false,"file":"","ok":true,"others":0,"version":""})"},
    };
    for (const Case& c : cases) {
        c.setup();
        const json::Value v = state(c.file, c.have);
        if (c.want.empty()) {
            EXPECT_FALSE(v.At("valid").AsBool()) << c.name;
            // What follows the prefix is the parser's own wording, so it is left open. Invalid
            // text still comes with its version and bytes, so a tab can show what is on the disk.
            EXPECT_TRUE(str(v, "error").starts_with("not valid YAML: ")) << c.name << ": " << compact(v);
            EXPECT_EQ(str(v, "version"), studio::diskVersion("a: [1\n", true)) << c.name;
            EXPECT_EQ(str(v, "yaml"), "a: [1\n");
        } else {
            // Comparing the whole object also pins which keys are absent. "yaml" and "valid" come
            // only when the file exists and differs from "have", so a steady poll stays small. The
            // untitled reply has no "changed" at all.
            EXPECT_EQ(compact(v), c.want) << c.name;
        }
    }
    // A GET is a poll with every key empty.
    const Reply g = s.call("GET", "/api/file-state");
    // Without the file header the answer is about the start file, doc.yaml, unlike an empty
    // header, which means untitled. The held version is empty while the file exists, so it counts
    // as changed.
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(str(g.json(), "version"), v0);
    EXPECT_TRUE(g.json().At("changed").AsBool());
}

TEST_F(DiskRoutes, FileStateRefusals) {
    h.put("work/big.yaml", std::string((std::size_t(4) << 20) + 1, '#'));
    h.put("work/four.yaml", std::string(std::size_t(4) << 20, '#'));
    ASSERT_EQ(::mkfifo(w("fifo.yaml").c_str(), 0644), 0);
    // Exactly 4 MB is still served over HTTP, so the refusal of big.yaml below comes from its one
    // extra byte.
    EXPECT_EQ(str(state("four.yaml", ""), "version"), studio::diskVersion(read("four.yaml"), true));
    struct Case {
        std::string file;
        int status;
        std::string error;
    } cases[] = {
        {"big.yaml", 400, w("big.yaml") + " is bigger than 4 MB"},
        {"fifo.yaml", 400, w("fifo.yaml") + " isn't a regular file"},
    };
    for (const Case& c : cases) {
        const auto t0 = std::chrono::steady_clock::now();
        const Reply r = call("/api/file-state", c.file, json::Object({{"tab", "t1"}}));
        // A server that opened the pipe plainly would wait for a writer, so the time is bounded as
        // well as the status.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, support::kHang);
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_EQ(str(r.json(), "error"), c.error) << c.file;
        // A failed poll records no lease: another tab sees nobody.
        EXPECT_EQ(state(c.file == "big.yaml" ? "four.yaml" : "doc.yaml", "", "t2").At("others").AsInt(), 0);
    }
    // A save over the pipe is refused by its check too, and the studio keeps answering.
    const Reply r = call("/api/save", "fifo.yaml", json::Object({{"yaml", kDoc}, {"base", ""}}));
    // The save has to look at the current file to compare it with "base", and that read refuses
    // the pipe before anything is replaced.
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(str(r.json(), "error"), w("fifo.yaml") + " isn't a regular file");
    // A request handler stuck on the pipe could leave the studio unable to answer this.
    EXPECT_EQ(s.call("GET", "/api/ping").status, 200);
    struct stat st;
    // lstat describes the name itself. A save that had gone through would have put a regular file
    // in the pipe's place.
    ASSERT_EQ(::lstat(w("fifo.yaml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DiskRoutes, SaveConflictTable) {
    const std::string a = "version: 1\nblocks: [a]\n", b = "version: 1\nblocks: [b]\n";
    const std::string va = studio::diskVersion(a, true);
    const json::Value absent;  // the key left out
    struct Case {
        std::string name;
        std::string before;  // the disk before the save; "-" for no file
        // Three cases must stay apart: no key and a JSON null both mean an unconditional save,
        // while an empty string claims that the file did not exist. That is why "created"
        // conflicts and "no base" does not.
        json::Value base;    // null: no key; the text "null" sends null
        bool force;
        int status;
        std::string reason;  // for 409
        std::string after;   // the disk after; "-" for no file
    } cases[] = {
        {"base held", a, va, false, 200, "", b},
        {"changed", b, va, false, 409, "changed", b},
        {"created", a, "", false, 409, "created", a},
        {"deleted", "-", va, false, 409, "deleted", "-"},
        {"still missing", "-", "", false, 200, "", b},
        {"forced over a change", a, "0123", true, 200, "", b},
        {"forced over a deletion", "-", va, true, 200, "", b},
        {"no base", a, absent, false, 200, "", b},
        {"null base", a, "null", false, 200, "", b},
    };
    for (const Case& c : cases) {
        ::unlink(w("t.yaml").c_str());
        // The unlink before this makes the rows independent of each other; for a "-" row the file
        // simply stays absent.
        if (c.before != "-") h.put("work/t.yaml", c.before);
        // The keys are capitalised here and lower case in the other tests. The "changed" and
        // forced rows hold only if the route takes both spellings.
        json::Value body = json::Object({{"YAML", b}, {"Force", c.force}});
        if (c.base.kind() == json::Value::Kind::String)
            body.Set("Base", c.base.AsString() == "null" ? json::Value() : c.base);
        const Reply r = call("/api/save", "t.yaml", body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        const json::Value v = r.json();
        const bool nowThere = c.before != "-";
        if (c.status == 200) {
            // The version in the reply is that of the text just saved, so the tab can use it as
            // the base of its next save without polling first.
            EXPECT_EQ(compact(v), R"({"file":"t.yaml","ok":true,"version":")" + studio::diskVersion(b, true) + "\"}")
                << c.name;
            // The next poll reports the version the save gave.
            EXPECT_FALSE(state("t.yaml", str(v, "version")).At("changed").AsBool()) << c.name;
        } else {
            // The conflict reply describes the disk as it is now, so the tab can decide what to
            // do. In the "deleted" row c.before is "-", but nowThere is false, so diskVersion
            // ignores it and gives the empty version.
            EXPECT_EQ(compact(v), compact(json::Object({
                                      {"ok", false},
                                      {"error", "t.yaml was " + c.reason + " outside the studio since you opened it"},
                                      {"conflict", true},
                                      {"exists", nowThere},
                                      {"version", studio::diskVersion(c.before, nowThere)},
                                      {"reason", c.reason},
                                  })))
                << c.name;
        }
        EXPECT_EQ(h.t.exists("work/t.yaml"), c.after != "-") << c.name;
        if (c.after != "-") {
            EXPECT_EQ(read("t.yaml"), c.after) << c.name;
        }
        // Successful and refused saves alike must clear away their temporary file.
        for (const std::string& n : names(w(""))) EXPECT_FALSE(n.starts_with(".studio-")) << c.name << " " << n;
    }
}

TEST_F(DiskRoutes, SaveThroughLinksKeepsLinksAndModes) {
    // The comment line is there on purpose: a save that parsed the YAML and wrote it out anew
    // could lose it, while the bytes must arrive unchanged.
    const std::string text = "version: 1\n# mine\nblocks: []\n";
    h.put("work/real/target.yaml", "old\n");
    ASSERT_EQ(::chmod(w("real/target.yaml").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("real/target.yaml", w("link.yaml").c_str()), 0);
    ASSERT_EQ(::chmod(w("doc.yaml").c_str(), 0640), 0);
    // The 0600 and 0640 files must keep their bits, while fresh.yaml gets the mode a new file has
    // under the umask the studio runs with. No row sends a base, so no conflict can arise.
    struct Case {
        std::string file, written;
        unsigned mode;
    } cases[] = {
        {"link.yaml", "real/target.yaml", 0600},  // the target rewritten, the link kept
        {"doc.yaml", "doc.yaml", 0640},
        {"fresh.yaml", "fresh.yaml", 0644},
    };
    for (const Case& c : cases) {
        const Reply r = call("/api/save", c.file, json::Object({{"yaml", text}}));
        EXPECT_EQ(r.status, 200) << c.file << ": " << r.body;
        EXPECT_EQ(read(c.written), text) << c.file;
        EXPECT_EQ(modeOf(w(c.written)), c.mode) << c.file;
    }
    struct stat st;
    // stat would follow the link and report the regular target. lstat shows whether the link
    // survived or was replaced by a file.
    ASSERT_EQ(::lstat(w("link.yaml").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DiskRoutes, SaveRefusals) {
    // The tree is taken once before the rows. A stray file or changed text left by one of them
    // shows up in the comparison at the end.
    const std::string before = h.tree("work");
    struct Case {
        std::string method, file, body;
        int status;
        // An empty reply means that only the status is checked, as for the body whose "yaml" is a
        // number.
        std::string reply;
    } cases[] = {
        {"POST", "", R"({"yaml": "version: 1\n"})", 400,
         R"({"error":"this receipt has no file yet; use Save as to name one","ok":false,"untitled":true})"},
        {"POST", "nope/x.yaml", R"({"yaml": "version: 1\n"})", 404,
         R"({"error":"there is no folder nope in the studio's folder","ok":false})"},
        {"POST", "doc.yaml", R"({"yaml": "blocks: 3\n"})", 400,
         R"({"error":"not saved: blocks: must be a list","ok":false})"},
        {"POST", "doc.yaml", R"({"yaml": 3})", 400, ""},
        {"GET", "doc.yaml", "", 405, R"({"error":"use POST","ok":false})"},
    };
    for (const Case& c : cases) {
        const Reply r = s.call(c.method, "/api/save", c.body, {{"X-Studio-File", c.file}});
        EXPECT_EQ(r.status, c.status) << c.file << " " << c.body;
        // The untitled row carries an extra "untitled":true, which lets a client tell "needs a
        // name" from other 400 replies without reading the message.
        if (!c.reply.empty()) {
            EXPECT_EQ(compact(r.json()), c.reply) << c.file << " " << c.body;
        }
    }
    EXPECT_EQ(h.tree("work"), before);
}

TEST(DiskStart, StartFileFoldersAreMadeOthersAreNot) {
    Home h;
    h.t.mkdir("work");
    // A child process inherits the umask, so it is set before the start and can be restored
    // straight after. The folders then come out as 0777 & ~022 = 0755.
    const mode_t old = ::umask(022);
    Studio s = h.start({"studio", "notes/week/plan.yaml", "--no-open"});
    ::umask(old);
    // No file header is sent, so this saves the start file. The empty base says that the file was
    // absent when the tab opened it, which still holds.
    const Reply r = s.call("POST", "/api/save", R"({"yaml": "version: 1\nblocks: []\n", "base": ""})");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(h.t.read("work/notes/week/plan.yaml"), "version: 1\nblocks: []\n");
    EXPECT_EQ(modeOf(h.p("work/notes")), 0755u);
    EXPECT_EQ(modeOf(h.p("work/notes/week")), 0755u);
    // Only the start file's missing folders are made. For another file a missing folder is a 404,
    // so a mistyped path doesn't grow folders.
    const Reply other = s.call("POST", "/api/save", R"({"yaml": "version: 1\n"})", {{"X-Studio-File", "new/x.yaml"}});
    EXPECT_EQ(other.status, 404);
    EXPECT_FALSE(h.t.exists("work/new"));
    // A file where the start file's folder must be is the system's error, and nothing stays.
    Home h2;
    h2.t.mkdir("work");
    Studio s2 = h2.start({"studio", "notes/plan.yaml", "--no-open"});
    // The blocking file is put there after the start, so the studio begins with the folder merely
    // missing and meets the obstacle only when it saves.
    h2.put("work/notes", "a file\n");
    const Reply bad = s2.call("POST", "/api/save", R"({"yaml": "version: 1\n"})");
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(str(bad.json(), "error"), "mkdir " + h2.p("work/notes") + ": not a directory");
    EXPECT_EQ(h2.t.read("work/notes"), "a file\n");
}

TEST_F(DiskRoutes, TwoTabsOnOneFile) {
    const std::string base = studio::diskVersion(kDoc, true);
    const std::string textA = "version: 1\nblocks: [from A]\n", textB = "version: 1\nblocks: [from B]\n";
    // A poll records its tab, and "others" counts the tabs besides the asking one. A is alone at
    // first, B then finds A, and A finds B on its next poll.
    EXPECT_EQ(state("doc.yaml", base, "tabA").At("others").AsInt(), 0);
    EXPECT_EQ(state("doc.yaml", base, "tabB").At("others").AsInt(), 1);
    EXPECT_EQ(state("doc.yaml", base, "tabA").At("others").AsInt(), 1);

    const Reply a = call("/api/save", "doc.yaml", json::Object({{"yaml", textA}, {"base", base}}));
    ASSERT_EQ(a.status, 200) << a.body;
    // Both tabs opened the same version. A's save has moved the file on, so B's base is stale
    // although B did nothing wrong.
    const Reply b = call("/api/save", "doc.yaml", json::Object({{"yaml", textB}, {"base", base}}));
    EXPECT_EQ(b.status, 409);
    EXPECT_EQ(str(b.json(), "reason"), "changed");
    // The refusal names the version now on disk, which is the one A was given for its save.
    EXPECT_EQ(str(b.json(), "version"), str(a.json(), "version"));
    EXPECT_EQ(read("doc.yaml"), textA);
    // B's poll shows A's text; B then forces its own.
    const json::Value seen = state("doc.yaml", base, "tabB");
    EXPECT_EQ(str(seen, "yaml"), textA);
    // The base is still the stale one, so it is "force" alone that lets this save through.
    const Reply forced = call("/api/save", "doc.yaml", json::Object({{"yaml", textB}, {"base", base}, {"force", true}}));
    EXPECT_EQ(forced.status, 200);
    EXPECT_EQ(read("doc.yaml"), textB);

    // The goodbye takes effect at once: B polled a moment ago, yet A's next poll no longer counts
    // it.
    const Reply bye = s.call("POST", "/api/bye", R"({"tab": "tabB"})");
    EXPECT_EQ(bye.status, 200);
    EXPECT_EQ(state("doc.yaml", "", "tabA").At("others").AsInt(), 0);
}

TEST_F(DiskRoutes, RacingSavesOneWinsEachRound) {
    constexpr int kClients = 20, kRounds = 4;
    // The start text belongs to the set, because the watcher may read the file before the first
    // save lands.
    std::set<std::string> sent = {kDoc};
    std::atomic<bool> racing = true;
    std::atomic<int> torn = 0;
    // Guards "sent", which this thread extends while the watcher looks texts up in it.
    std::mutex sentMu;
    // A reader that watches the file all along: it only ever holds a whole text.
    std::thread watcher([&] {
        while (racing) {
            // The read comes before the lock. Texts are added to "sent" before a client sends
            // them, so whatever whole text is read here is already known when it is looked up.
            const std::string now = read("doc.yaml");
            std::lock_guard lock(sentMu);
            if (!now.empty() && !sent.contains(now)) ++torn;
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        // "x" is no possible version. The poll is made only to learn the current one, which all
        // clients of the round then use as their base.
        const std::string base = str(state("doc.yaml", "x"), "version");
        std::vector<std::string> texts;
        for (int i = 0; i < kClients; ++i) {
            // Long texts, so that a torn write would show.
            texts.push_back("version: 1\n# round " + std::to_string(round) + " client " + std::to_string(i) + "\n" +
                            "# " + std::string(200000, char('a' + i)) + "\nblocks: []\n");
        }
        {
            // This has to happen before the clients start, or the watcher could count a proper new
            // text as torn.
            std::lock_guard lock(sentMu);
            sent.insert(texts.begin(), texts.end());
        }
        std::vector<int> status(kClients);
        std::vector<std::thread> clients;
        // Each thread writes only its own element of "status", and the vectors are not resized
        // while the threads run, so no lock is needed. The results are read after the joins.
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                status[i] = call("/api/save", "doc.yaml", json::Object({{"yaml", texts[i]}, {"base", base}})).status;
            });
        for (std::thread& c : clients) c.join();
        int won = -1, wins = 0;
        for (int i = 0; i < kClients; ++i) {
            if (status[i] == 200) won = i, ++wins;
            else EXPECT_EQ(status[i], 409) << round << " " << i;
        }
        // The comparison with the base and the replacement must act as one step. If two clients
        // could compare before either wrote, both would get 200 and the first text would be lost.
        ASSERT_EQ(wins, 1) << "round " << round;
        EXPECT_EQ(read("doc.yaml"), texts[won]);
    }
    // The flag must be cleared before the join, since the watcher leaves its loop only when it
    // sees it.
    racing = false;
    watcher.join();
    EXPECT_EQ(torn, 0);
    for (const std::string& n : names(w(""))) EXPECT_FALSE(n.starts_with(".studio-")) << n;
}

TEST_F(DiskRoutes, TwoStudiosOnOneFolderNeverBothSaveOverTheSameVersion) {
    // A second studio on the same folder, each saving the file from the same version at once:
    // one saves, the other is told of the conflict, and no edit is lost without a word.
    const Studio other = h.start({"studio", "doc.yaml", "--no-open", "--new"});
    // The live port and its difference from the first show that a second server is really running,
    // not the first one answering again.
    ASSERT_GT(other.port, 0);
    ASSERT_NE(other.port, s.port);
    const Studio* studios[2] = {&s, &other};
    // One trial may miss the moment at which both studios are between comparing and writing, so it
    // is tried many times. A lock held inside one process could not order these saves.
    for (int trial = 0; trial < 200; ++trial) {
        const std::string base = str(state("doc.yaml", "x"), "version");
        std::string texts[2];
        int status[2] = {0, 0};
        std::latch start(2);
        std::vector<std::thread> savers;
        for (int i = 0; i < 2; ++i) {
            // The trial number makes each text new. A version depends on the bytes alone, so
            // repeated texts would bring an old version back.
            texts[i] = "version: 1\n# trial " + std::to_string(trial) + " studio " + std::to_string(i) + "\nblocks: []\n";
            savers.emplace_back([&, i] {
                const std::string body = compact(json::Object({{"yaml", texts[i]}, {"base", base}}));
                // The bodies are built beforehand, and neither thread goes on until both have
                // arrived, which puts the two requests as close together as possible.
                start.arrive_and_wait();
                status[i] = studios[i]->call("POST", "/api/save", body, {{"X-Studio-File", "doc.yaml"}}).status;
            });
        }
        for (std::thread& t : savers) t.join();
        // A minimum of 200 together with a maximum of 409 means one of each, whichever studio won.
        ASSERT_EQ(std::min(status[0], status[1]), 200) << "trial " << trial;
        ASSERT_EQ(std::max(status[0], status[1]), 409) << "trial " << trial;
        EXPECT_EQ(read("doc.yaml"), texts[status[0] == 200 ? 0 : 1]) << "trial " << trial;
    }
    for (const std::string& n : names(w(""))) EXPECT_FALSE(n.starts_with(".studio-")) << n;
}

}  // namespace

namespace {

// Whether this machine lets a test make a mount namespace of its own (unshare -rm).
bool canUnshare() {
    // The trial mount lives in the namespace of the short-lived shell and vanishes with it, so the
    // machine's own /mnt is untouched. If the program is absent, the shell is not started at all.
    return ::access("/usr/bin/unshare", X_OK) == 0 &&
           std::system("/usr/bin/unshare -rm /bin/sh -c 'mount -t tmpfs -o size=16k tmpfs /mnt' >/dev/null 2>&1") == 0;
}

// A studio whose folder work/small is a full tmpfs of 64 KiB, seen only by the studio
// (and by the test through /proc/PID/root): writes there fail for want of space, whatever
// the modes say.
class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!canUnshare()) GTEST_SKIP() << "unshare -rm is not permitted here";
        h.put("work/doc.yaml", "version: 1\nblocks: []\n");
        // The folder must exist before the start, because the wrapper mounts the tmpfs on it.
        h.t.mkdir("work/small");
        // The "sh" at the end becomes $0 and the studio's command line arrives as "$@". The exec
        // replaces the shell, so the process id stays the same and s.pid leads to the studio's
        // view of the files.
        h.wrap = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                  "mount -t tmpfs -o size=64k tmpfs small && exec \"$@\"", "sh"};
        s = h.start({"studio", "doc.yaml", "--no-open"});
        ASSERT_GT(s.port, 0);
        // These files come after the start, since the mount is reached through the running
        // process, and before the filling, while there is still room.
        put("old.yaml", "version: 1\n# old\nblocks: []\n");
        put("assets/keep.txt", "");
        // Fill what is left.
        const int f = ::open(in("filler").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(f, 0);
        const std::string chunk(4096, 'x');
        // A write near the end may be cut short and still return a positive count. The loop goes
        // on until one fails, so the last free space is used up too.
        while (::write(f, chunk.data(), chunk.size()) > 0) {
        }
        ::close(f);
    }
    // A path inside the studio's small folder, as the studio sees it.
    std::string in(const std::string& rel) const {
        // /proc/PID/root resolves the path in the studio's mount namespace. Taken directly, the
        // same path would show the empty folder beneath the mount.
        return "/proc/" + std::to_string(s.pid) + "/root" + h.p("work/small/" + rel);
    }
    void put(const std::string& rel, const std::string& data) const {
        // Makes one level of folder at most: "assets/keep.txt" makes "assets". The result is not
        // looked at, and a failure would show in the open that follows.
        if (rel.find('/') != std::string::npos) ::mkdir(in(rel.substr(0, rel.find('/'))).c_str(), 0755);
        const int f = ::open(in(rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(f, 0) << in(rel);
        ASSERT_EQ(::write(f, data.data(), data.size()), ssize_t(data.size()));
        ::close(f);
    }
    // Every name in the small folder and its assets, with the bytes of the documents.
    std::string listing() const {
        std::string out;
        for (const std::string& n : names(in(""))) {
            out += n;
            // Documents are listed with their bytes, so a truncated target would differ even
            // though its name is still there. Other files, the filler included, count by name
            // only.
            if (n.ends_with(".yaml")) out += "=" + sys::ReadFile(in(n));
            out += "\n";
        }
        for (const std::string& n : names(in("assets"))) out += "assets/" + n + "\n";
        return out;
    }
    // Members are destroyed in reverse order, so the studio goes before the home folder it works
    // in.
    Home h;
    Studio s;
};

}  // namespace

// A PNG of one grey pixel.
std::string tinyPNG() {
    // A PNG chunk is the length of the data, the kind, the data and a CRC. The length leaves out
    // the kind while the CRC covers it. Both numbers are written high byte first, so IHDR's 13
    // bytes give 00 00 00 0D.
    auto chunk = [](const std::string& kind, const std::string& data) {
        std::string c;
        for (int i = 3; i >= 0; --i) c += char((data.size() >> (8 * i)) & 255);
        const std::string body = kind + data;
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
        c += body;
        for (int i = 3; i >= 0; --i) c += char((crc >> (8 * i)) & 255);
        return c;
    };
    // The length is given because the text begins with a NUL; without it the string would be
    // empty.
    const std::string row("\0\x80", 2);  // no filter, one grey byte
    // n goes into compress as the room in the buffer and comes back as the bytes used, to which z
    // is then cut. IDAT holds a zlib stream, the format compress makes.
    std::string z(64, '\0');
    uLongf n = z.size();
    ::compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(row.data()), row.size());
    z.resize(n);
    // The lengths 8 and 13 keep the NUL bytes. The header reads width 1, height 1, 8 bits a
    // sample, colour type 0 for grey, and zero for compression, filter and interlace.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\0\0\0\0", 13)) +
           chunk("IDAT", z) + chunk("IEND", "");
}

TEST_F(FullDisk, FailedWritesLeaveTheTargetAndNoTemporaryFile) {
    const std::string before = listing();
    // Makes sure the listing really sees the studio's tmpfs. Otherwise the comparisons below could
    // pass on an empty listing.
    ASSERT_NE(before.find("old.yaml=version: 1\n# old\n"), std::string::npos) << before;
    // At some 20 KB the text needs far more room than the few bytes of old.yaml occupy, so it
    // cannot fit in space that file already has.
    const std::string text = "version: 1\n# " + std::string(20000, 'n') + "\nblocks: []\n";
    struct Case {
        std::string path, file, body;
    } cases[] = {
        {"/api/save", "small/old.yaml", compact(json::Object({{"yaml", text}}))},
        {"/api/save", "small/fresh.yaml", compact(json::Object({{"yaml", text}}))},
        {"/api/save-as", "doc.yaml", compact(json::Object({{"name", "small/old"}, {"yaml", text}, {"overwrite", true}}))},
        {"/api/save-as", "doc.yaml", compact(json::Object({{"name", "small/copy"}, {"yaml", text}}))},
        {"/api/new-file", "", compact(json::Object({{"dir", "small"}, {"name", "n"}}))},
        {"/api/upload?name=p.png", "small/doc.yaml", tinyPNG()},
    };
    for (const Case& c : cases) {
        const Reply r = s.call("POST", c.path, c.body, {{"X-Studio-File", c.file}});
        EXPECT_EQ(r.status, 400) << c.path << " " << c.file;
        // Only the end is compared, since the part before it differs with the path and the step
        // that failed.
        EXPECT_TRUE(str(r.json(), "error").ends_with(": no space left on device")) << r.body;
        // The listing covers both the small folder and its assets, so a half-written document, a
        // leftover temporary file and a stray picture would all show.
        EXPECT_EQ(listing(), before) << c.path << " " << c.file;
    }
}

namespace {

TEST(Confined, ReadsCheckTheFileOpened) {
    // A tab file that became a link to a file outside since the request's checks.
    support::TempDir t("scrivlet-confined");
    t.put("outside/secret.yaml", "secret\n");
    t.put("work/start.yaml", "start\n");
    ASSERT_EQ(::symlink(t.p("outside/secret.yaml").c_str(), t.p("work/swapped.yaml").c_str()), 0);
    studio::Server s;
    // The server object is filled in by hand and called directly, without HTTP, so the functions
    // can be tried in exactly the state that follows a request's earlier checks.
    s.root = s.rootReal = t.p("work");
    s.startRel = "start.yaml";
    s.startPath = t.p("work/start.yaml");
    const studio::DocFile swapped{"swapped.yaml", t.p("work/swapped.yaml")};
    // The path lies inside the root as text. It is the file reached by opening it that decides, so
    // the link is caught although the name looks right.
    EXPECT_EQ(outcome([&] { studio::readDoc(s, swapped); }), "403 swapped.yaml leads outside the studio's folder");
    EXPECT_EQ(studio::readDisk(swapped.path).bytes, "secret\n");  // the plain reader follows
    // The start file may lead anywhere.
    ASSERT_EQ(::unlink(s.startPath.c_str()), 0);
    // The same link that was refused under another name is accepted here, because this path is the
    // server's start file.
    ASSERT_EQ(::symlink(t.p("outside/secret.yaml").c_str(), s.startPath.c_str()), 0);
    EXPECT_EQ(studio::readDoc(s, {"start.yaml", s.startPath}).bytes, "secret\n");
    // Saves through a link that leads out are refused alike, and write nothing.
    s.folderThere(swapped);
    // No base is given and "force" is true, so no conflict can stop the save first and the 403
    // comes from the confinement alone.
    EXPECT_EQ(outcome([&] { s.save(swapped, "version: 1\n", std::nullopt, true); }),
              "403 swapped.yaml leads outside the studio's folder");
    EXPECT_EQ(t.read("outside/secret.yaml"), "secret\n");
}

// While a subfolder keeps being swapped for a link to a folder outside, saves, new files,
// save as and uploads into it never write a byte outside.
TEST(Confined, ASwappedFolderSendsNothingOut) {
    Home h;
    h.put("work/doc.yaml", "version: 1\nblocks: []\n");
    h.put("work/sub/a.yaml", "version: 1\nblocks: []\n");
    h.t.mkdir("canary");
    // The target is relative, and both names lie in "work", so the link leads to "canary" under
    // either name.
    ASSERT_EQ(::symlink("../canary", h.p("work/swap").c_str()), 0);
    Studio s = h.start({"studio", "doc.yaml", "--no-open"});
    ASSERT_GT(s.port, 0);

    std::atomic<bool> running = true;
    // RENAME_EXCHANGE swaps the two names in one step, so "sub" exists throughout, now as the
    // folder and now as the link. Requests therefore meet a folder that leads elsewhere, not a gap
    // between two renames.
    std::thread swapper([&] {
        while (running) ::renameat2(AT_FDCWD, h.p("work/sub").c_str(), AT_FDCWD, h.p("work/swap").c_str(), RENAME_EXCHANGE);
    });
    const std::string png = tinyPNG();
    std::atomic<int> served = 0, refused = 0;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
        // c is copied because the loop goes on changing it, while the counters are shared and
        // therefore atomic.
        clients.emplace_back([&, c] {
            for (int i = 0; i < 60; ++i) {
                // The client and the step together make the name unique, so two new files don't
                // refuse each other over a name already taken.
                const std::string n = std::to_string(c) + "-" + std::to_string(i);
                Reply r;
                switch (i % 4) {
                    case 0:
                        r = s.call("POST", "/api/save", R"({"yaml": "version: 1\nblocks: []\n"})",
                                   {{"X-Studio-File", "sub/a.yaml"}});
                        break;
                    case 1:
                        r = s.call("POST", "/api/new-file", R"({"dir": "sub", "name": "n)" + n + "\"}", {{"X-Studio-File", ""}});
                        break;
                    case 2:
                        // Clients 0 and 2 overwrite while 1 and 3 do not, so both ways of placing
                        // the file are run against the swapping.
                        r = s.call("POST", "/api/save-as",
                                   R"({"name": "sub/c)" + n + R"(", "yaml": "version: 1\n", "overwrite": )" +
                                       (c % 2 == 0 ? "true" : "false") + "}");
                        break;
                    default:
                        r = s.call("POST", "/api/upload?name=p.png", png, {{"X-Studio-File", "sub/a.yaml"}});
                }
                (r.status == 200 ? served : refused)++;
            }
        });
    }
    // The clients end first, while the swapping still goes on. The canary folder is looked at only
    // after both have stopped, so no late write can be missed.
    for (std::thread& t : clients) t.join();
    running = false;
    swapper.join();
    EXPECT_TRUE(sys::ReadDir(h.p("canary")).empty()) << h.tree("canary");
    EXPECT_GT(served, 0);  // both ways happened: the race was run
    EXPECT_GT(refused, 0);
    EXPECT_EQ(s.call("GET", "/api/ping").status, 200);
}

}  // namespace
