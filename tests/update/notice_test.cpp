#include "update/notice.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "json/read.h"
#include "release.h"
#include "scripted.h"
#include "support/wait.h"
#include "update/check.h"
#include "update/key.h"
#include "update/services.h"

namespace {

using namespace std::chrono_literals;
using update::Time;
using updatetest::Key;
using updatetest::key;
using updatetest::Server;

// The comma operator runs noNetwork() while this constant is initialised, so it takes effect
// without a call from the tests.
const bool kNoNetwork = (testsupport::noNetwork(), true);

// 2026-03-01 12:00:00 UTC.
const Time kNow = Time(std::chrono::seconds(1772366400));

// Every piece of the process the notice works through, replaced: the clock, standard error,
// the terminals, the state file in a temporary folder, the child, the environment (a home
// of its own, the release server's address) and the release key.
class Notice : public ::testing::Test {
protected:
    support::TempDir dir{"update-notice"};
    Server srv;
    // The hooks hold a pointer to this object, so it has to outlive their use.
    sys::MapEnv env;
    // Tests move this by hand, so days can pass without waiting.
    Time clock = kNow;
    std::string err;
    // Counts the hand-overs to a child; the replaced hook starts no process.
    int spawned = 0;
    bool terminal = true;
    // Last, so that the hooks and key are back before the rest goes.
    updatetest::KeptHooks kept{true};

    void SetUp() override {
        dir.mkdir("home");
        // Home and configuration lie in the temporary folder, so the settings of whoever runs the
        // tests can't switch the notice off.
        env.Vars = {{"HOME", dir.p("home")}, {"XDG_CONFIG_HOME", dir.p("home/.config")},
                    {"SCRIVLET_UPDATE_URL", srv.base()}};
        env.Dir = dir.root;
        update::Hooks& h = update::hooks();
        // A plain release number, because development builds and pre-releases get no notice.
        h.version = "1.0.0";
        h.writeErr = [this](std::string_view s) { err += s; };
        h.now = [this] { return clock; };
        h.outputTerminal = [this] { return terminal; };
        h.noticePath = [this] { return dir.p("cache/scrivlet/update-check.json"); };
        h.spawnCheck = [this] { ++spawned; };
        // Puts the file there at every call, so that the path exists when it's resolved.
        h.executable = [this] { return dir.put("bin/scrivlet", "#!/bin/sh\n"); };
        // A check on loopback answers, however busy the machine: the wait ends with its answer.
        h.checkWait = support::kHang;
        h.env = &env;
        // Makes notes signed by key() trusted, in place of the key built into the program.
        update::ReleaseKey = key().raw;
    }

