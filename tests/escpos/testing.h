#pragma once
// What the escpos tests share: bytes written out as numbers, a white page, and a cut feed set
// for one test.
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "escpos/escpos.h"

namespace escpos {

// Findings as a test failure shows them.
inline void PrintTo(const Finding& f, std::ostream* os) { *os << f.Name << " at " << f.Offset << " (" << f.Count << ")"; }

}  // namespace escpos

namespace escpostest {

inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

inline pil::Image white(int64_t w, int64_t h) { return pil::New("L", w, h, 255); }

// Keeps the module-wide cut feed of one test from leaking into the next.
struct CutFeedGuard {
    int64_t old = escpos::CutFeed;
    explicit CutFeedGuard(int64_t v) { escpos::CutFeed = v; }
    ~CutFeedGuard() { escpos::CutFeed = old; }
};

}  // namespace escpostest
