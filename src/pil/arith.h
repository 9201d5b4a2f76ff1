#pragma once
// Fixed-point byte arithmetic and rounding shared by the imaging core's loops.
// Every formula here decides output bits, so the operation order is part of the result.
#include <cmath>
#include <cstdint>

namespace pil {

// Pillow's SHIFTFORDIV255: (t + (t >> 8)) >> 8, with t already offset by 128.
constexpr uint32_t shiftForDiv255(uint32_t t) { return (t + (t >> 8)) >> 8; }

// Rounded v / 255 for 0 <= v <= 255 * 255.
constexpr uint32_t div255(uint32_t v) { return shiftForDiv255(v + 128); }

// Rounded a * b / 255 for bytes a and b.
constexpr uint32_t muldiv255(uint32_t a, uint32_t b) { return shiftForDiv255(a * b + 128); }

// The mix of the current byte a and the ink byte b under coverage m (Pillow's BLEND).
constexpr uint32_t blend(uint32_t m, uint32_t a, uint32_t b) { return div255(a * (255 - m) + b * m); }

// a under coverage m plus an already premultiplied b (Pillow's PREBLEND).
constexpr uint32_t preblend(uint32_t m, uint32_t a, uint32_t b) { return muldiv255(a, 255 - m) + b; }

// Clamp to a byte: <= 0 gives 0, >= 256 gives 255.
constexpr uint8_t clip8(int64_t v) {
    return static_cast<uint8_t>(v <= 0 ? 0 : v < 256 ? v : 255);
}

// A resampling accumulator with 22 fraction bits to a byte (arithmetic shift, then clamp).
constexpr uint8_t clip8p(int32_t acc) { return clip8(acc >> 22); }

// BT.601 grey in the two integer forms Pillow uses.
// l24(r, g, b) >> 16 is the grey level.
constexpr uint32_t l24(uint32_t r, uint32_t g, uint32_t b) {
    return 19595 * r + 38470 * g + 7471 * b + 0x8000;
}
// Grey times 1000, for thresholds and dithering.
constexpr uint32_t lum1000(uint32_t r, uint32_t g, uint32_t b) { return 299 * r + 587 * g + 114 * b; }

// Rounding to a whole number; the results are whole-valued doubles, so callers decide
// how to bound them before narrowing.

// Halves away from zero (2.5 gives 3, -2.5 gives -3).
inline double roundUp(double v) { return v >= 0 ? std::floor(v + 0.5) : -std::floor(std::fabs(v) + 0.5); }

// Halves toward zero (2.5 gives 2, -2.5 gives -2).
inline double roundDown(double v) { return v >= 0 ? std::ceil(v - 0.5) : -std::ceil(std::fabs(v) - 0.5); }

// A 32-bit float rounded with halves away from zero, through 64 bits.
inline float roundf(float v) { return static_cast<float>(std::round(static_cast<double>(v))); }

// Halves to even, as Python's round().
inline double pyRound(double v) {
    double r = std::round(v);
    if (std::fabs(r - v) == 0.5) r = 2.0 * std::round(v / 2.0);
    return r;
}

}  // namespace pil
