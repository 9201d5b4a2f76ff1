#include <cmath>
#include <limits>

#include "py/py.h"
#include "sys/number.h"

namespace py {

int64_t Round(double x) {
    // Ties to even without depending on the floating-point rounding mode; x - floor(x) is
    // exact for every double.
    double f = std::floor(x);
    double d = x - f;
    if (d > 0.5 || (d == 0.5 && std::fmod(f, 2.0) != 0)) f += 1;
    return sys::Saturate<int64_t>(f);
}

int64_t FloorDiv(int64_t a, int64_t b) {
    // a / -1 is -a, and INT64_MIN / -1 would trap.
    if (b == -1) return a == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -a;
    int64_t q = a / b, r = a % b;
    if (r != 0 && ((a < 0) != (b < 0))) q -= 1;
    return q;
}

int64_t Mod(int64_t a, int64_t b) {
    if (b == -1) return 0;
    int64_t r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

}  // namespace py
