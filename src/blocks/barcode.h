#pragma once
// The Code 128 and EAN-13 encoders of the barcode block: the data as a module string ("1" a
// bar module, "0" a space module, left to right, no quiet zone) and the text printed under it.
// Used by the block's decode-time check and by its painter.
#include <array>
#include <string>
#include <string_view>

namespace blocks {

// The longest Code 128 data taken. A symbol of more than about 50 characters never fits the
// paper, so this only keeps absurd data from growing into megabytes of modules.
inline constexpr size_t kMaxBarcodeData = 1000;

struct barcode {
    std::string modules;
    std::string text;
};

// Symbol values 0 to 105 (103 Start A, 104 Start B, 105 Start C), 11 modules each.
extern const std::array<std::string_view, 106> code128Bars;
// Per first digit of an EAN-13 number, the L or G encoding of the six left-half digits.
extern const std::array<std::string_view, 10> eanParity;
// The L codes of the digits; R is L inverted and G is R reversed.
extern const std::array<std::string_view, 10> eanL;

// Every kind but "ean13" (the empty one too) encodes Code 128. The encoders raise
// blocks::Error holding only the message when the data cannot be encoded.
barcode barcodeModules(std::string_view kind, std::string_view data);
// Code set C for all-digit data of even length 4 or more, else code set B; the text is the data.
barcode code128(std::string_view data);
// 12 or 13 digits, spaces and hyphens ignored; the text is the 13 digits with the check digit.
barcode ean13(std::string_view data);

}  // namespace blocks
