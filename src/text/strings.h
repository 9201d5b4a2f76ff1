#pragma once
// Small text helpers that follow the White_Space property.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// s without leading and trailing white space.
std::string_view TrimSpace(std::string_view s);
// The words of s between runs of white space.
std::vector<std::string_view> Fields(std::string_view s);
// The pieces of s between the separators; an empty separator splits after each code point.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);
std::string Join(std::span<const std::string> parts, std::string_view sep);
std::string Join(std::span<const std::string_view> parts, std::string_view sep);
// The first runes code points of s, and "…" after them when s has more: outside input
// repeated in a message must not repeat megabytes.
std::string Shorten(std::string_view s, size_t runes);

}  // namespace text
