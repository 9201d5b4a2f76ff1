#pragma once
// Helpers shared by the files of this module and its tests only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "py/py.h"

namespace py {

struct Dict::data {
    std::vector<std::string> keys;  // every key once, in the order first set
    std::map<std::string, Value, std::less<>> m;
};

// The value as a float and whether it is numeric: booleans, integers, big integers (nearest
// float, ties to even) and floats; anything else gives 0.0 and false.
std::pair<double, bool> num(const Value& v);

// The lower-case hexadecimal digits of v, "0" prepended until there are at least n.
std::string hexN(uint64_t v, int n);

// The number text of float() and int(): stripped of white space, refused for a "_" that does
// not stand between two ASCII digits, and returned without its underscores. An empty text
// is accepted here; the callers refuse it.
std::pair<std::string, bool> cleanNumber(std::string_view s);

}  // namespace py
