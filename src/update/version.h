#pragma once
// Release versions by Semantic Versioning 2.0.0, read with this program's own allowances: a
// leading "v", white space around, numbers of at most 64 bits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace update {

struct Version {
    int64_t Major = 0;
    int64_t Minor = 0;
    int64_t Patch = 0;
    std::vector<std::string> Pre;  // pre-release identifiers, in order
    std::string Build;             // after the "+"; kept, never compared

    // A pre-release build (build metadata alone is not).
    bool Dev() const { return !Pre.empty(); }
};

// Reads a version text; raises text::Error "%q isn't a version like 1.2.3", "... bad
// pre-release part %q" or "... bad build part %q".
Version ParseVersion(std::string_view s);

// -1, 0 or 1 as a has lower, the same or higher precedence than b.
int Compare(const Version& a, const Version& b);

}  // namespace update
