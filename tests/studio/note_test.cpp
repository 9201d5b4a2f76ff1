// The studio link, the running-studio note and the tests of a note's studio that need no
// running studio.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

#include "../support/fake_http.h"
#include "harness.h"
#include "json/read.h"
#include "studio/note.h"
#include "studio/server.h"

namespace {

using studiotest::modeOf;

// The link is compared whole, so the order of its parts counts too. An empty rel leaves the file
// parameter out, and a host with colons gets square brackets so that the port can be told from it.
// In the file's name a slash stays, a space becomes a plus, and bytes with a meaning in a query
// are escaped: a&b#c%d.yaml gives a%26b%23c%25d.yaml. Unescaped, the & would end the parameter and
// the # would start the fragment.
TEST(Link, Format) {
    struct Case {
        std::string host;
        int port;
        std::string rel, want;
    } cases[] = {
        {"127.0.0.1", 7878, "", "http://127.0.0.1:7878/?token=tok"},
        {"127.0.0.1", 7878, "letters/my note.yaml", "http://127.0.0.1:7878/?token=tok&file=letters/my+note.yaml"},
        {"fe80::1", 7878, "", "http://[fe80::1]:7878/?token=tok"},
        {"192.168.1.5", 41000, "a&b#c%d.yaml", "http://192.168.1.5:41000/?token=tok&file=a%26b%23c%25d.yaml"},
        {"127.0.0.1", 1, "caf\xC3\xA9/~x_y-z.yaml", "http://127.0.0.1:1/?token=tok&file=caf%C3%A9/~x_y-z.yaml"},
    };
    for (const Case& c : cases) EXPECT_EQ(studio::studioLink(c.host, c.port, "tok", c.rel), c.want) << c.rel;
}

// Lines of /proc/net/tcp as the kernel writes them on this machine: the address is the
// number its network-order bytes make, the port in plain hexadecimal.
std::string procLine(const std::string& addr, int port, const char* state, unsigned uid) {
    char line[256];
    // Address, port, state and uid vary; the other columns are fixed filler that keeps each field
    // in its place. Port 7878 is written as 1EC6.
    std::snprintf(line, sizeof line,
                  "   0: %s:%04X 00000000:0000 %s 00000000:00000000 00:00000000 00000000 %5u        0 1112 1 "
                  "0000000000000000 100 0 0 10 0\n",
                  addr.c_str(), port, state, uid);
    return line;
}

TEST(ProcNet, PortHeldBy) {
    char loop[16], any[16] = "00000000", other[16];
    std::snprintf(loop, sizeof loop, "%08X", unsigned(htonl(0x7F000001u)));
    std::snprintf(other, sizeof other, "%08X", unsigned(htonl(0xC0A80105u)));  // 192.168.1.5
    const std::string head =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    struct Case {
        std::string lines;
        bool held;
    } cases[] = {
        {procLine(loop, 7878, "0A", 1000), true},
        {procLine(any, 7878, "0A", 1000), true},                                       // --lan
        {procLine(loop, 7878, "0A", 65534), false},                                    // another user
        {procLine(loop, 7878, "0A", 1000) + procLine(any, 7878, "0A", 65534), false},  // both: not only ours
        {procLine(loop, 7878, "01", 1000), false},                                     // a connection, not a listener
        {procLine(loop, 7879, "0A", 1000), false},                                     // another port
        {procLine(other, 7878, "0A", 1000), false},                                    // not reached on 127.0.0.1
        {"", false},
        {"garbage line\n" + procLine(loop, 7878, "0A", 1000), true},
    };
    // The column titles come first in each table, so the case with no lines still gives the parser
    // a heading to pass over. The port and uid asked for stay the same; the cases change the table
    // instead.
    for (const Case& c : cases) EXPECT_EQ(studio::portHeldBy(head + c.lines, 7878, 1000), c.held) << c.lines;
}

// Runs with the process's cache folder in a temporary folder.
class Notes : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string before the variable is replaced, since the pointer from getenv need
        // not outlive a setenv.
        if (const char* v = std::getenv("XDG_CACHE_HOME")) saved = v;
        ::setenv("XDG_CACHE_HOME", t.p("cache").c_str(), 1);
        // These values reappear in the expected text of the note. The server is never started
        // here; it just carries the fields that the note is written from.
        s.token = "tok1";
        s.root = t.p("work");
        s.version = "9.9.9";
    }
    void TearDown() override {
        if (saved) ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
    }
    // Empty when the variable was not set at all, which TearDown must tell from set but empty.
    std::optional<std::string> saved;
    studiotest::TempDir t;
    studio::Server s;
};

