// Reading the one value a typed line holds: a number (a port address, a menu
// choice, a delay) or a text (a Y/N answer). Pure functions of the line; the
// caller prompts again when the line fails and reports the value errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonalog {

// What a number line gave: a value, or why it has to be typed again
// (RedoFromStart) or is refused (Overflow, TypeMismatch).
enum class LineParseOutcome : std::uint8_t { Value, RedoFromStart, Overflow, TypeMismatch };

// The outcome of a number line; value is meaningful only for Value.
struct NumberLine {
  LineParseOutcome outcome;
  float value;
};

// The one number the line holds, as a 32-bit float.
NumberLine parseNumberLine(std::string_view line);

// The one text the line holds; nullopt when the line has to be typed again.
std::optional<std::string> parseTextLine(std::string_view line);

}  // namespace tonalog
