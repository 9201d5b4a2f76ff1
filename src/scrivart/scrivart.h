#pragma once
// The built-in pictures that documents name as scrivlet:NAME without a file: the mascot
// (256 x 256, one bit) and a greyscale photo (480 x 300) for trying dithers. Compiled into
// the program from assets/art/.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivart {

// The names of the built-in pictures, in byte order.
std::vector<std::string> Names();

// The PNG bytes of the picture NAME (exact, without ".png"), or nothing. The bytes live as
// long as the program.
std::optional<std::string_view> Get(std::string_view name);

}  // namespace scrivart