// "2006-01-02T15:04:05" and "Z" or an offset such as "+02:30".
bool rfc3339(const std::string& s) {
    // A d stands for a digit and other characters for themselves. This checks the form, not the
    // ranges of month or hour.
    const std::string shape = "dddd-dd-ddTdd:dd:dd";
    // Keeps the indexing below in range and lets substr start at 19 at the latest end of the text.
    if (s.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i]) return false;
    const std::string zone = s.substr(shape.size());
    return zone == "Z" || (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && std::isdigit(zone[1]) &&
                           std::isdigit(zone[2]) && zone[3] == ':' && std::isdigit(zone[4]) && std::isdigit(zone[5]));
}

TEST_F(Notes, WrittenPrivatelyAndRemovedByItsStudio) {
    // The note is written by the call itself; the function it returns is what removes it later.
    const std::function<void()> cleanup = studio::writeStudioNote(s, 4321);
    const std::string dir = t.p("cache/scrivlet/studio");
    // The note holds the studio's token, so the folders and the file must be closed to other
    // users.
    EXPECT_EQ(modeOf(t.p("cache/scrivlet")), 0700u);
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(dir + "/port-4321.json"), 0600u);
    const std::string text = t.read("cache/scrivlet/studio/port-4321.json");
    EXPECT_NE(text.back(), '\n');
    // The start time can't be known beforehand, so it is read back, checked for its form and then
    // put into the expected text, which pins down the rest byte for byte, key order and
    // indentation included.
    const std::string started = json::Read(text).Find("started")->AsString();
    EXPECT_TRUE(rfc3339(started)) << started;
    EXPECT_EQ(text, "{\n  \"pid\": " + std::to_string(::getpid()) + ",\n  \"port\": 4321,\n  \"token\": \"tok1\",\n"
                    "  \"root\": \"" + t.p("work") + "\",\n  \"lan\": false,\n  \"version\": \"9.9.9\",\n"
                    "  \"started\": \"" + started + "\"\n}");
    EXPECT_EQ(studio::noteDir(), dir);
    // Nothing but the note: the temporary file went away in the rename.
    EXPECT_EQ(::access((dir + "/port-4321.json").c_str(), F_OK), 0);
    cleanup();
    EXPECT_FALSE(t.exists("cache/scrivlet/studio/port-4321.json"));
}

// The second note replaces the first under the same name. Port, pid and root are equal in both, so
// a cleanup that went by those would delete the later studio's note.
TEST_F(Notes, ANoteOfALaterStudioStays) {
    const std::function<void()> cleanup = studio::writeStudioNote(s, 4321);
    studio::Server later;
    later.token = "tok2";
    later.root = s.root;
    studio::writeStudioNote(later, 4321);
    cleanup();
    const json::Value kept = json::Read(t.read("cache/scrivlet/studio/port-4321.json"));
    EXPECT_EQ(kept.Find("token")->AsString(), "tok2");
}

