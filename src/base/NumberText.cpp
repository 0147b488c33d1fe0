/*
 * Shows an int32's bit pattern in hexadecimal, nibble by nibble, and rounds a float to int32 with
 * a range check.
 */
#include "base/NumberText.h"

#include <cmath>

namespace tonalog::NumberText {

std::string hexText(std::int32_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Shifting the unsigned pattern ends at zero, so -1 gives FFFFFFFF and 0 still gives "0".
  auto pattern = static_cast<std::uint32_t>(value);
  std::string reversed;
  do {
    reversed.push_back(kDigits[pattern & 0xF]);
    pattern >>= 4;
  } while (pattern != 0);
  return std::string(reversed.rbegin(), reversed.rend());
}

std::optional<std::int32_t> roundToInt32(float value) {
  // rint rounds halves to even under the default rounding mode.
  const double rounded = std::rint(static_cast<double>(value));
  // The negated test also turns NaN away.
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(rounded);
}

}  // namespace tonalog::NumberText