    std::string path() const { return dir.p("cache/scrivlet/update-check.json"); }
    update::Invocation inv(std::vector<std::string> words = {"print", "note.yaml"}) const {
        update::Invocation i;
        i.words = std::move(words);
        i.noProject = true;
        return i;
    }
    // One run: the notice started, the command (nothing), the notice finished with the code.
    bool run(int code = 0) {
        // Cleared first, so err holds the output of one run. startNotice may return null, which is
        // why the result says whether a notice was started and finish is called conditionally.
        err.clear();
        auto n = update::startNotice(inv());
        if (n) n->finish(code);
        return n != nullptr;
    }
    // Takes raw text, so that a malformed state file can be written too.
    void store(const std::string& json) { dir.put("cache/scrivlet/update-check.json", json); }
    void storeState(std::optional<Time> checked, const std::string& latest = "", const std::string& notes = "",
                    std::optional<Time> notifiedAt = std::nullopt, const std::string& notified = "") {
        // Goes through encodeState, so the stored form is the one the program writes. Without a
        // checked time the next run is due for a check.
        update::NoticeState st;
        st.CheckedAt = checked;
        st.Latest = latest;
        st.NotesURL = notes;
        st.NotifiedAt = notifiedAt;
        st.Notified = notified;
        store(update::encodeState(st));
    }
    update::NoticeState state() const { return update::readState(path()); }
    // Counts requests, not checks: a check that gets its note asks twice, for the note and for its
    // signature, while one that fails on the note asks once.
    size_t asked() const { return srv.requests().size(); }
};

const std::string kLine = "Scrivlet 1.5.0 is available (you have 1.0.0). Run: scrivlet update\n";

TEST_F(Notice, OffReasonsInOrder) {
    struct Row {
        std::string name;
        update::Invocation inv;
        std::map<std::string, std::string, std::less<>> vars;
        bool terminal;
        std::string reason;
    };
    auto words = [&](std::vector<std::string> w, bool json = false) {
        update::Invocation i = inv(std::move(w));
        i.json = json;
        return i;
    };
    // Rows with several reasons at once fix the order: --json comes before the command, CI and the
    // terminal, and CI comes before the terminal. For SCRIVLET_NO_UPDATE_CHECK an empty value or
    // "0" leaves the notice on, as "0" or "FALSE" does for CI.
    const std::vector<Row> rows = {
        {"json", words({"print", "x"}, true), {}, true, "--json"},
        {"json before all", words({"update"}, true), {{"CI", "1"}}, false, "--json"},
        {"no command", words({}), {}, true, "no command"},
        {"update", words({"update", "--check"}), {}, true, "update"},
        {"agents", words({"agents"}), {}, true, "agents"},
        {"schema", words({"schema", "text"}), {}, true, "schema"},
        {"help agents", words({"help", "agents"}), {}, true, "help"},
        {"help alone", words({"help"}), {}, true, ""},
        {"switched off", words({"print"}), {{"SCRIVLET_NO_UPDATE_CHECK", "1"}}, true, "SCRIVLET_NO_UPDATE_CHECK"},
        {"switched off by 0? no", words({"print"}), {{"SCRIVLET_NO_UPDATE_CHECK", "0"}}, true, ""},
        {"empty", words({"print"}), {{"SCRIVLET_NO_UPDATE_CHECK", ""}}, true, ""},
        {"CI true", words({"print"}), {{"CI", "true"}}, true, "CI"},
        {"CI FALSE", words({"print"}), {{"CI", "FALSE"}}, true, ""},
        {"CI 0", words({"print"}), {{"CI", "0"}}, true, ""},
        {"not a terminal", words({"print"}), {}, false, "not a terminal"},
        {"CI before the terminal", words({"print"}), {{"CI", "yes"}}, false, "CI"},
    };
    for (const Row& r : rows) {
        sys::MapEnv e;
        e.Vars = r.vars;
        update::hooks().env = &e;
        terminal = r.terminal;
        EXPECT_EQ(update::noticeOff(&r.inv), r.reason) << r.name;
    }
    // Without an invocation the answer is the same as for --json, so nothing is printed when it
    // isn't known what was asked for.
    EXPECT_EQ(update::noticeOff(nullptr), "--json");
}

TEST_F(Notice, AFirstCheckIsRecordedAndShownInTheSameRun) {
    // The address holds &, < and >, which must reach the terminal unchanged but be escaped in the
    // state file.
    srv.publish(key(), updatetest::note("1.5.0", {}, "https://example.org/notes?a=1&b=<2>"));
    ASSERT_TRUE(run(0));
    EXPECT_EQ(err, kLine + "What's new: https://example.org/notes?a=1&b=<2>\n");
    // The note is fetched first and its signature second.
    EXPECT_EQ(srv.paths(), (std::vector<std::string>{"/latest.json", "/latest.json.sig"}));
    const update::NoticeState st = state();
    EXPECT_EQ(st.CheckedAt, kNow);
    EXPECT_EQ(st.Latest, "1.5.0");
    EXPECT_EQ(st.NotesURL, "https://example.org/notes?a=1&b=<2>");
    EXPECT_EQ(st.NotifiedAt, kNow);
    EXPECT_EQ(st.Notified, "1.5.0");
    // The file: keys in their order, two-space indent, <, > and & escaped, a final newline,
    // mode 0600, no temporary file left beside it.
    const std::string text = dir.read("cache/scrivlet/update-check.json");
    std::vector<std::string> keys;
    // Read with the JSON reader, which keeps the members in file order, so that order can be
    // compared.
    const json::Value doc = json::Read(text);
    for (const json::Member& m : doc.Members()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"checked_at", "latest", "notes_url", "notified_at", "notified"}));
    EXPECT_NE(text.find("\n  \"latest\": \"1.5.0\",\n"), std::string::npos) << text;
    EXPECT_NE(text.find("a=1\\u0026b=\\u003c2\\u003e"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("}\n"));
    struct stat st2 {};
    ASSERT_EQ(::stat(path().c_str(), &st2), 0);
    EXPECT_EQ(st2.st_mode & 07777, 0600u);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.p("cache/scrivlet"))) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"update-check.json"});
    // The next run, a minute later: no check, and shown already.
    clock += 1min;
    // Two limits hold at once: the check is a minute old, so none is due, and 1.5.0 was announced
    // a minute ago. The request count therefore stays at the two of the first run.
    ASSERT_TRUE(run(0));
    EXPECT_EQ(err, "");
    EXPECT_EQ(asked(), 2u);
}

