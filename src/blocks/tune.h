#pragma once
// The legibility settings of one render (tune): how section titles and filled chips look,
// the smallest white-on-black capital and the smallest handwriting. A document sets them
// under tune; --tune lays pairs over the document's for one run.
#include <map>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace blocks {

struct tuning {
    std::string section = "rule";
    std::string chip = "dot";
    double knockout = 20;    // least cap height of white capitals, dots; 0 is off
    double hand = 20;        // least handwriting size, dots; 0 turns both hand floors off
    double handScript = 28;  // script faces under this size print in the plain hand
};

// The allowed words of the word-valued keys, each list in the order messages name them.
const std::vector<std::pair<std::string, std::vector<std::string>>>& tuneWords();

// The largest floor a tune key takes, in dots.
inline constexpr double kMaxTuneDots = 80;

// Reads the merged pairs, keys in byte order. Raises blocks::Errors, one problem without a
// path for each bad pair, in that order: "tune.KEY is WORDS, not \"V\"", "tune.KEY is a number
// of dots from 0 to 80, not \"V\"" (also for NaN and infinities) or "unknown tune key \"K\" (...)".
tuning parseTune(const std::map<std::string, std::string>& pairs);

// The ink height in whole dots of a capital H of the font at the size; 0 when the font draws
// no H. Raises pil::Error for a face that cannot be opened.
double capHeight(std::string_view font, double size);

// The smallest whole size from 1 up whose capital H is at least cap dots tall; cap itself
// for a font that draws no H. Raises pil::Error for a face that cannot be opened or a cap
// that is not a number from 0 to 4096 dots.
double sizeForCap(std::string_view font, double cap);

}  // namespace blocks
