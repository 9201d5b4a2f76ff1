#pragma once
// The two embedded font stores, looked up by file name ("Inter-Bold.ttf"): the main store
// under assets/fonts/ and the hand store (Caveat, Playpen Sans) under assets/fontpack/.
#include <optional>
#include <string_view>

namespace assets {

// The bytes of the main store's file, or nothing. The bytes live as long as the program.
std::optional<std::string_view> Font(std::string_view name);

}  // namespace assets

namespace fontpack {

// The bytes of the hand store's file, or nothing.
std::optional<std::string_view> Font(std::string_view name);

}  // namespace fontpack
