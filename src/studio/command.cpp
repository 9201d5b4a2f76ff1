// `scrivlet studio`: reuse a running studio, or start one and serve until a signal.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

#include "road/print.h"
#include "studio/http.h"
#include "studio/net.h"
#include "studio/note.h"
#include "studio/server.h"
#include "studio/studio.h"
#include "studio/system.h"
#include "sys/env.h"
#include "sys/error.h"
#include "sys/exitcode.h"
#include "sys/number.h"

namespace studio {

namespace {

constexpr int kDefaultPort = 7878;

// The code the studio ends with on every stop signal alike: that of a Ctrl-C (130).
constexpr int kStoppedExit = sys::SignalExit(SIGINT);
// How long a stopping studio waits for the replies of the requests it is answering: a print
// (whose print queue gets a few seconds to take a job it has whole) or a save.
constexpr auto kStopDrain = std::chrono::seconds(10);

// The first port tried. Tests run many studios side by side and put 0 (any free port) here;
// 7878 stays the user's.
int firstPort() {
    const std::string v = sys::Getenv("SCRIVLET_TEST_STUDIO_PORT");
    const std::optional<int64_t> n = sys::ParseInt(v);
    return n && *n >= 0 && *n <= 65535 ? int(*n) : kDefaultPort;
}

void reuseStudio(const Options& o, const Note& n, const std::string& rel, FrontEnd& fe) {
    const std::string link = studioLink("127.0.0.1", int(n.Port), n.Token, rel);
    std::string out = "scrivlet studio: opening " + (rel.empty() ? std::string("a blank receipt") : rel) +
                      " in the studio already running for " + n.Root + "\n  open " + link + "\n";
    if (n.LAN)
        for (const std::string& a : lanAddrs()) out += "  on your phone: " + studioLink(a, int(n.Port), n.Token, rel) + "\n";
    out += "It keeps running there (Ctrl-C in its terminal stops it); --new starts another studio.\n";
    fe.writeErr(out);
    if (!o.noOpen) openURL(link, int(n.Port));
}

}  // namespace

void Command(const Options& o, const std::vector<std::string>& words, FrontEnd& fe) {
    if (words.size() > 1) throw fail(Exit::Usage, "scrivlet studio takes one file at most (scrivlet studio [FILE] [--lan] [--port N])");
    const std::string file = words.empty() ? "" : words[0];

    std::string reason;
    if (!o.newStudio && o.port == 0) {
        Running r = runningStudio(file, o.lan);
        if (r.note) return reuseStudio(o, *r.note, r.rel, fe);
        reason = r.reason;
    }

    // Each connection runs on a thread of its own. A thread that starts while the last one is
    // still exiting takes a new malloc arena (up to eight per core), and each arena keeps what it
    // once held, so a busy machine made the studio grow by an arena now and then. Routes run one
    // at a time under the server's lock, so one arena for all threads costs no waiting and keeps
    // the memory level. A malloc without arenas ignores the hint.
    ::mallopt(M_ARENA_MAX, 1);

    std::unique_ptr<Server> s = newStudio(o, file, fe);
    const std::string host = o.lan ? "0.0.0.0" : "127.0.0.1";
    Listener listener;
    try {
        listener = listenTCP(host, o.port != 0 ? int(o.port) : firstPort());
    } catch (const sys::Error& e) {
        if (o.port != 0) throw fail(Exit::Usage, "can't listen on %s: %v", host, e.what());
        try {
            listener = listenTCP(host, 0);
        } catch (const sys::Error& again) {
            throw fail(Exit::Usage, "can't listen on %s: %v", host, again.what());
        }
    }
    s->port = listener.port();

    const std::string link = studioLink("127.0.0.1", s->port, s->token, s->startRel);
    std::string out;
    if (!reason.empty()) out += "scrivlet studio: starting another studio: " + reason + "\n";
    out += "scrivlet studio: editing " + (file.empty() ? std::string("a blank receipt") : file) + "\n";
    out += "  open " + link + "\n";
    out += "  folder: " + s->root + " (File > Open a file lists the receipt files in it and its subfolders)\n";
    if (const std::string dir = pageFilesDir(); !dir.empty())
        out += "  page files: from " + dir + " (" + kPageFilesVar + "), studio.js bundled on every request\n";
    if (o.lan) {
        out += "\nwarning: --lan lets other devices on this network reach the studio. Anyone with the link below can open, edit\n"
               "and save the receipt files in that folder and print on your printers. It is plain HTTP, so the link and edits\n"
               "aren't encrypted. Use it on a network you trust, and stop it (Ctrl-C) when you're done.\n";
        for (const std::string& a : lanAddrs()) out += "  on your phone: " + studioLink(a, s->port, s->token, s->startRel) + "\n";
    }
    out += "Ctrl-C stops it. scrivlet studio OTHER.yaml opens another file here, in a new tab.\n";
    fe.writeErr(out);

    HttpServer server(handler(*s), Limits{}, [&s](const httplib::Request& req) { return trusted(*s, req); });
    std::mutex noteMu;  // the note's clean-up is set while the signal thread may look for it
    std::function<void()> cleanup;
    auto signals = std::make_unique<Signals>([&](int sig) {
        // A print in progress is cut off at the printer first, as the command line's is: a
        // job the browser saw fail must not print once the studio has gone (a print queue
        // that has the whole job is given a moment to take it). Then the requests being
        // answered, a print or a file being written, get their replies out, within a bound.
        road::StopJobs(sig);
        (void)server.drain(std::chrono::steady_clock::now() + kStopDrain);
        {
            std::lock_guard lock(noteMu);
            if (cleanup) cleanup();
        }
        ::_exit(kStoppedExit);
    });
    {
        std::lock_guard lock(noteMu);
        cleanup = writeStudioNote(*s, s->port);
    }
    if (!o.noOpen) openURL(link, s->port);

    std::exception_ptr failed;
    try {
        server.serve(listener);
    } catch (...) {
        failed = std::current_exception();
    }
    signals.reset();
    {
        std::lock_guard lock(noteMu);
        cleanup();
    }
    if (failed) std::rethrow_exception(failed);
}

}  // namespace studio
