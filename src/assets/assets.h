#pragma once
// Files compiled into the program from the source tree's assets/ folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

// The bytes of the embedded file at `path` (relative to assets/, e.g. "icons/zap.png"),
// or nothing when there is no such file. The bytes live as long as the program.
std::optional<std::string_view> Find(std::string_view path);

// The names of the files directly inside `folder` ("icons"), in byte order of name.
std::vector<std::string> List(std::string_view folder);

}  // namespace assets
