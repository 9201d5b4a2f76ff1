// Field table helpers.
#include "blocks/fields.h"

#include <charconv>

namespace blocks {

std::string Default::formatDefault(int64_t v) { return std::to_string(v); }

std::string Default::formatDefault(double v) {
    char buf[32];
    // to_chars writes no terminating null, so r.ptr marks the end. The longest double takes 24
    // characters, within the 32.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::vector<std::string> SplitList(std::string_view s) {
    std::vector<std::string> out;
    // Without this, empty text would give one empty word, and Field::Unprinted would hold for
    // fields with no allowed words.
    if (s.empty()) return out;
    size_t start = 0;
    while (true) {
        const size_t comma = s.find(',', start);
        out.emplace_back(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

const Field* FieldTable::Find(std::string_view key) const {
    // Table order decides: an earlier field's alias wins over a later field's name.
    for (const Field& f : fields) {
        if (f.name == key) return &f;
        for (const std::string& a : f.aliases) {
            if (a == key) return &f;
        }
    }
    return nullptr;
}

}  // namespace blocks
