/*
 * Tells the user about a newer release when a command ends, and remembers in a small JSON file
 * when it last asked and last spoke. startNotice decides whether notices are wanted, reads that
 * state and, when a check is due, saves the new time before it starts a detached thread. finish
 * waits a short while for the thread's result in a Slot, records it and prints the notice. If the
 * thread is too slow, spawnCheck starts a child process, where noticeCheck asks again and writes
 * the same file. The outcome leaves the thread through the Slot alone, so the rest of Notice needs
 * no lock.
 */
#include "update/notice.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "road/errors.h"
#include "scrivcfg/scrivcfg.h"
#include "sys/ascii.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "sys/signals.h"
#include "sys/spawn.h"
#include "text/format.h"
#include "update/errors.h"
#include "update/key.h"
#include "update/locate.h"
#include "update/services.h"

namespace update {

using namespace std::chrono_literals;

namespace {

// A check is due this long after the last one started; a stored time further than the
// slack in the future (a clock set back) is not trusted.
constexpr auto kDay = 24h;
// Applies to the last check and to the last notice: a stored time 30 minutes ahead of the clock
// still counts as recent, one two hours ahead doesn't.
constexpr auto kSlack = 1h;
// After a failed reach the next check is due an hour later.
constexpr auto kRetry = 23h;
// After the cancel, how long the run's end waits for the check's thread to let go of the
// transfer it was in (the cancel wakes it at once).
constexpr auto kCancelGrace = 100ms;
// The state file is a few hundred bytes; anything much bigger isn't ours.
constexpr size_t kMaxState = 64 << 10;
// Times that read further out than this are not trusted (and keep differences in range).
constexpr int kFirstYear = 1900, kLastYear = 2200;

// Reads exactly n decimal digits at a position. An empty return means success; a word means
// failure, and then out may hold a partial number. The length is tested before a character is
// read.
std::string digits(std::string_view s, size_t at, size_t n, int& out) {
    out = 0;
    if (at + n > s.size()) return "short";
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return "digit";
        out = out * 10 + (s[i] - '0');
    }
    return "";
}

bool isCancel(const std::exception_ptr& err) {
    const http::Error* h = text::As<http::Error>(err);
    return h && h->Why == http::Error::Cancelled;
}

}  // namespace

// Writes local time with its offset from UTC, in a form that parseTime reads back.
std::string formatTime(Time t) {
    using namespace std::chrono;
    // floor rounds down even before 1970, so the fraction is not negative: half a second before
    // the epoch is second -1 and 500000000 ns.
    const auto secs = floor<seconds>(t);
    const long long ns = duration_cast<nanoseconds>(t - secs).count();
    const std::time_t tt = system_clock::to_time_t(secs);
    std::tm tm{};
    ::localtime_r(&tt, &tm);
    std::string s = text::Format("%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                 tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (ns != 0) {
        // Padded to nine digits, then stripped of trailing zeros: 120000000 ns becomes ".12". As
        // ns isn't zero, the stripping stops at a digit.
        std::string f = text::Format("%09d", ns);
        while (f.back() == '0') f.pop_back();
        s += "." + f;
    }
    const long off = tm.tm_gmtoff;
    if (off == 0) return s + "Z";
    const long a = off < 0 ? -off : off;
    // An offset of -12600 seconds gives 12600 / 3600 = 3 and 1800 / 60 = 30, so "-03:30".
    return s + text::Format("%s%02d:%02d", off < 0 ? "-" : "+", a / 3600, a % 3600 / 60);
}