TEST_F(Notice, ACheckIsDueOncePerDay) {
    // Publishes the version that's already running, so there's nothing to announce and the
    // requests are what counts.
    srv.publish(key(), updatetest::note("1.0.0"));
    struct Row {
        std::string name;
        std::optional<Time> checked;
        bool due;
    };
    // The limit of 24 hours is inclusive. A time up to an hour ahead still counts as recent, but
    // one second more is taken as unusable and makes a check due, so a clock once set far ahead
    // can't stop the checks for long.
    const Row rows[] = {
        {"never", std::nullopt, true},
        {"23 h 59 min ago", kNow - 23h - 59min, false},
        {"24 h ago", kNow - 24h, true},
        {"a week ago", kNow - 168h, true},
        {"just now", kNow, false},
        {"an hour ahead", kNow + 1h, false},
        {"a second more ahead", kNow + 1h + 1s, true},
    };
    for (const Row& r : rows) {
        storeState(r.checked);
        const size_t before = asked();
        run(0);
        // The difference is taken per row, because the server keeps its requests across rows: 2
        // for a due check, 0 otherwise.
        EXPECT_EQ(asked() - before, r.due ? 2u : 0u) << r.name;
        EXPECT_EQ(state().CheckedAt, r.due ? std::optional<Time>(kNow) : r.checked) << r.name;
    }
    // A malformed state file reads as never checked.
    store("{not json");
    const size_t before = asked();
    run(0);
    EXPECT_EQ(asked() - before, 2u);
}

TEST_F(Notice, AnUnreachableServerIsAskedAgainAnHourLater) {
    // 404: nothing recorded but the time, moved back 23 hours.
    ASSERT_TRUE(run(0));
    EXPECT_EQ(err, "");
    // A check is due at an age of 24 hours, so a time 23 hours back leaves one hour to go. At 59
    // minutes the age is 23 h 59 min and nothing is asked; at one hour it's 24 h.
    EXPECT_EQ(state().CheckedAt, kNow - 23h);
    EXPECT_EQ(state().Latest, "");
    // The note itself was missing, so its signature wasn't asked for.
    EXPECT_EQ(asked(), 1u);
    clock = kNow + 59min;
    run(0);
    EXPECT_EQ(asked(), 1u);
    clock = kNow + 1h;
    srv.publish(key(), updatetest::note("1.5.0"));
    run(0);
    // One request from the failed check and two from this one.
    EXPECT_EQ(asked(), 3u);
    EXPECT_EQ(state().Latest, "1.5.0");
    EXPECT_EQ(err, kLine + "What's new: https://example.org/notes\n");
}

TEST_F(Notice, AnUntrustedNoteTeachesNothingForADay) {
    // A second key pair, which doesn't match the ReleaseKey set by the fixture, so the signature
    // is well formed but not ours.
    const Key other;
    srv.publish(other, updatetest::note("9.0.0"));
    run(0);
    EXPECT_EQ(err, "");
    const update::NoticeState st = state();
    // The full time is kept, unlike after an unreachable server. The server did answer, so the
    // next check waits the whole day; 23 hours later the count is still the first run's two.
    EXPECT_EQ(st.CheckedAt, kNow);
    EXPECT_EQ(st.Latest, "");
    EXPECT_EQ(st.NotesURL, "");
    clock = kNow + 23h;
    run(0);
    EXPECT_EQ(asked(), 2u);
}

