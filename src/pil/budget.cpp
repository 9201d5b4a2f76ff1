/*
 * Keeps the work and held-byte accounts within their limits, and swaps a thread-local budget
 * pointer as Spending scopes nest.
 */
#include "pil/budget.h"

#include <cmath>

namespace pil {

namespace {

thread_local Budget* current = nullptr;

}  // namespace

void Budget::Charge(Spend kind, int64_t n) {
    if (n <= 0) return;
    // Comparing with the remainder keeps a huge n from overflowing the sum.
    if (n > limit_ - spent_) throw OverBudget();
    spent_ += n;
    on_[static_cast<int>(kind)] += n;
}

void HeldMeter::Take(int64_t n) {
    if (n <= 0) return;
    const int64_t now = held_.fetch_add(n, std::memory_order_relaxed) + n;
    if (now > limit_) {
        held_.fetch_sub(n, std::memory_order_relaxed);
        throw OverBudget(kOverHeld);
    }
    int64_t peak = peak_.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop stops once another thread has stored as much.
    while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

Budget* Current() { return current; }

Spending::Spending(Budget* b) : before_(current) { current = b; }

Spending::~Spending() { current = before_; }

int64_t Dots(double w, double h) {
    // Negated so that NaN also gives 0.
    if (!(w > 0) || !(h > 0)) return 0;
    const double d = std::ceil(w) * std::ceil(h);
    // Saturates before the cast, which is undefined beyond int64_t's range.
    return d >= 9e18 ? INT64_MAX : static_cast<int64_t>(d);
}

}  // namespace pil