// Reads a date, a time, an optional fraction and a required offset or "Z", and gives back the
// moment in UTC. Whatever doesn't fit, text after the offset included, gives nullopt.
std::optional<Time> parseTime(std::string_view s) {
    using namespace std::chrono;
    int y, mo, d, h, mi, sec;
    // The length test has to come before s[4] and the later positions are looked at.
    if (!digits(s, 0, 4, y).empty() || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo).empty() || s[7] != '-' ||
        !digits(s, 8, 2, d).empty() || s[10] != 'T' || !digits(s, 11, 2, h).empty() || s[13] != ':' ||
        !digits(s, 14, 2, mi).empty() || s[16] != ':' || !digits(s, 17, 2, sec).empty())
        return std::nullopt;
    size_t at = 19;
    long long ns = 0;
    if (at < s.size() && s[at] == '.') {
        size_t n = 0;
        // Digits after the ninth are counted but dropped. ".5" leaves ns at 5 with n at 1, and the
        // loop below multiplies by ten eight times to reach 500000000.
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at, ++n)
            if (n < 9) ns = ns * 10 + (s[at] - '0');
        if (n == 0) return std::nullopt;
        for (; n < 9; ++n) ns *= 10;
    }
    long offset = 0;
    if (at < s.size() && s[at] == 'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int oh, om;
        if (!digits(s, at + 1, 2, oh).empty() || at + 3 >= s.size() || s[at + 3] != ':' ||
            !digits(s, at + 4, 2, om).empty() || oh > 23 || om > 59)
            return std::nullopt;
        // Subtracted at the end, so 12:00:00+02:00 becomes 10:00:00 UTC.
        offset = (s[at] == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    const year_month_day date{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // date.ok() refuses days such as February 30. A leap second written as 60 is refused too.
    if (y < kFirstYear || y > kLastYear || !date.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    return Time(sys_days(date)) + hours(h) + minutes(mi) + seconds(sec) + nanoseconds(ns) - seconds(offset);
}

// Changes the state in memory; the caller saves it. After a failed reach, a check started at 10:00
// is stored as 11:00 the day before, so 24 hours are up at 11:00 today. Errors of other kinds
// leave the time alone, and the next check waits the full day.
void NoticeState::record(const Result* r, const std::exception_ptr& err) {
    if (!err) {
        if (!r || !r->Latest) return;
        Latest = r->Latest->Version;
        NotesURL = r->Latest->NotesURL;
        return;
    }
    // A cancelled check learnt nothing about the server.
    if (text::Is<NetError>(err) && !isCancel(err) && CheckedAt) *CheckedAt -= kRetry;
}

// Unset times and empty texts are left out of the file, and decodeState reads their absence as the
// same empty values.
std::string encodeState(const NoticeState& st) {
    json::Value v = json::Record({});
    if (st.CheckedAt) v.Set("checked_at", formatTime(*st.CheckedAt));
    v.SetOmitEmpty("latest", st.Latest);
    v.SetOmitEmpty("notes_url", st.NotesURL);
    if (st.NotifiedAt) v.Set("notified_at", formatTime(*st.NotifiedAt));
    v.SetOmitEmpty("notified", st.Notified);
    return json::Write(v, {.indent = 2, .newline = true, .escapeHTML = true});
}

// Keeps what it can read. Text that isn't a JSON object gives an empty state, members that aren't
// strings are skipped, and a time that doesn't parse counts as not set.
NoticeState decodeState(std::string_view text) {
    NoticeState st;
    json::Value v;
    try {
        v = json::Read(text);
    } catch (const json::Error&) {
        return st;
    }
    if (v.kind() != json::Value::Kind::Object) return st;
    for (const json::Member& m : v.Members()) {
        if (m.value.kind() != json::Value::Kind::String) continue;
        const std::string& s = m.value.AsString();
        const std::string key = sys::LowerASCII(m.key);
        if (key == "checked_at") st.CheckedAt = parseTime(s);
        else if (key == "latest") st.Latest = s;
        else if (key == "notes_url") st.NotesURL = s;
        else if (key == "notified_at") st.NotifiedAt = parseTime(s);
        else if (key == "notified") st.Notified = s;
    }
    return st;
}

// A failure to read gives an empty state, and without a check time startNotice takes a check as
// due.
NoticeState readState(const std::string& path) {
    try {
        return decodeState(sys::ReadFile(path, kMaxState));
    } catch (const std::exception&) {
        return {};
    }
}

// Gives the reason for staying silent, or an empty string when a notice may be shown.
std::string noticeOff(const Invocation* inv) {
    if (!inv || inv->json) return "--json";
    const std::vector<std::string>& w = inv->words;
    if (w.empty()) return "no command";
    if (w[0] == "update" || w[0] == "agents" || w[0] == "schema") return w[0];
    if (w[0] == "help" && w.size() > 1 && w[1] == "agents") return "help";
    const std::string no = sys::Getenv("SCRIVLET_NO_UPDATE_CHECK", env());
    // "0" counts as not set; for CI below, "false" in any letter case does too.
    if (!no.empty() && no != "0") return "SCRIVLET_NO_UPDATE_CHECK";
    const std::string ci = sys::LowerASCII(sys::Getenv("CI", env()));
    if (!ci.empty() && ci != "0" && ci != "false") return "CI";
    const Hooks& h = hooks();
    // Without a hook, standard output and standard error must both be terminals.
    const bool terminal = h.outputTerminal ? h.outputTerminal() : isTerminal(1) && isTerminal(2);
    if (!terminal) return "not a terminal";
    return "";
}

// A one-time handover between the check's thread and finish. Both sides hold it by shared_ptr, so
// a thread that outlives the Notice still has a place to put its result.
struct Notice::Slot {
    std::mutex mu;
    std::condition_variable cv;
    bool full = false;
    std::shared_ptr<const Result> r;
    std::exception_ptr err;

    void put(std::shared_ptr<const Result> result, std::exception_ptr e) {
        {
            std::lock_guard<std::mutex> l(mu);
            r = std::move(result);
            err = std::move(e);
            full = true;
        }
        // Notified after the lock is released, so the woken thread doesn't run straight into a
        // held mutex.
        cv.notify_all();
    }
    bool wait(std::chrono::milliseconds d) {
        std::unique_lock<std::mutex> l(mu);
        // Testing full covers a result that arrived before the wait began as well as a wake-up
        // without cause. False means that time ran out.
        return cv.wait_for(l, d, [this] { return full; });
    }
};

// The thread is detached and can't be joined, so the cancel is how it learns that nobody is
// waiting. Without a check there is no token.
Notice::~Notice() {
    if (cancel_) cancel_->Cancel();
}

// Reports failure instead of raising it; startNotice uses the answer to decide whether to ask the
// server at all.
bool Notice::save() {
    try {
        sys::WriteOptions w;
        w.Mode = sys::kPrivateFile;
        w.MakeDirs = true;
        w.TempPrefix = ".update-check-";
        w.TempSuffix = "";
        sys::WriteAtomic(path_, encodeState(st), w);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void Notice::finish(int code) {
    if (found_) {
        if (found_->wait(hooks().checkWait)) {
            std::shared_ptr<const Result> r;
            std::exception_ptr err;
            {
                // Copied out under the lock, so that recording and the file write happen without
                // it.
                std::lock_guard<std::mutex> l(found_->mu);
                r = found_->r;
                err = found_->err;
            }
            st.record(r.get(), err);
            save();
            cancel_->Cancel();
        } else {
            // Too slow for this run: a child of its own does it again from the start.
            try {
                if (hooks().spawnCheck) hooks().spawnCheck();
                else spawnCheck();
            } catch (const std::exception&) {
            }
            cancel_->Cancel();
            // The answer is ignored: a result that comes this late is dropped, and the child
            // records its own.
            found_->wait(std::chrono::duration_cast<std::chrono::milliseconds>(kCancelGrace));
        }
    }

    // The outcome of the check is already saved by now; a failed command just prints no notice.
    if (code != road::exitNumber(road::Exit::Ok) || st.Latest.empty()) return;
    Version latest;
    try {
        // The text comes from the state file, so it may not be a version; then nothing is said.
        latest = ParseVersion(st.Latest);
    } catch (const std::exception&) {
        return;
    }
    // After an update the file can still name the version now running, which compares as equal and
    // stays silent.
    if (Compare(latest, current_) <= 0) return;
    // The same release is announced again once a day has passed. A different one has a different
    // name and is announced without waiting.
    if (st.Notified == st.Latest && st.NotifiedAt) {
        const auto since = now() - *st.NotifiedAt;
        if (since < kDay && since > -kSlack) return;
    }
    std::string lines = text::Format("Scrivlet %s is available (you have %s). %s\n", st.Latest, cur_, noticeHow());
    if (!st.NotesURL.empty()) lines += text::Format("What's new: %s\n", st.NotesURL);
    try {
        writeErr(lines);
    } catch (const std::exception&) {
    }
    // Set even when the write above failed, so that failure isn't repeated on the next command.
    st.NotifiedAt = now();
    st.Notified = st.Latest;
    save();
}

namespace {

// Runs f on a thread of its own that never takes the process's signals: a Ctrl-C or a
// SIGTERM goes to the thread that waits for it (the studio's), never ends the process from
// here. The thread owns what it uses and is never joined.
template <class F>
void detached(F&& f) {
    // A new thread inherits the signal mask of its creator, so the signals are blocked here before
    // it starts. Blocking them inside the thread would leave a gap at its beginning. The caller's
    // own mask is put back afterwards, also when the thread can't be created.
    sigset_t block, old;
    sigemptyset(&block);
    sys::AddStopSignals(block);
    for (int sig : {SIGQUIT, SIGPIPE}) sigaddset(&block, sig);
    ::pthread_sigmask(SIG_BLOCK, &block, &old);
    try {
        std::thread(std::forward<F>(f)).detach();
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        throw;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

// Returns null when there is to be no notice. A Notice without a running check is still useful, as
// finish can announce what the file already knows.
std::unique_ptr<Notice> startNotice(const Invocation& inv) {
    try {
        if (!noticeOff(&inv).empty()) return nullptr;
        const std::string cur = hooks().version;
        Version current;
        try {
            current = ParseVersion(cur);
        } catch (const std::exception&) {
            return nullptr;
        }
        // A development build is not compared with releases.
        if (current.Dev()) return nullptr;

        scrivcfg::Options o;
        o.Config = inv.config;
        o.ProjectDir = inv.projectDir;
        o.NoProject = inv.noProject;
        o.Env = hooks().env;
        scrivcfg::Loaded cfg = scrivcfg::Load(o);
        if (cfg.Err || !cfg.Config.Bool("update_check", true)) return nullptr;

        std::string path;
        try {
            path = hooks().noticePath ? hooks().noticePath() : noticePath();
        } catch (const std::exception&) {
            return nullptr;
        }
        // A build without a release address has nothing to ask; it doesn't pretend to.
        const std::string base = updateBase();
        if (base.empty()) return nullptr;

        auto n = std::unique_ptr<Notice>(new Notice());
        n->path_ = path;
        n->current_ = current;
        n->cur_ = cur;
        n->st = readState(path);

        const Time t = now();
        if (n->st.CheckedAt) {
            const auto d = t - *n->st.CheckedAt;
            // The last check is recent enough: no thread is started, and finish works from the
            // stored state.
            if (d >= -kSlack && d < kDay) return n;
        }
        // Saved before the request goes out, so that commands started meanwhile find a recent
        // check and don't ask too. If the time can't be saved no request is made, since later
        // commands would otherwise ask again and again.
        n->st.CheckedAt = t;
        if (!n->save()) return n;

        auto slot = std::make_shared<Notice::Slot>();
        auto token = std::make_shared<http::CancelToken>();
        std::shared_ptr<const http::Client> c = client();
        http::Context ctx;
        ctx.Token = token;
        // Everything is captured by value because the thread may outlive this call and the Notice.
        // The key is read here, on the calling thread, as the lambda is made.
        detached([slot, ctx, c, base, key = ReleaseKey.get(), cur] {
            std::shared_ptr<const Result> r;
            std::exception_ptr err;
            try {
                r = Check(ctx, *c, base, key, cur);
            } catch (...) {
                // An exception that left the thread's function would end the whole process, so it
                // travels through the slot instead.
                err = std::current_exception();
            }
            slot->put(std::move(r), std::move(err));
        });
        n->found_ = std::move(slot);
        n->cancel_ = std::move(token);
        return n;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The body of the child process that spawnCheck starts. It asks without a token or a time limit of
// its own, records the outcome and returns Ok whatever happened, as nobody is there to read an
// error.
int noticeCheck() {
    try {
        const std::string path = hooks().noticePath ? hooks().noticePath() : noticePath();
        const std::string base = updateBase();
        if (base.empty()) return road::exitNumber(road::Exit::Ok);
        std::shared_ptr<const Result> r;
        std::exception_ptr err;
        try {
            r = Check(http::Context(), *client(), base, ReleaseKey.get(), hooks().version);
        } catch (...) {
            err = std::current_exception();
        }
        // Read only now: the parent may have saved since it started this child.
        Notice n;
        // This Notice serves just to load, change and save the state; it has no slot and no token.
        n.path_ = path;
        n.st = readState(path);
        n.st.record(r.get(), err);
        n.save();
    } catch (const std::exception&) {
    }
    return road::exitNumber(road::Exit::Ok);
}

// Words the advice to fit the way this copy was installed, by the same package checks that locate
// makes before it refuses an update.
std::string noticeHow() {
    std::string resolved;
    try {
        resolved = sys::RealPath(executable());
    } catch (const std::exception&) {
        return "Run: scrivlet update";
    }
    const auto [name, how] = packageManager(resolved);
    if (name.empty()) {
        // A copy from a Debian package is updated with its package, as the update says.
        if (const std::string deb = dpkgOwner(resolved); !deb.empty())
            return "Run: sudo apt-get install --only-upgrade " + deb;
        return "Run: scrivlet update";
    }
    // For these two the text from packageManager is given as a command to run; other managers are
    // just named.
    if (name == "Homebrew" || name == "Snap") return "Run: " + how;
    return "Update it with " + name + ".";
}

std::string noticePath() { return sys::Join({sys::CacheDir(env()), "scrivlet", "update-check.json"}); }

void spawnCheck() {
    const std::string exe = executable();
    // A session of its own: no terminal, and a Ctrl-C in ours doesn't reach it.
    sys::Spawn s(POSIX_SPAWN_SETSID);
    ::posix_spawn_file_actions_addopen(&s.fa, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&s.fa, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&s.fa, 1, 2);
    ::posix_spawn_file_actions_addclosefrom_np(&s.fa, 3);
    // The child carries out the file actions in the order they were added: 1 must be /dev/null
    // before 2 is copied from it, and closing from 3 up drops what this run had open. The child is
    // not waited for.
    pid_t pid = 0;
    if (const int err = s.start(pid, exe, {"scrivlet", "__update-check"}); err != 0) throw sys::Error("start", exe, err);
}

}  // namespace update