TEST_F(Notice, ASlowCheckIsHandedToTheChild) {
    // The server holds the request until the test ends, and the check's own deadline lies far
    // beyond the hang guard: the run can only end by handing the check on after its wait.
    struct LongLimit {
        // Saved at construction and put back by the destructor, which also covers an ASSERT that
        // leaves the test early.
        std::chrono::milliseconds saved = update::CheckLimit;
        LongLimit() { update::CheckLimit = 10min; }
        ~LongLimit() { update::CheckLimit = saved; }
    } limit;
    update::hooks().checkWait = 300ms;
    srv.set("/latest.json", updatetest::stalled());
    // Never checked, so a check is due, but with 1.5.0 known from an earlier one, so there's
    // something to announce without an answer.
    storeState(std::nullopt, "1.5.0");
    auto n = update::startNotice(inv());
    ASSERT_NE(n, nullptr);
    // Waits until the request has arrived; otherwise the later look at the paths could come before
    // the check's thread had asked.
    ASSERT_TRUE(support::eventually([&] { return !srv.paths().empty(); }));
    const auto t0 = std::chrono::steady_clock::now();
    n->finish(0);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(spawned, 1);
    // Leaves 10 ms of slack below the 300 ms wait. The point is that finish did wait before
    // handing the check on.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, support::kHang);
    // The request was made and is still unanswered; the stored release is still announced.
    EXPECT_EQ(srv.paths(), std::vector<std::string>{"/latest.json"});
    EXPECT_EQ(err, kLine);
    // The time is saved although no answer has come, so another run started in the meantime
    // doesn't begin a second check.
    EXPECT_EQ(state().CheckedAt, kNow);
}

TEST_F(Notice, OnlyASuccessfulRunShowsIt) {
    srv.publish(key(), updatetest::note("1.5.0"));
    // A failed command prints nothing, but the check's result is kept, so a later successful run
    // can announce it.
    run(1);
    EXPECT_EQ(err, "");
    EXPECT_EQ(state().Latest, "1.5.0");  // still recorded
    // Must stay empty, or the release would count as announced and the line would be held back for
    // a day.
    EXPECT_FALSE(state().NotifiedAt.has_value());
    // A slow check is still handed on after a failed command.
    update::hooks().checkWait = 100ms;
    srv.set("/latest.json", updatetest::stalled());
    // The run above recorded a check at the same clock time, so the state is reset to make one due
    // again.
    storeState(std::nullopt);
    run(2);
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(err, "");
}

TEST_F(Notice, WhenTheNoticeIsShown) {
    struct Row {
        std::string name, latest, notes;
        std::optional<Time> notifiedAt;
        std::string notified;
        int code;
        std::string shown;
    };
    const std::string both = kLine + "What's new: https://n\n";
    // A release is announced again after 24 hours, the limit included. As with checks, a time
    // slightly ahead counts as recent and one two hours ahead doesn't. A version other than the
    // one last announced is shown at once, even a minute later. 1.0.0-rc.1 comes before 1.0.0 in
    // version order, so it's no update.
    const Row rows[] = {
        {"newer", "1.5.0", "https://n", std::nullopt, "", 0, both},
        {"without notes", "1.5.0", "", std::nullopt, "", 0, kLine},
        {"failed run", "1.5.0", "https://n", std::nullopt, "", 3, ""},
        {"same", "1.0.0", "", std::nullopt, "", 0, ""},
        {"older", "0.9.0", "", std::nullopt, "", 0, ""},
        {"pre-release of ours", "1.0.0-rc.1", "", std::nullopt, "", 0, ""},
        {"not a version", "soon", "", std::nullopt, "", 0, ""},
        {"none known", "", "", std::nullopt, "", 0, ""},
        {"told 23 h ago", "1.5.0", "", kNow - 23h, "1.5.0", 0, ""},
        {"told 24 h ago", "1.5.0", "", kNow - 24h, "1.5.0", 0, kLine},
        {"told half an hour ahead", "1.5.0", "", kNow + 30min, "1.5.0", 0, ""},
        {"told two hours ahead", "1.5.0", "", kNow + 2h, "1.5.0", 0, kLine},
        {"told of another", "1.5.0", "", kNow - 1min, "1.4.0", 0, kLine},
    };
    for (const Row& r : rows) {
        // Checked an hour ago, so no check is due and the stored fields alone decide; the count of
        // zero requests at the end confirms it.
        storeState(kNow - 1h, r.latest, r.notes, r.notifiedAt, r.notified);
        run(r.code);
        EXPECT_EQ(err, r.shown) << r.name;
        if (!r.shown.empty()) {
            // Showing the line also records when and for which version, which is what holds it
            // back on the next run.
            EXPECT_EQ(state().NotifiedAt, kNow) << r.name;
            EXPECT_EQ(state().Notified, r.latest) << r.name;
        }
    }
    EXPECT_EQ(asked(), 0u);
}

