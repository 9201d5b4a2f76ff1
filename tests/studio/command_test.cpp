// `scrivlet studio` end to end: start-up lines, failures, ports, the note, the opener,
// signals, and reuse of a running studio.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "harness.h"
#include "json/read.h"
#include "support/listener.h"

namespace {

using namespace studiotest;

// Ends the folder line of a studio that has started. The tests compare the output byte for byte,
// so a change of wording in the program has to be made here too.
const std::string kFolderNote = " (File > Open a file lists the receipt files in it and its subfolders)\n";
// The last line from a studio that stays in the foreground.
const std::string kLast = "Ctrl-C stops it. scrivlet studio OTHER.yaml opens another file here, in a new tab.\n";
// Takes the place of kLast when the command handed its file to a running studio and is about to
// exit.
const std::string kKeeps = "It keeps running there (Ctrl-C in its terminal stops it); --new starts another studio.\n";

// A socket listening on a free port of 127.0.0.1, or on the given one when it can be had.
struct Held : support::Listener {
    // With want 0 the system picks the port, and the tests read it from port afterwards.
    explicit Held(int want = 0) : Listener(AF_INET, 16, 0, true, want) {}
    // What a client sent on the first connection, if one came within ms.
    std::string firstRequest(int ms) {
        // The time limit covers the wait for a connection only; recv then waits until the client
        // sends something or hangs up. A timeout and a client that sends nothing both give "".
        pollfd p{fd.get(), POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return "";
        const int c = ::accept(fd.get(), nullptr, nullptr);
        char buf[4096];
        // One read of up to 4096 bytes, enough for the request line and headers of a short ping.
        // The connection is then closed without a reply, so the caller gets no answer that could
        // pass for a studio's.
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        ::close(c);
        return n > 0 ? std::string(buf, std::size_t(n)) : "";
    }
};

// The file goes in as given, so callers pass it already encoded: "sub/my note.yaml" is written
// "sub/my+note.yaml".
std::string link(int port, const std::string& token, const std::string& file = "") {
    return "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token + (file.empty() ? "" : "&file=" + file);
}

TEST(Startup, LinesAndFolders) {
    struct Case {
        std::vector<std::string> args;
        // The editing name is the argument as typed, while file is relative to the folder the
        // studio serves. For ../other/x.yaml that folder is other and the link says x.yaml; sub/my
        // note.yaml is below the working folder, so work stays the folder.
        std::string editing, folder, file;  // folder relative to the temporary folder
    } cases[] = {
        {{}, "a blank receipt", "work", ""},
        {{"doc.yaml"}, "doc.yaml", "work", "doc.yaml"},
        {{"sub/my note.yaml"}, "sub/my note.yaml", "work", "sub/my+note.yaml"},
        {{"new.yaml"}, "new.yaml", "work", "new.yaml"},  // made by the first save
        {{"../other/x.yaml"}, "../other/x.yaml", "other", "x.yaml"},
    };
    for (const Case& c : cases) {
        // A new home for each case, so that no note from an earlier studio can lead to reuse.
        Home h;
        h.put("work/doc.yaml", "version: 1\n");
        h.put("work/sub/my note.yaml", "version: 1\n");
        h.put("other/x.yaml", "version: 1\n");
        std::vector<std::string> args = {"studio", "--no-open"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Studio s = h.start(args);
        EXPECT_EQ(s.err(), "scrivlet studio: editing " + c.editing + "\n  open " + link(s.port, s.token, c.file) +
                               "\n  folder: " + h.p(c.folder) + kFolderNote + kLast);
        // The folder the server reports must be the one that was printed.
        const json::Value ping = s.call("GET", "/api/ping").json();
        EXPECT_EQ(ping.Find("root")->AsString(), h.p(c.folder));
        // All messages go to standard error; standard output stays empty.
        EXPECT_EQ(s.out(), "");
    }
}

TEST(Startup, Failures) {
    Home h;
    ::mkdir(h.p("work/dir.yaml").c_str(), 0755);
    struct Case {
        std::vector<std::string> args;
        // Wrong usage exits with 1, a file that can't be opened or read with 4.
        int code;
        std::string err;
    } cases[] = {
        {{"studio", "a.yaml", "b.yaml"}, 1,
         "scrivlet: scrivlet studio takes one file at most (scrivlet studio [FILE] [--lan] [--port N])\n"},
        {{"studio", "--style", "fancy"}, 1, "scrivlet: unknown style \"fancy\"; the studio has modern and handwritten\n"},
        {{"studio", "new.txt"}, 4, "scrivlet: open " + h.p("work/new.txt") + ": no such file or directory\n"},
        {{"studio", "NEW.YAML"}, 4, "scrivlet: open " + h.p("work/NEW.YAML") + ": no such file or directory\n"},
        {{"studio", "dir.yaml"}, 4, "scrivlet: read " + h.p("work/dir.yaml") + ": is a directory\n"},
    };
    // A missing file with the ending .yaml is taken as a new document, as LinesAndFolders shows,
    // but new.txt and NEW.YAML are errors. dir.yaml has the right ending and exists, so it only
    // fails when it is read.
    for (const Case& c : cases) {
        const Ran r = h.run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[1];
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(h.t.exists("cache/scrivlet"));  // nothing listened, so no note
    // None of these runs passes --no-open, so the empty list shows that a failed start doesn't
    // reach the opener.
    EXPECT_TRUE(h.opened().empty());
}

TEST(Startup, PortTaken) {
    Held held;
    // Port 0 would ask the studio for any free port, and the run below would then not fail.
    ASSERT_GT(held.port, 0);
    Home h;
    // A port asked for by number has no fallback, unlike the default port in
    // BusyDefaultPortFallsBackToAFreeOne.
    const Ran r = h.run({"studio", "--port", std::to_string(held.port), "--no-open"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "scrivlet: can't listen on 127.0.0.1: listen tcp 127.0.0.1:" + std::to_string(held.port) +
                         ": address already in use\n");
}

TEST(Startup, AStudiosPortIsNotShared) {
    // A second listener on a studio's port fails rather than take half of its connections.
    Home h;
    Studio a = h.start({"studio", "--no-open"});
    // With --port the command doesn't look for a running studio, so it can't be handed over to the
    // first one and has to try the port itself.
    const Ran r = h.run({"studio", "--port", std::to_string(a.port), "--no-open"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "scrivlet: can't listen on 127.0.0.1: listen tcp 127.0.0.1:" + std::to_string(a.port) +
                         ": address already in use\n");
}

TEST(Startup, BusyDefaultPortFallsBackToAFreeOne) {
    // 7878 is held here, or by someone else already: either way the studio goes elsewhere.
    Held held(7878);
    Home h;
    h.defaultPort = true;
    // When held couldn't get the port, someone else had it. If a second attempt succeeds, they
    // have let go since, and as that temporary closes at once, nothing would keep the port busy
    // for the test.
    if (!held.ok() && Held(7878).ok()) GTEST_SKIP() << "7878 came free again meanwhile";
    Studio s = h.start({"studio", "--no-open"});
    EXPECT_GT(s.port, 0);
    EXPECT_NE(s.port, 7878);
    EXPECT_EQ(s.call("GET", "/api/ping").status, 200);
}

TEST(Startup, Lan) {
    Home h;
    Studio s = h.start({"studio", "--lan", "--no-open"});
    const std::string err = s.err();
    const std::string head = "scrivlet studio: editing a blank receipt\n  open " + link(s.port, s.token) +
                             "\n  folder: " + h.p("work") + kFolderNote +
                             "\nwarning: --lan lets other devices on this network reach the studio. Anyone with the "
                             "link below can open, edit\nand save the receipt files in that folder and print on your "
                             "printers. It is plain HTTP, so the link and edits\naren't encrypted. Use it on a network "
                             "you trust, and stop it (Ctrl-C) when you're done.\n";
    // Only the start and the end are fixed. The phone links between them depend on the machine's
    // network interfaces.
    ASSERT_TRUE(err.starts_with(head)) << err;
    EXPECT_TRUE(err.ends_with(kLast)) << err;
    // One line per IPv4 address of the interfaces that are up, as hostname -I lists them.
    std::set<std::string> shown;
    std::istringstream lines(err.substr(head.size()));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("  on your phone: http://")) continue;
        const std::string host = line.substr(24, line.find(':', 24) - 24);
        // Rebuilding the whole line around the host also checks the port, the token and that
        // nothing follows.
        EXPECT_EQ(line, "  on your phone: http://" + host + ":" + std::to_string(s.port) + "/?token=" + s.token);
        shown.insert(host);
    }
    // The output goes through a file in the temporary folder, where the test can read it back; the
    // single quotes keep a path with spaces in one piece.
    h.put(".hostname.sh", "hostname -I > '" + h.p(".hostname") + "'\n");
    ASSERT_EQ(std::system(("sh '" + h.p(".hostname.sh") + "'").c_str()), 0);
    std::set<std::string> want;
    std::istringstream words(h.t.read(".hostname"));
    std::string w;
    while (words >> w)
        if (w.find(':') == std::string::npos) want.insert(w);
    EXPECT_EQ(shown, want);
    // On the network every Host is served.
    EXPECT_EQ(s.request("GET", "/api/ping", {{"Host", "192.168.1.5:7878"}, {"X-Studio-Token", s.token}}).status, 200);
    EXPECT_EQ(s.call("GET", "/api/ping").json().Find("lan")->AsBool(), true);
}

TEST(Lifecycle, NoteOpenerAndSignals) {
    // SIGHUP too: the terminal the studio runs in was closed.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Home h;
        Studio s = h.start({"studio"});
        // The note is named after the port, so studios running side by side each have their own.
        const std::string note = "cache/scrivlet/studio/port-" + std::to_string(s.port) + ".json";
        const json::Value n = json::Read(h.t.read(note));
        EXPECT_EQ(n.Find("token")->AsString(), s.token);
        EXPECT_EQ(n.Find("root")->AsString(), h.p("work"));
        EXPECT_EQ(n.Find("pid")->AsInt(), s.pid);

        // The opener is started once, with a private page and never with the token.
        std::vector<std::vector<std::string>> opened;
        // The opener is a process of its own and may record its call after the start-up lines are
        // out, so the test waits for the record.
        support::eventually([&] { return !(opened = h.opened()).empty(); });
        ASSERT_EQ(opened.size(), 1u);
        ASSERT_EQ(opened[0].size(), 1u);
        const std::string page = opened[0][0];
        // Other users may be able to see a process's arguments, so the opener gets the path of a
        // page and the link with the token is inside that page.
        EXPECT_EQ(page.find(s.token), std::string::npos);
        EXPECT_TRUE(page.starts_with(h.notes() + "/open-" + std::to_string(s.port) + "-")) << page;
        struct stat st;
        ASSERT_EQ(::stat(page.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits: the page, and below it the
        // folder, are open to their owner only.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(h.notes().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        std::ifstream f(page);
        std::stringstream html;
        html << f.rdbuf();
        // The page forwards the browser to the link. The closing quote right after the token shows
        // that no file parameter follows when the studio starts blank.
        EXPECT_NE(html.str().find("url=http://127.0.0.1:" + std::to_string(s.port) + "/?token=" + s.token + "\""),
                  std::string::npos)
            << html.str();
        EXPECT_EQ(h.t.read("opener-sockets"), "0\n");  // not even the listening socket

        // The exit code is 130 for all three signals; it isn't 128 plus the signal number, which
        // would make 143 for SIGTERM and 129 for SIGHUP.
        EXPECT_EQ(s.stop(sig), 130);
        EXPECT_FALSE(h.t.exists(note));
        EXPECT_FALSE(h.t.exists(page.substr(h.p("").size() + 1)));  // the page went with it
    }
}

TEST(Lifecycle, NoOpenMeansNoOpener) {
    Home h;
    Studio s = h.start({"studio", "--no-open"});
    EXPECT_EQ(s.call("GET", "/api/ping").status, 200);  // well past the start-up
    EXPECT_TRUE(h.opened().empty());
}

// Each test begins with studio a running for the folder work, and then runs the command again to
// see whether it is handed over to a or starts a studio of its own.
class Reuse : public ::testing::Test {
protected:
    void SetUp() override {
        h.put("work/doc.yaml", "version: 1\n");
        h.put("work/sub/x.yaml", "version: 1\n");
        // Below work, yet in a hidden folder: ReasonsForAnotherStudio expects it to count as
        // outside the running studio's folder.
        h.put("work/.hide/y.yaml", "version: 1\n");
        h.put("elsewhere/z.yaml", "version: 1\n");
        a = h.start({"studio", "--no-open"});
    }
    Home h;
    // Declared after h, so it is destroyed first, while the home it runs in is still there.
    Studio a;
};

TEST_F(Reuse, FilesOfItsFolderOpenThere) {
    struct Case {
        std::vector<std::string> args;
        // Both are relative to the running studio's folder, whatever was typed: the absolute path
        // of work/sub/x.yaml turns into sub/x.yaml. sub/new.yaml doesn't exist and is handed over
        // all the same.
        std::string rel, linkFile;
    } cases[] = {
        {{"studio"}, "", ""},
        {{"studio", "doc.yaml"}, "doc.yaml", "doc.yaml"},
        {{"studio", "sub/new.yaml"}, "sub/new.yaml", "sub/new.yaml"},
        {{"studio", h.p("work/sub/x.yaml")}, "sub/x.yaml", "sub/x.yaml"},
    };
    int opens = 0;
    for (const Case& c : cases) {
        // Uses run, not start: the command ends by itself with code 0 once it has passed the file
        // on.
        const Ran r = h.run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "scrivlet studio: opening " + (c.rel.empty() ? std::string("a blank receipt") : c.rel) +
                             " in the studio already running for " + h.p("work") + "\n  open " +
                             link(a.port, a.token, c.linkFile) + "\n" + kKeeps);
        ++opens;
    }
    // Each handed its link to the browser, through a page of its own.
    std::vector<std::vector<std::string>> opened;
    // The openers may still be recording when the commands have exited. The wait ends at the
    // expected number, and the comparison after it also catches an extra one.
    support::eventually([&] { return int((opened = h.opened()).size()) >= opens; });
    EXPECT_EQ(int(opened.size()), opens);
    EXPECT_EQ(a.call("GET", "/api/ping").status, 200);  // still running
}

TEST_F(Reuse, ReasonsForAnotherStudio) {
    struct Case {
        std::string cwd;
        std::vector<std::string> args;
        // Empty when the command isn't expected to give a reason because it never looked for a
        // running studio.
        std::string reason;
    } cases[] = {
        {"work", {"studio", "--lan", "--no-open"},
         "the studio already running for " + h.p("work") + " isn't on the network (--lan)"},
        {"elsewhere", {"studio", "--no-open"}, "the studio already running is for " + h.p("work") + ", not this folder"},
        {"work", {"studio", "../elsewhere/z.yaml", "--no-open"},
         "../elsewhere/z.yaml isn't in the folder of the studio already running (" + h.p("work") + ")"},
        {"work", {"studio", ".hide/y.yaml", "--no-open"},
         ".hide/y.yaml isn't in the folder of the studio already running (" + h.p("work") + ")"},
        // --new and --port don't look for a running studio at all.
        {"elsewhere", {"studio", "--new", "--no-open"}, ""},
        {"elsewhere", {"studio", "--port", "FREE", "--no-open"}, ""},
    };
    for (Case& c : cases) {
        for (std::string& arg : c.args)
            if (arg == "FREE") arg = std::to_string(Held().port);  // closed again at once: free
        h.cwd = c.cwd;
        Studio b = h.start(c.args);
        // The reason, when there is one, comes before the usual start-up lines, so the first line
        // tells the two cases apart.
        const std::string first = b.err().substr(0, b.err().find('\n') + 1);
        if (c.reason.empty()) {
            EXPECT_TRUE(first.starts_with("scrivlet studio: editing")) << first;
        } else {
            EXPECT_EQ(first, "scrivlet studio: starting another studio: " + c.reason + "\n");
        }
        EXPECT_NE(b.port, a.port);
    }
}

TEST_F(Reuse, TheMostSpecificFolderWins) {
    h.cwd = "work/sub";
    // Now two studios could take work/sub/x.yaml: a for work and b for work/sub. --new makes sure
    // that b is started and not handed over to a.
    Studio b = h.start({"studio", "--new", "--no-open"});
    h.cwd = "work";
    const Ran r = h.run({"studio", "sub/x.yaml", "--no-open"});
    EXPECT_EQ(r.code, 0);
    // The deeper folder is chosen even though the command runs in work, so the name shrinks from
    // sub/x.yaml to x.yaml and the link carries b's port and token.
    EXPECT_EQ(r.err, "scrivlet studio: opening x.yaml in the studio already running for " + h.p("work/sub") +
                         "\n  open " + link(b.port, b.token, "x.yaml") + "\n" + kKeeps);
}

TEST_F(Reuse, ALanStudioShowsItsNetworkLinks) {
    h.cwd = "elsewhere";
    // Studio a serves another folder and isn't on the network, so this starts a new studio, which
    // the next command then finds.
    Studio lan = h.start({"studio", "--lan", "--no-open"});
    const Ran r = h.run({"studio", "--lan", "--no-open"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.starts_with("scrivlet studio: opening a blank receipt in the studio already running for " +
                                  h.p("elsewhere") + "\n  open " + link(lan.port, lan.token) + "\n"))
        << r.err;
    EXPECT_TRUE(r.err.ends_with(kKeeps));
    // A machine without a network address has no phone links to show, so the test only asks that
    // both outputs have them or neither does.
    EXPECT_EQ(lan.err().find("  on your phone: ") == std::string::npos, r.err.find("  on your phone: ") == std::string::npos);
}

TEST(StaleNotes, AreDeletedWithoutARemark) {
    Home h;
    Held listening;  // ours, but no studio: it is pinged and found wanting
    int closedPort = 0;
    {
        Held gone;
        // The inner block closes the listener, leaving a port number that was free a moment ago
        // and that nothing here listens on.
        closedPort = gone.port;
    }
    const std::string dir = "cache/scrivlet/studio/";
    // A complete note for the right folder. Process 1 exists on a running system, so the pid by
    // itself doesn't give the note away as stale.
    auto note = [&](int port, const std::string& token) {
        return "{\"pid\": 1, \"port\": " + std::to_string(port) + ", \"token\": \"" + token + "\", \"root\": \"" +
               h.p("work") + "\", \"lan\": false, \"version\": \"0\", \"started\": \"2024-01-01T00:00:00Z\"}";
    };
    h.put(dir + "port-" + std::to_string(closedPort) + ".json", note(closedPort, "crashed"));
    h.put(dir + "port-" + std::to_string(listening.port) + ".json", note(listening.port, "pingme"));
    // The notes fail in four ways: a closed port, a listener that doesn't answer as a studio, text
    // that isn't JSON, and a missing token.
    h.put(dir + "port-1.json", "{not json");
    h.put(dir + "port-2.json", "{\"port\": 2, \"root\": \"/x\"}");  // no token
    h.put(dir + "notes.txt", "left alone");
    std::string asked;
    // The studio pings during its start-up, so the listener has to accept on another thread while
    // start waits. asked may only be read after the join.
    std::thread listener([&] { asked = listening.firstRequest(studiotest::kHangMs); });
    Studio s = h.start({"studio", "--no-open"});
    listener.join();
    EXPECT_TRUE(s.err().starts_with("scrivlet studio: editing a blank receipt\n")) << s.err();
    EXPECT_TRUE(asked.starts_with("GET /api/ping HTTP/1.1\r\n")) << asked;
    // The ping carries the token from the note, not one of the new studio's.
    EXPECT_NE(asked.find("X-Studio-Token: pingme\r\n"), std::string::npos) << asked;
    for (const std::string& f : {std::to_string(closedPort), std::to_string(listening.port), std::string("1"), std::string("2")})
        EXPECT_FALSE(h.t.exists(dir + "port-" + f + ".json")) << f;
    // Cleaning up is limited to port notes; other files in the folder stay.
    EXPECT_TRUE(h.t.exists(dir + "notes.txt"));
    EXPECT_TRUE(h.t.exists(dir + "port-" + std::to_string(s.port) + ".json"));
}

TEST(StaleNotes, APortOfAnotherUserIsNotPinged) {
    // The child gives up its rights with setgid and setuid, which only root may do for an
    // arbitrary user.
    if (::getuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    Home h;
    // A listener of user nobody that reports every connection it gets.
    const std::string py =
        "import os, socket, select, sys\n"
        "os.setgid(65534); os.setuid(65534)\n"
        "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)\n"
        "print(s.getsockname()[1], flush=True)\n"
        "while True:\n"
        "    r, _, _ = select.select([s, sys.stdin], [], [])\n"
        "    if sys.stdin in r: break\n"
        "    c, _ = s.accept(); print('accepted', flush=True); c.close()\n"
        "print('end', flush=True)\n";
    // The script drops the group before the user, since without root it could no longer change the
    // group. It prints its port first, then a line for each connection, and ends when its standard
    // input closes.
    h.put(".nobody.py", py);
    int toChild[2], fromChild[2];
    // Close-on-exec matters here: if the script or a studio inherited the writing end of toChild,
    // closing it below wouldn't give the script its end of input. The copies made with dup2 don't
    // have the flag, so they survive the exec.
    ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        ::execl("/usr/bin/python3", "python3", h.p(".nobody.py").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    FILE* out = ::fdopen(fromChild[0], "r");
    char line[64] = {0};
    // Blocks until the script has printed its port, by which time it is listening. If it couldn't
    // start, the pipe closes and fgets returns null.
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    const int port = std::atoi(line);
    ASSERT_GT(port, 0);
    // The note is complete and names the right folder, so the owner of the listening port is what
    // sets it apart from a usable one.
    h.put("cache/scrivlet/studio/port-" + std::to_string(port) + ".json",
          "{\"pid\": 1, \"port\": " + std::to_string(port) + ", \"token\": \"secret\", \"root\": \"" + h.p("work") +
              "\", \"lan\": false, \"version\": \"0\", \"started\": \"2024-01-01T00:00:00Z\"}");
    {
        // The block ends the studio's life before the script is told to stop, so a late connection
        // would still be recorded.
        Studio s = h.start({"studio", "--no-open"});
        EXPECT_TRUE(s.err().starts_with("scrivlet studio: editing a blank receipt\n")) << s.err();
        EXPECT_FALSE(h.t.exists("cache/scrivlet/studio/port-" + std::to_string(port) + ".json"));
    }
    ::close(toChild[1]);
    // Collects what the script printed after its port, up to the end of the pipe when it exits.
    std::string rest;
    while (std::fgets(line, sizeof line, out)) rest += line;
    std::fclose(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A ping would have put a line "accepted" before the end.
    EXPECT_EQ(rest, "end\n");  // no connection came
}

}  // namespace
