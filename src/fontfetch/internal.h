#pragma once
// Helpers of the font pack module, shared by its files and its tests.
#include <string>
#include <string_view>

#include "fontfetch/fontfetch.h"

namespace fontfetch {

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sum(std::string_view bytes);

// The pack's regular font file: its first file that is neither bold nor a ".txt" file,
// else its first file; null for a pack without files.
const File* regular(const Pack& pack);

}  // namespace fontfetch