TEST_F(Notice, StaysOffWithoutAStart) {
    srv.publish(key(), updatetest::note("1.5.0"));
    struct Row {
        std::string name, version, config;
    };
    // A pre-release of one's own counts as off even though 1.5.0 is newer. A configuration that
    // can't be read also means off, so a broken file doesn't lead to a request.
    const Row rows[] = {
        {"development build", "0.2.0-dev", ""},
        {"pre-release", "1.0.0-rc.1", ""},
        {"unreadable version", "dev", ""},
        {"update_check off", "1.0.0", "update_check: false\n"},
        {"update_check OFF", "1.0.0", "update_check: OFF\n"},
        {"config that doesn't parse", "1.0.0", "update_check: [\n"},
    };
    for (const Row& r : rows) {
        update::hooks().version = r.version;
        update::Invocation i = inv();
        if (!r.config.empty()) i.config = dir.put("config.yaml", r.config);
        // Null means that no check was begun, so there's nothing to finish.
        EXPECT_EQ(update::startNotice(i), nullptr) << r.name;
    }
    // update_check on, as a check of the test itself.
    update::hooks().version = "1.0.0";
    update::Invocation i = inv();
    i.config = dir.put("config.yaml", "update_check: yes\n");
    auto n = update::startNotice(i);
    ASSERT_NE(n, nullptr);
    n->finish(0);
    // Both requests belong to the run just above; the rows before it made none.
    EXPECT_EQ(asked(), 2u);
    // Removed so that the file's absence at the end shows that the runs below wrote nothing.
    std::filesystem::remove(path());
    // No cache folder, no release address: nothing starts, nothing is written.
    update::hooks().noticePath = []() -> std::string { throw std::runtime_error("no home"); };
    EXPECT_EQ(update::startNotice(inv()), nullptr);
    update::hooks().noticePath = [this] { return path(); };
    // Without the variable there's no address left only if the build has none of its own, so the
    // case is tried just then.
    if (update::releaseHost().empty()) {
        env.Vars.erase("SCRIVLET_UPDATE_URL");
        EXPECT_EQ(update::startNotice(inv()), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(path()));
    EXPECT_EQ(asked(), 2u);
}

TEST_F(Notice, AStateThatCantBeSavedStartsNoCheck) {
    srv.publish(key(), updatetest::note("1.5.0"));
    // A plain file stands where the folder is needed, so saving the state must fail. If a check
    // went ahead anyway, its time couldn't be recorded and every run would ask again.
    dir.put("cache/scrivlet", "a file where the folder should be");
    auto n = update::startNotice(inv());
    ASSERT_NE(n, nullptr);
    n->finish(0);
    EXPECT_EQ(asked(), 0u);
    EXPECT_EQ(err, "");
}

TEST_F(Notice, PackageManagersSayHowToUpdate) {
    // A copy reached through a link into a Homebrew prefix named by the environment.
    const std::string real = dir.put("brew/Cellar/scrivlet/1.0/bin/scrivlet", "#!/bin/sh\n");
    dir.mkdir("links");
    // The program is run through the link, so the path has to be resolved before it can be
    // compared with the prefix.
    std::filesystem::create_symlink(real, dir.p("links/scrivlet"));
    // The slash at the end is there on purpose: the prefix must match with or without it.
    env.Vars["HOMEBREW_PREFIX"] = dir.p("brew") + "/";
    update::hooks().executable = [this] { return dir.p("links/scrivlet"); };
    EXPECT_EQ(update::noticeHow(), "Run: brew upgrade scrivlet");
    // Checked just now, so the run makes no request and prints the stored release with the package
    // manager's command.
    storeState(kNow, "1.5.0");
    run(0);
    EXPECT_EQ(err, "Scrivlet 1.5.0 is available (you have 1.0.0). Run: brew upgrade scrivlet\n");
    // A path that can't be resolved, and one of nobody's.
    update::hooks().executable = [this] { return dir.p("missing"); };
    // If the program can't be found, the general advice is given instead of an error, and the same
    // goes for the hook that throws below.
    EXPECT_EQ(update::noticeHow(), "Run: scrivlet update");
    update::hooks().executable = []() -> std::string { throw std::runtime_error("unknown"); };
    EXPECT_EQ(update::noticeHow(), "Run: scrivlet update");
    update::hooks().executable = [real] { return real; };
    // Without the variable, the Cellar folder in the path isn't enough to count as Homebrew.
    env.Vars.erase("HOMEBREW_PREFIX");
    EXPECT_EQ(update::noticeHow(), "Run: scrivlet update");
    // A copy that dpkg tracks.
    auto dpkg = std::make_shared<updatetest::Scripted>();
    // Replies with whatever path was asked about, as though the scrivlet package owned it.
    dpkg->answer = [](const updatetest::Scripted::Call& c, std::string& out) {
        out = c.words[0] == "dpkg-query" ? "scrivlet: " + c.words.back() + "\n" : "";
        return true;
    };
    update::hooks().system = dpkg;
    EXPECT_EQ(update::noticeHow(), "Run: sudo apt-get install --only-upgrade scrivlet");
    ASSERT_EQ(dpkg->calls.size(), 1u);
    // The query gets the program's full path, in a single call.
    EXPECT_EQ(dpkg->calls[0].words, (std::vector<std::string>{"dpkg-query", "-S", real}));
}

// The signals blocked in each thread of this process, by thread id.
std::map<int, unsigned long long> blockedSignals() {
    // Thread ids map to the mask from the "SigBlk:" line, a hexadecimal number in which bit n-1
    // stands for signal n. The result is empty if the folder can't be opened.
    std::map<int, unsigned long long> out;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        // Skips "." and ".."; the other names are thread ids.
        if (e->d_name[0] == '.') continue;
        // A thread that has ended since the listing leaves no status file to read, and so gets no
        // entry.
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/status");
        for (std::string line; std::getline(f, line);)
            if (line.starts_with("SigBlk:")) out[std::atoi(e->d_name)] = std::stoull(line.substr(7), nullptr, 16);
    }
    ::closedir(d);
    return out;
}

