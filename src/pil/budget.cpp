#include "pil/budget.h"

#include <cmath>

namespace pil {

void Budget::Charge(Spend kind, int64_t n) {
    if (n <= 0) return;
    if (n > limit_ - spent_) throw OverBudget();
    spent_ += n;
    on_[static_cast<int>(kind)] += n;
}

int64_t Dots(double w, double h) {
    if (!(w > 0) || !(h > 0)) return 0;
    const double d = std::ceil(w) * std::ceil(h);
    return d >= 9e18 ? INT64_MAX : static_cast<int64_t>(d);
}

}  // namespace pil
