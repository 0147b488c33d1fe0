// Numbers as the program shows them in hexadecimal: the echo of a typed port
// address and the port numbers in messages, and the rounding of a typed
// number to the 32-bit integer whose pattern that echo shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tonalog::NumberText {

// The value's 32-bit pattern in capital hexadecimal, no leading zeros.
std::string hexText(std::int32_t value);
// The value rounded to the nearest integer, halves to even; empty when the
// result lies outside the signed 32-bit range.
std::optional<std::int32_t> roundToInt32(float value);

}  // namespace tonalog::NumberText