TEST_F(Notice, TheChecksThreadLeavesCtrlCToTheProcess) {
    // A studio blocks SIGINT and SIGTERM in its threads and takes them on one of its own; a
    // check thread that took them would end the process without the studio's clean-up.
    // A server whose own threads block them too, so that any thread that doesn't is the
    // notice's.
    sigset_t both, old;
    // A new thread inherits the mask of the one that creates it. Blocking both signals just while
    // the server is built gives its threads the mask, and the old one is restored right after, so
    // the notice doesn't inherit it from here.
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &both, &old);
    Server slow;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    slow.set("/latest.json", updatetest::stalled());
    env.Vars["SCRIVLET_UPDATE_URL"] = slow.base();

    // Signal numbers start at 1 and bits at 0: SIGINT, 2, is mask 0x2, and SIGTERM, 15, is 0x4000.
    const auto bit = [](int sig) { return 1ull << (sig - 1); };
    // Taken before the start, so that threads already running, such as those of the fixture's own
    // server, are left out of the comparison.
    const auto before = blockedSignals();
    auto n = update::startNotice(inv());
    ASSERT_NE(n, nullptr);
    // Once the request has arrived, the check's thread is sure to exist and to have its mask set.
    ASSERT_TRUE(support::eventually([&] { return !slow.requests().empty(); })) << "the check never asked";
    int fresh = 0;
    for (const auto& [tid, mask] : blockedSignals()) {
        if (before.count(tid)) continue;
        ++fresh;
        EXPECT_TRUE((mask & bit(SIGINT)) && (mask & bit(SIGTERM))) << "thread " << tid << " takes SIGINT or SIGTERM";
    }
    // Without this the loop could find no new thread and pass without testing anything.
    EXPECT_GE(fresh, 2);  // the check's, and the server's for its request
    // This thread's own mask is as it was.
    sigset_t now;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &now);
    // The mask was read by passing no new set. If it had stayed changed, Ctrl-C would no longer
    // reach the command on this thread.
    EXPECT_FALSE(sigismember(&now, SIGINT));
    // The server never answers, so a short wait lets finish give up on it soon.
    update::hooks().checkWait = 50ms;
    n->finish(0);
}

