#pragma once
// Waiting for what another thread or process does. A test waits for the event itself, never
// for a fixed time, and asserts on what happened and in which order; the one bound here only
// ends a wait that would otherwise hang. It is many times what any such event takes on a
// machine busy with other work, so that only a real hang (or a wait for the wrong limit,
// minutes long) reaches it.
#include <chrono>
#include <thread>

namespace support {

inline constexpr std::chrono::seconds kHang{60};

// Polls done() until it holds; false when kHang (or the bound given) passes first.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds bound = kHang) {
    const auto by = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= by) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// For a limit the test sets small so that it passes soon, where what the test is about comes
// after other work that must end first (an answer before a stall, a script's first lines before
// a wait ends it): on a busy machine that work can outlast the limit. Runs attempt(limit) and,
// while early(result) says the limit ran out before the test's point, again with twice the
// limit, up to kHang. The last result.
template <class F, class E>
auto withGrowingLimit(std::chrono::milliseconds first, F&& attempt, E&& early) {
    std::chrono::milliseconds limit = first;
    auto r = attempt(limit);
    while (early(r) && limit < kHang) {
        limit *= 2;
        r = attempt(limit);
    }
    return r;
}

}  // namespace support
