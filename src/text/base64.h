#pragma once
// Standard Base64 (RFC 4648, the "+/" alphabet with "=" padding), as data: URIs carry
// pictures.
#include <string>
#include <string_view>

namespace text {

// The bytes the text encodes. Carriage returns and line feeds anywhere are skipped, as mail
// and pasted text break long lines; anything else outside the alphabet, a missing or
// misplaced "=", or a last group too short raises text::Error "illegal base64 data at input
// byte N" (N counts from 0 in the text as given).
std::string Base64Decode(std::string_view in);

// The padded encoding of the bytes, on one line.
std::string Base64Encode(std::string_view in);

}  // namespace text