// Times are written in the local zone with its offset, and must read back as the same instant.
// Time counts nanoseconds in 64 bits from 1970, which reaches roughly from 1677 to 2262, so the
// years 1 and 9999 among the refused texts are well formed but out of range.
TEST(NoticeState, TimesInRFC3339) {
    const char* old = getenv("TZ");
    // Copied, because the setenv calls below may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    struct Row {
        std::string tz;
        Time t;
        std::string text;
    };
    // Zeros at the end of the fraction are dropped: half a second is ".5", one microsecond
    // ".000001", and a whole second has no fraction. Noon UTC is 17:30 at +05:30 and 07:00 at
    // -05:00.
    const Row rows[] = {
        {"UTC", kNow, "2026-03-01T12:00:00Z"},
        {"UTC", kNow + 500ms, "2026-03-01T12:00:00.5Z"},
        {"UTC", kNow + 123456789ns, "2026-03-01T12:00:00.123456789Z"},
        {"UTC", kNow + 1us, "2026-03-01T12:00:00.000001Z"},
        {"Asia/Kolkata", kNow, "2026-03-01T17:30:00+05:30"},
        {"America/New_York", kNow, "2026-03-01T07:00:00-05:00"},
    };
    for (const Row& r : rows) {
        ::setenv("TZ", r.tz.c_str(), 1);
        ::tzset();
        EXPECT_EQ(update::formatTime(r.t), r.text) << r.tz;
        EXPECT_EQ(update::parseTime(r.text), r.t) << r.text;
    }
    // An unset zone is unset again and not left as an empty string, because the C library treats
    // the two differently.
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
    for (const std::string bad : {"", "2026-03-01", "2026-03-01T12:00:00", "2026-02-30T12:00:00Z",
                                  "2026-03-01T24:00:00Z", "2026-03-01T12:00:00+0100", "2026-03-01T12:00:00.Z",
                                  "2026-03-01 12:00:00Z", "9999-01-01T00:00:00Z", "0001-01-01T00:00:00Z",
                                  "2026-03-01T12:00:00Zjunk"})
        EXPECT_EQ(update::parseTime(bad), std::nullopt) << bad;
}

TEST(NoticeState, WhatDoesntDecodeIsEmpty) {
    // A field of the wrong kind is dropped by itself: the number and the word "yesterday" leave
    // their times empty, while the two versions beside them are still read.
    const update::NoticeState st = update::decodeState(
        "{\"checked_at\": 5, \"latest\": \"1.2.0\", \"notes_url\": null, \"notified_at\": \"yesterday\","
        " \"notified\": \"1.1.0\", \"other\": true}");
    EXPECT_FALSE(st.CheckedAt.has_value());
    EXPECT_EQ(st.Latest, "1.2.0");
    EXPECT_EQ(st.NotesURL, "");
    EXPECT_FALSE(st.NotifiedAt.has_value());
    EXPECT_EQ(st.Notified, "1.1.0");
    // Here the whole text is refused, even a good object followed by more words. The release note
    // parser differs in that: it ignores what follows the first value.
    for (const std::string bad : {"", "[]", "\"text\"", "{", "{\"latest\": \"1.0.0\"} trailing"})
        EXPECT_EQ(update::decodeState(bad).Latest, "") << bad;
}

}  // namespace

