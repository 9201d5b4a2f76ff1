// Open-tab leases: which file each browser tab shows, and until when that is believed.
#include "studio/server.h"
#include "sys/env.h"
#include "sys/number.h"

namespace studio {

namespace {

// A visible tab polls every 1.5 s, a hidden one every 20 s: four polls or more per lease.
constexpr auto kVisibleLease = std::chrono::seconds(6);
constexpr auto kHiddenLease = std::chrono::seconds(90);

// The browser tests watch a closed tab's lease run out, and shorten it for that with
// SCRIVLET_TEST_STUDIO_LEASE_MS (they make the page poll on their own clock).
std::chrono::milliseconds visibleLease() {
    static const std::chrono::milliseconds lease = [] {
        const std::optional<int64_t> ms = sys::ParseInt(sys::Getenv("SCRIVLET_TEST_STUDIO_LEASE_MS"));
        return ms && *ms > 0 ? std::chrono::milliseconds(*ms) : std::chrono::milliseconds(kVisibleLease);
    }();
    return lease;
}

}  // namespace

int Server::seen(const std::string& file, const std::string& tab, bool hidden) {
    if (tab.size() > kMaxTabID) throw httpErr(400, "a tab id is at most %d bytes", int(kMaxTabID));
    std::lock_guard lock(tabMu);
    const Clock::time_point t = now();
    if (!tab.empty()) tabs[tab] = TabSeen{file, t + (hidden ? std::chrono::milliseconds(kHiddenLease) : visibleLease())};
    int others = 0;
    for (auto it = tabs.begin(); it != tabs.end();) {
        if (it->second.until < t) {
            it = tabs.erase(it);
            continue;
        }
        if (it->first != tab && !file.empty() && it->second.file == file) ++others;
        ++it;
    }
    return others;
}

void Server::gone(const std::string& tab) {
    std::lock_guard lock(tabMu);
    if (auto it = tabs.find(tab); it != tabs.end()) tabs.erase(it);
}

std::set<std::string> Server::openFiles() {
    std::lock_guard lock(tabMu);
    const Clock::time_point t = now();
    std::set<std::string> files;
    for (const auto& [id, lease] : tabs)
        if (lease.until > t && !lease.file.empty()) files.insert(lease.file);
    return files;
}

}  // namespace studio
