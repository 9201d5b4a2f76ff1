#pragma once
// Paper arithmetic: the printers print 8 dots a millimetre, 576 dots across 80 mm paper and
// 384 across 58 mm. A paper is given in millimetres (80, 58) or in its dots (576, 384).
#include <cstdint>

namespace style {

inline constexpr int64_t kDotsPerMM = 8;
inline constexpr double kMMPerDot = 0.125;  // exactly 1 / kDotsPerMM
inline constexpr int64_t kMM80 = 80;
inline constexpr int64_t kMM58 = 58;
inline constexpr int64_t kDots80 = 576;  // the dots 80 mm paper prints across
inline constexpr int64_t kDots58 = 384;  // the dots 58 mm paper prints across

// A paper given in millimetres or in dots.
constexpr bool IsPaper(int64_t paper) {
    return paper == kMM80 || paper == kMM58 || paper == kDots80 || paper == kDots58;
}

// The dots across a paper given in millimetres or dots: 384 for 58 mm, else 576.
constexpr int64_t DotsForPaper(int64_t paper) { return paper == kMM58 || paper == kDots58 ? kDots58 : kDots80; }

// The millimetres of a paper given in dots (80 for 576, 58 for 384); any other number is
// taken for millimetres already.
constexpr int64_t MMFromPaper(int64_t paper) {
    return paper == kDots80 ? kMM80 : paper == kDots58 ? kMM58 : paper;
}

// A length in dots as millimetres.
constexpr double MMOfDots(int64_t dots) { return double(dots) * kMMPerDot; }

}  // namespace style