TEST_F(Notes, NoCacheFolderNoNote) {
    ::unsetenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // HOME is copied before it is unset; afterwards the old pointer serves just to tell whether
    // there was a value to restore. TearDown restores XDG_CACHE_HOME.
    const std::string savedHome = home ? home : "";
    ::unsetenv("HOME");
    const std::function<void()> cleanup = studio::writeStudioNote(s, 4321);
    cleanup();  // does nothing, and doesn't fail
    EXPECT_EQ(studio::noteDir(), "");
    EXPECT_EQ(studio::runningStudio("", false).reason, "");
    if (home) ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(Notes, WhatAStudioOpens) {
    t.put("work/a.yaml", "version: 1\n");
    t.put("work/sub/b.yaml", "version: 1\n");
    t.put("work/.hide/c.yaml", "version: 1\n");
    t.put("elsewhere/d.yaml", "version: 1\n");
    // The link lies inside the root but its target is a sibling of it, so a check of the path's
    // text alone would accept out/d.yaml.
    ASSERT_EQ(::symlink(t.p("elsewhere").c_str(), t.p("work/out").c_str()), 0);
    studio::Note n;
    n.Root = t.p("work");
    const std::string cwd = t.p("work");
    struct Case {
        std::string file, cwd;
        bool opens;
        std::string rel;
    } cases[] = {
        {"", cwd, true, ""},
        {"", t.p("elsewhere"), false, ""},
        {"a.yaml", cwd, true, "a.yaml"},
        {"sub/b.yaml", cwd, true, "sub/b.yaml"},
        {"sub/new.yaml", cwd, true, "sub/new.yaml"},  // not there yet, its folder is
        {t.p("work/sub/b.yaml"), "/", true, "sub/b.yaml"},
        {"../a.yaml", t.p("work/sub"), true, "a.yaml"},
        {".hide/c.yaml", cwd, false, ""},
        {"sub//b.yaml", cwd, true, "sub/b.yaml"},
        {"notes.txt", cwd, false, ""},
        {"out/d.yaml", cwd, false, ""},  // through a link that leads out
        {"d.yaml", t.p("elsewhere"), false, ""},
    };
    for (const Case& c : cases) {
        // A value that no case expects, so an accepted file whose rel was never assigned fails,
        // even where the expected rel is empty.
        std::string rel = "unset";
        EXPECT_EQ(studio::opens(n, c.file, c.cwd, rel), c.opens) << c.file << " in " << c.cwd;
        if (c.opens) {
            EXPECT_EQ(rel, c.rel) << c.file;
        }
    }
    EXPECT_TRUE(studio::samePath(t.p("work"), t.p("work/sub/..")));
    EXPECT_TRUE(studio::samePath(t.p("work/out"), t.p("elsewhere")));
    EXPECT_FALSE(studio::samePath(t.p("work"), t.p("elsewhere")));
    // Neither path exists, so there is nothing on disk to resolve; the .. must be worked out from
    // the text.
    EXPECT_TRUE(studio::samePath("/no/such/a/../b", "/no/such/b"));
}

// A note found dead in the first pass is asked again in the second: each pass pings it once.
TEST_F(Notes, ADeadNoteIsAskedAgainInTheSecondPass) {
    // Something listens on the note's port but answers each request with 500, so the ping connects
    // and still fails.
    testsupport::FakeHttp wanting([](const testsupport::HttpRequest&, testsupport::HttpConn& c) {
        c.reply(500, "Internal Server Error", "");
    });
    // The note's root is the test's own working folder, so that an empty file name fits the note
    // and its root is no ground for passing it over.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    const std::string note = "cache/scrivlet/studio/port-" + std::to_string(wanting.port()) + ".json";
    t.put(note, "{\"pid\": 1, \"port\": " + std::to_string(wanting.port()) +
                    ", \"token\": \"tok\", \"root\": \"" + std::string(cwd) +
                    "\", \"lan\": false, \"version\": \"0\", \"started\": \"2024-01-01T00:00:00Z\"}");
    const studio::Running r = studio::runningStudio("", false);
    EXPECT_FALSE(r.note.has_value());
    // A dead note counts as no studio at all, not as a refusal that needs explaining.
    EXPECT_EQ(r.reason, "");
    const std::vector<testsupport::HttpRequest> asked = wanting.requests();
    ASSERT_EQ(asked.size(), 2u);
    for (const testsupport::HttpRequest& q : asked) {
        EXPECT_EQ(q.target, "/api/ping");
        EXPECT_EQ(q.header("X-Studio-Token"), "tok");
    }
    // The failed pings also cost the note its file, so a later search doesn't meet it again.
    EXPECT_FALSE(t.exists(note));
}

TEST(Started, RFC3339InLocalTime) {
    const char* tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    struct Case {
        const char* tz;
        // The sign in a POSIX TZ value is the reverse of the one in the time: -2:30 lies east of
        // UTC and gives +02:30, while 5 lies west and gives -05:00. None of the zones has summer
        // time, so the suffix holds all year.
        const char* suffix;
    } cases[] = {{"UTC", "Z"}, {"<+0230>-2:30", "+02:30"}, {"<-05>5", "-05:00"}};
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        const std::string now = studio::rfc3339Now();
        EXPECT_TRUE(rfc3339(now)) << now;
        EXPECT_TRUE(now.ends_with(c.suffix)) << now;
        // 19 characters of date and time plus the zone: 20 with Z, 25 with an offset.
        EXPECT_EQ(now.size(), 19 + std::string(c.suffix).size()) << now;
    }
    // The zone belongs to the whole process, so it is put back, and read again by tzset, for the
    // tests that run after this one.
    if (tz) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
