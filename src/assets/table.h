#pragma once
// The generated table of embedded files; only assets.cpp reads it.
#include <cstddef>

namespace assets::detail {
struct Entry {
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};
extern const Entry kEntries[];  // sorted by name, byte order
extern const std::size_t kCount;
}  // namespace assets::detail
