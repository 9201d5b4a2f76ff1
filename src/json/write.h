#pragma once
// The one JSON writer of every JSON output.
#include <string>

#include "json/value.h"

namespace json {

struct WriteOptions {
    int indent = 2;           // spaces per level; 0 writes everything on one line
    bool newline = true;      // a line break after the value
    bool escapeHTML = false;  // "<", ">" and "&" as \u003c, \u003e, \u0026
};

// v as JSON text. Dictionary keys come in byte order, record keys in their order. Whole
// numbers are plain; floats take the fewest digits that read back the same, in plain
// decimals from 1e-6 up to 1e21 (3 for 3.0, 0.000001) and in exponent form outside
// (1e+21, 1e-7). Control characters, U+2028 and U+2029 are escaped, an invalid byte is
// written as \ufffd, everything else as UTF-8. A non-finite float throws Error, and then
// nothing is written.
std::string Write(const Value& v, const WriteOptions& opts = {});

}  // namespace json
