#pragma once
// Number texts, one rule for every message and every JSON value.
#include <cstdint>
#include <string>

namespace text {

// The text of v in the form fmt:
//   'e', 'E'  d.dddde±dd     'f'  ddd.dddd
//   'g', 'G'  'e' when the decimal exponent is below -4 or at least the precision, else 'f'
// prec is the number of digits after the point ('e', 'f') or of significant digits ('g');
// -1 gives the fewest digits that read back as the same number, and then 'g' switches to
// the exponent form below 1e-4 and from 1e+06 up (0.0001, 123456, 1e+06, 1.5e-05).
// The exponent has at least two digits. bitSize 32 reads v as a float for the shortest
// digits. Not-a-number is "NaN", infinities "+Inf" and "-Inf".
std::string FormatFloat(double v, char fmt, int prec, int bitSize = 64);

}  // namespace text