namespace {

// The built program's hidden check child, run as the parent starts it: a cache folder and a
// home of their own, the release server on loopback.
support::Ran hiddenCheck(const support::TempDir& d, const std::string& base) {
    // The word after the -c script becomes $0, so exec replaces the shell with the built program.
    // Standard error is joined to standard output, so the captured text shows anything written to
    // either.
    return support::runProgram({"env", "HOME=" + d.p("home"), "XDG_CACHE_HOME=" + d.p("cache"),
                                "XDG_CONFIG_HOME=" + d.p("config"), "SCRIVLET_UPDATE_URL=" + base, "/bin/sh", "-c",
                                "exec \"$0\" __update-check 2>&1", SCRIVLET_BINARY});
}

TEST(HiddenCheck, TheProgramRecordsOnlyWhatItsOwnKeyTrusts) {
    support::TempDir d("update-child");
    const std::string state = d.p("cache/scrivlet/update-check.json");
    // The state as the parent leaves it: the time of the check already saved, and an earlier
    // announcement that the child must not lose.
    update::NoticeState st;
    st.CheckedAt = kNow;
    st.Notified = "0.9.0";
    d.put("cache/scrivlet/update-check.json", update::encodeState(st));

    // A note signed by a key that isn't the build's: checked, nothing learnt.
    Server srv;
    // Signed with the test key, which the built program doesn't know; replacing ReleaseKey in this
    // process has no effect on the child.
    srv.publish(key(), updatetest::note("99.0.0"));
    support::Ran r = hiddenCheck(d, srv.base());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");  // nothing on any stream
    EXPECT_EQ(srv.paths(), (std::vector<std::string>{"/latest.json", "/latest.json.sig"}));
    update::NoticeState after = update::readState(state);
    // The saved time stays as it was, because a refused signature counts as a finished check.
    EXPECT_EQ(after.CheckedAt, kNow);
    EXPECT_EQ(after.Latest, "");
    EXPECT_EQ(after.Notified, "0.9.0");  // what the parent saved stays

    // A server that isn't there: asked again an hour after the check began.
    const testsupport::ClosedPort closed;
    r = hiddenCheck(d, closed.url());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    after = update::readState(state);
    // Counted back from the time that the parent saved, not from the child's own clock, which is
    // why the fixed date can be compared here.
    EXPECT_EQ(after.CheckedAt, kNow - 23h);
    EXPECT_EQ(after.Notified, "0.9.0");
    struct stat s {};
    ASSERT_EQ(::stat(state.c_str(), &s), 0);
    // The file is written anew by the child, so it must set the owner-only mode as well.
    EXPECT_EQ(s.st_mode & 07777, 0600u);
}

TEST(HiddenCheck, TheChildStartsInASessionOfItsOwnWithoutOurStreams) {
    // The child takes the folder from its own path and leaves its findings there in a file named
    // "out", since it has no stream to report on.
    support::TempDir d("update-spawn");
    // A stand-in program (Debian's Python) that notes its arguments, whether it leads its
    // session, where its streams go and which descriptors it holds.
    const std::string script = d.put("scrivlet",
                                     "#!/usr/bin/python3\n"
                                     "import os, sys\n"
                                     "links = [os.readlink('/proc/self/fd/%d' % i) for i in range(3)]\n"
                                     "fds = os.listdir('/proc/self/fd')  # the listing's own descriptor among them\n"
                                     "out = os.path.join(os.path.dirname(sys.argv[0]), 'out')\n"
                                     "with open(out + '.tmp', 'w') as f:\n"
                                     "    f.write(' '.join(sys.argv[1:]) + '\\n')\n"
                                     "    f.write(('leader' if os.getsid(0) == os.getpid() else 'member') + '\\n')\n"
                                     "    f.write(' '.join(links) + '\\n')\n"
                                     "    f.write(' '.join(sorted(fds, key=int)) + '\\n')\n"
                                     "os.rename(out + '.tmp', out)\n");
    ::chmod(script.c_str(), 0755);
    // A descriptor of ours that isn't closed on exec: the child must not get it.
    const int ours = ::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 3);
    // The copy made with F_DUPFD has no close-on-exec flag, so a plain exec would pass it on.
    // Checking it here makes sure that there's really something to leak.
    ASSERT_GE(ours, 3);
    // This test has no fixture, so the hooks are copied whole and put back by hand.
    update::Hooks saved = update::hooks();
    update::hooks().executable = [script] { return script; };
    update::spawnCheck();
    update::hooks() = saved;
    ::close(ours);
    // The child isn't waited for, so its file is polled. It writes under another name and renames
    // when done, so "out" is complete as soon as it exists.
    ASSERT_TRUE(support::eventually([&] { return std::filesystem::exists(d.p("out")); })) << "the check never ran";
    std::istringstream out(d.read("out"));
    std::string args, session, streams, fds;
    // Four lines, read in the order in which the script writes them.
    std::getline(out, args);
    std::getline(out, session);
    std::getline(out, streams);
    std::getline(out, fds);
    EXPECT_EQ(args, "__update-check");
    EXPECT_EQ(session, "leader");
    EXPECT_EQ(streams, "/dev/null /dev/null /dev/null");
    // 0, 1, 2 and the listing's own: nothing of ours came along.
    EXPECT_TRUE(fds.starts_with("0 1 2 ")) << fds;
    // Four numbers have three spaces between them, for example "0 1 2 3". A fourth space would
    // mean that a descriptor had come along.
    EXPECT_EQ(std::count(fds.begin(), fds.end(), ' '), 3) << fds;

    update::hooks().executable = [&d] { return d.p("missing"); };
    // A program that can't be started must be reported in the parent, not lost in the child.
    EXPECT_THROW(update::spawnCheck(), std::exception);
    // Also drops the lambda that refers to the local folder before that folder goes away.
    update::hooks() = saved;
}

}  // namespace
