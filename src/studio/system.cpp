/*
 * Talks to the operating system for the studio: it lists the local IPv4 addresses, opens the
 * browser, starts detached programs and waits for stop signals. openURL writes a small forwarding
 * page and gives its path to spawnDetached; removeOpenPages later finds such pages by the port in
 * their names. Signals has to be built before the threads that should inherit its blocked mask,
 * and its destructor ends the waiting thread before it restores the old mask.
 */
#include "studio/system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "studio/note.h"
#include "studio/server.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/path.h"
#include "sys/signals.h"
#include "sys/spawn.h"
#include "text/format.h"

namespace studio {

std::vector<std::string> lanAddrs() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    struct Addr {
        unsigned index;
        std::string text;
    };
    std::vector<Addr> found;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // ifa_addr is null for an interface without an address, so it is tested before anything
        // reads the family.
        if (a->ifa_addr == nullptr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        in_addr v4{};
        if (a->ifa_addr->sa_family == AF_INET) {
            v4 = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
            if (!IN6_IS_ADDR_V4MAPPED(&v6)) continue;  // only addresses with an IPv4 form
            // A mapped address carries its IPv4 form, already in network order, in bytes 12 to 15
            // of its 16.
            std::memcpy(&v4, v6.s6_addr + 12, 4);
        } else {
            continue;
        }
        char text[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &v4, text, sizeof text) == nullptr) continue;
        found.push_back({::if_nametoindex(a->ifa_name), text});
    }
    ::freeifaddrs(list);
    // getifaddrs lists by address family; the system's order is that of the interfaces.
    std::stable_sort(found.begin(), found.end(), [](const Addr& x, const Addr& y) { return x.index < y.index; });
    std::vector<std::string> out;
    for (Addr& a : found) out.push_back(std::move(a.text));
    return out;
}

void spawnDetached(const std::vector<std::string>& argv) {
    // The child carries these actions out in the order added: output must be on /dev/null before
    // error is made a copy of it.
    sys::Spawn sp;
    ::posix_spawn_file_actions_addopen(&sp.fa, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&sp.fa, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&sp.fa, 1, 2);
    // Sockets of open connections and the listener stay ours.
    ::posix_spawn_file_actions_addclosefrom_np(&sp.fa, 3);
    pid_t pid = 0;
    const int err = sp.start(pid, argv[0], argv, true);
    if (err != 0) throw sys::Error("start", argv[0], err);
    // Without a wait the ended child would stay a zombie. The pid is copied in, as the thread can
    // outlive this call.
    std::thread([pid] {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

namespace {

std::string htmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

void openURL(const std::string& link, int port) {
    const std::string dir = noteDir();
    if (dir.empty()) return;  // no private folder for the page: the printed link serves
    try {
        sys::MkdirAll(dir, 0700);
        const std::string page = sys::Join(dir, text::Format("open-%d-%s.html", port, randomWord(12)));
        const std::string href = htmlEscape(link);
        const std::string html = "<!doctype html>\n<meta charset=\"utf-8\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
                                 "<meta http-equiv=\"refresh\" content=\"0; url=" + href + "\">\n"
                                 "<title>Scrivlet Studio</title>\n<p><a href=\"" + href + "\">Open Scrivlet Studio</a></p>\n";
        // The page has to exist before xdg-open is given its path; should the start fail, it stays
        // until removeOpenPages.
        sys::WriteNew(page, html, sys::kPrivateFile);
        spawnDetached({"xdg-open", page});
    } catch (const std::exception&) {
    }
}

void removeOpenPages(int port) {
    const std::string dir = noteDir();
    if (dir.empty()) return;
    // The dash after the number keeps ports apart: open-80- doesn't match a page of port 8080.
    const std::string prefix = text::Format("open-%d-", port);
    try {
        for (const sys::DirEntry& e : sys::ReadDir(dir))
            if (e.Name.starts_with(prefix) && e.Name.ends_with(".html")) sys::Remove(sys::Join(dir, e.Name));
    } catch (const sys::Error&) {
    }
}

Signals::Signals(std::function<void(int)> onSignal) : on_(std::move(onSignal)) {
    sigset_t set;
    sigemptyset(&set);
    sys::AddStopSignals(set);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    // The set is copied in, because the constructor's own is gone while the thread waits. One
    // signal is taken, then the thread ends.
    thread_ = std::thread([this, set] {
        int sig = 0;
        while (::sigwait(&set, &sig) != 0) {
        }
        if (!released_) on_(sig);
    });
}

Signals::~Signals() {
    // Set before the signal is sent, so that the thread, woken by it, finds the flag and skips
    // on_.
    released_ = true;
    ::pthread_kill(thread_.native_handle(), SIGTERM);
    // If a real signal came first, this waits until on_ has returned.
    thread_.join();
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace studio
