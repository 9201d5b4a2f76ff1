/*
 * Looks up embedded files by binary search. This works only while kEntries stays sorted by name in
 * byte order, the order less() compares in.
 */
#include "assets/assets.h"

#include <algorithm>
#include <cstring>

#include "assets/table.h"

namespace assets {
namespace {

const detail::Entry* begin() { return detail::kEntries; }
const detail::Entry* end() { return detail::kEntries + detail::kCount; }

bool less(const detail::Entry& e, std::string_view name) { return std::string_view(e.name) < name; }

}  // namespace

std::optional<std::string_view> Find(std::string_view path) {
    auto it = std::lower_bound(begin(), end(), path, less);
    if (it == end() || std::string_view(it->name) != path) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(it->begin),
                            static_cast<std::size_t>(it->end - it->begin));
}

std::vector<std::string> List(std::string_view folder) {
    std::string prefix(folder);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    std::vector<std::string> out;
    // Names sharing a prefix sit together in the sorted table, so the scan starts at the first
    // name not below the prefix and stops at the first without it. An empty folder scans the whole
    // table.
    for (auto it = std::lower_bound(begin(), end(), std::string_view(prefix), less); it != end(); ++it) {
        std::string_view name(it->name);
        if (name.substr(0, prefix.size()) != prefix) break;
        std::string_view rest = name.substr(prefix.size());
        // A slash left in the rest means a deeper folder.
        if (rest.find('/') == std::string_view::npos) out.emplace_back(rest);
    }
    return out;
}

}  // namespace assets
