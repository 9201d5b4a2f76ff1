#pragma once
// Reading JSON text into a Value.
#include <string_view>

#include "json/value.h"

namespace json {

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
inline constexpr int kMaxDepth = 1000;

// One JSON value (white space around it allowed). Objects keep the order of their keys in
// the text and are dictionaries (written sorted); of repeated keys the last wins. Numbers
// without a fraction or exponent that fit in 64 bits are whole numbers, the rest floats. An
// invalid byte reads as U+FFFD. Anything else that is not JSON throws Error.
Value Read(std::string_view text);

// As Read, for what another program sends (a request body): a key given twice in one object
// is refused too ("json: key \"yaml\" is given twice"), since whatever looked at the text
// before may have taken the other one.
Value ReadStrict(std::string_view text);

// As Read, but only the first JSON value counts: what follows it is not looked at (a request
// body decoded as a stream decoder would).
Value ReadFirst(std::string_view text);

}  // namespace json
