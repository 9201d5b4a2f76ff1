// The penalty by which the mask of a symbol is chosen.
#include <cmath>

#include "qr/internal.h"

namespace qr {
namespace {

// Runs of five or more modules of one colour along a line: each adds its length - 2.
// get(i) reads the i-th module of the line.
template <typename Get>
int64_t runs(int n, Get get) {
    int64_t points = 0;
    int length = 0;
    int8_t previous = get(0);
    for (int i = 0; i < n; i++) {
        if (get(i) == previous) {
            length++;
        } else {
            if (length >= 5) points += length - 2;
            length = 1;
            previous = get(i);
        }
    }
    if (length >= 5) points += length - 2;
    return points;
}

// 1:1:3:1:1 finder-like patterns with four light modules on one side: 40 each.
template <typename Get>
int64_t finders(int n, Get get) {
    static constexpr int8_t kPattern[11] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0};
    int64_t points = 0;
    for (int s = 0; s + 11 <= n; s++) {
        bool forward = true, backward = true;
        for (int k = 0; k < 11 && (forward || backward); k++) {
            const int8_t m = get(s + k);
            forward = forward && m == kPattern[k];
            backward = backward && m == kPattern[10 - k];
        }
        points += (forward ? 40 : 0) + (backward ? 40 : 0);
    }
    return points;
}

}  // namespace

int64_t lostPoint(std::span<const int8_t> modules, int n) {
    const auto at = [&](int r, int c) { return modules[static_cast<std::size_t>(r) * n + c]; };
    int64_t points = 0;

    for (int r = 0; r < n; r++) {
        points += runs(n, [&](int i) { return at(r, i); });
        points += finders(n, [&](int i) { return at(r, i); });
    }
    for (int c = 0; c < n; c++) {
        points += runs(n, [&](int i) { return at(i, c); });
        points += finders(n, [&](int i) { return at(i, c); });
    }

    for (int r = 0; r + 1 < n; r++)
        for (int c = 0; c + 1 < n; c++) {
            const int8_t m = at(r, c);
            if (at(r, c + 1) == m && at(r + 1, c) == m && at(r + 1, c + 1) == m) points += 3;
        }

    int64_t dark = 0;
    for (int8_t m : modules) dark += m == 1;
    // The same double arithmetic as the reference encoder, so that borderline ratios agree.
    const double p = static_cast<double>(dark) / static_cast<double>(int64_t(n) * n);
    const auto k = static_cast<int64_t>(std::fabs(p * 100.0 - 50.0) / 5.0);
    points += 10 * k;
    return points;
}

}  // namespace qr
