#pragma once
// QR Code symbols (ISO/IEC 18004) built by the rules of the python-qrcode library, so that a
// text and a level give the same modules as that encoder does.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/error.h"

namespace qr {

// Failures of the encoder; what() is the message.
class Error : public text::Error {
public:
    explicit Error(const std::string& msg) : text::Error(msg) {}
};

// Error-correction levels, numbered as in the symbol's format information.
inline constexpr int kLevelM = 0;
inline constexpr int kLevelL = 1;
inline constexpr int kLevelH = 2;
inline constexpr int kLevelQ = 3;

// The module grid of the smallest symbol that holds the text's UTF-8 bytes at the level:
// n rows of n modules, true for dark, row 0 at the top, no quiet zone. Raises Error when the
// text does not fit into version 40 or the level is not one of the four.
std::vector<std::vector<bool>> Matrix(std::string_view text, int level);

}  // namespace qr
