#pragma once
// Texts made up for tests.
#include <string>

namespace support {

// The text n times over.
inline std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace support
