#pragma once
// The daily update notice: while an ordinary command runs, a check for a newer release at
// most once a day on a thread of its own; after the command, two lines on standard error
// when a newer release is known. What it learns lives in the state file
// ($XDG_CACHE_HOME/scrivlet/update-check.json). It never changes the exit code, never prints
// anything but its two lines, and never reports its own failures.
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http.h"
#include "update/check.h"
#include "update/version.h"

namespace update {

using Time = std::chrono::system_clock::time_point;

// The state file, decoded; an absent or undecodable field is empty.
struct NoticeState {
    std::optional<Time> CheckedAt;  // when the last check started
    std::string Latest;             // the version of the last note a check accepted
    std::string NotesURL;
    std::optional<Time> NotifiedAt;  // when the notice was last shown
    std::string Notified;            // the version it named

    // Folds a check's outcome in: a result's version and notes address; a server that
    // couldn't be reached moves CheckedAt 23 hours back (the next check is due an hour
    // later); anything else changes nothing.
    void record(const Result* r, const std::exception_ptr& err);
};

// The state file's text: the keys in order, empty ones left out (checked_at always there).
std::string encodeState(const NoticeState& st);
// The state of a file's text; anything that doesn't decode reads as empty.
NoticeState decodeState(std::string_view text);
// The state at the path; a missing, unreadable or malformed file is an empty state.
NoticeState readState(const std::string& path);

// RFC 3339 in the clock's local zone, a fraction of at most nine digits without trailing
// zeros ("2026-11-03T10:00:00.5+01:00", "...Z" at offset zero); and back, any offset.
std::string formatTime(Time t);
std::optional<Time> parseTime(std::string_view s);

// What the notice needs of the command line.
struct Invocation {
    bool json = false;
    std::vector<std::string> words;  // the command words, the command first
    std::string config, projectDir;
    bool noProject = false;
};

// Why the notice stays silent for this run ("--json", "no command", "update", "CI", "not a
// terminal", ...), empty when it may run. Null: no options record.
std::string noticeOff(const Invocation* inv);

// The running notice of one process.
class Notice {
public:
    ~Notice();
    // After the command and its error report: waits at most checkWait for the check (else
    // hands it to the detached child), cancels it, and shows the notice when the exit code
    // is 0 and a newer release is known and wasn't announced in the last 24 hours.
    void finish(int code);
    // Writes the state file whole (".update-check-*", 0600, one rename); false on failure.
    bool save();

    NoticeState st;

private:
    friend std::unique_ptr<Notice> startNotice(const Invocation& inv);
    friend int noticeCheck();
    struct Slot;
    std::string path_;
    Version current_;
    std::string cur_;
    std::shared_ptr<Slot> found_;  // null when no check started in this run
    std::shared_ptr<http::CancelToken> cancel_;
};

// The notice of this run, or null when it is off (see noticeOff, a development build,
// update_check false, no cache folder, no release address); starts the day's check when one
// is due.
std::unique_ptr<Notice> startNotice(const Invocation& inv);

// The hidden __update-check child: one check without the parent's limit of waiting, then
// the state file read afresh, the outcome recorded and saved. Always 0.
int noticeCheck();

// The sentence that tells how to update this copy: "Run: scrivlet update", or its package
// manager's way.
std::string noticeHow();

// The state file path: $XDG_CACHE_HOME/scrivlet/update-check.json (~/.cache without it);
// raises when there is no home.
std::string noticePath();

// Starts this program with the one argument __update-check in a session of its own, its
// standard streams on /dev/null; never waited for. Raises when it can't start.
void spawnCheck();

}  // namespace update
