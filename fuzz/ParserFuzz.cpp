// Fuzz target for the line parsers: arbitrary bytes, cut to the longest line
// the console takes, go to both parsers, which must not crash and must keep
// the properties checked here. A broken property aborts the run, and
// libFuzzer keeps the line that broke it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "console/LineParser.h"

namespace {

using tonalog::LineParseOutcome;
using tonalog::NumberLine;

constexpr std::size_t kLongestLine = 255;
// Plain decimal lines with more digits than this are left to the unit tests.
constexpr std::size_t kComparedDigits = 18;

// Stops the run, naming the property, when it does not hold.
void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", property);
  std::abort();
}

// The bits of a float, so that -0 and 0 count as different values.
std::uint32_t bitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Whether two number results agree, values compared bit for bit.
bool sameNumber(const NumberLine& a, const NumberLine& b) {
  if (a.outcome != b.outcome) return false;
  return a.outcome != LineParseOutcome::Value || bitsOf(a.value) == bitsOf(b.value);
}

// Whether c is a decimal digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the line is a decimal number without spaces or type character that
// from_chars reads alike: a "-", at most 18 digits with at most one point, and
// an exponent after "e" or "E" with one to four digits.
bool isPlainDecimal(std::string_view line) {
  std::size_t pos = 0;
  if (pos < line.size() && line[pos] == '-') ++pos;
  std::size_t digits = 0;
  bool point = false;
  for (; pos < line.size(); ++pos) {
    if (isDigit(line[pos])) {
      ++digits;
    } else if (line[pos] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || digits > kComparedDigits) return false;
  if (pos == line.size()) return true;
  if (line[pos] != 'e' && line[pos] != 'E') return false;
  ++pos;
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) ++pos;
  const std::size_t exponentDigits = line.size() - pos;
  return exponentDigits >= 1 && exponentDigits <= 4 &&
         std::all_of(line.begin() + static_cast<std::ptrdiff_t>(pos), line.end(), isDigit);
}

// A plain decimal line gives the double from_chars reads, rounded to a float,
// or Overflow when that float would be infinite.
void checkAgainstFromChars(std::string_view line, const NumberLine& result) {
  if (!isPlainDecimal(line)) return;
  double expected = 0.0;
  const auto read = std::from_chars(line.data(), line.data() + line.size(), expected);
  if (read.ec != std::errc()) return;  // beyond the double's range; the unit tests cover it
  check(read.ptr == line.data() + line.size(), "from_chars reads the whole plain decimal");
  const double magnitude = std::fabs(expected);
  if (magnitude <= static_cast<double>(std::numeric_limits<float>::max())) {
    check(result.outcome == LineParseOutcome::Value, "a plain decimal within the float's range is a value");
    check(bitsOf(result.value) == bitsOf(static_cast<float>(expected)),
          "a plain decimal reads as its double, rounded");
  } else if (magnitude >= 0x1.ffffffp127) {
    check(result.outcome == LineParseOutcome::Overflow, "a plain decimal beyond the float's range overflows");
  }
}

// A number line's value is finite, spaces before or behind the line change
// nothing, and plain decimals agree with from_chars.
void checkNumberLine(std::string_view line) {
  const NumberLine result = tonalog::parseNumberLine(line);
  check(result.outcome <= LineParseOutcome::TypeMismatch, "the outcome is one of the four");
  if (result.outcome == LineParseOutcome::Value) check(std::isfinite(result.value), "a value is finite");
  const std::string text(line);
  check(sameNumber(tonalog::parseNumberLine(" " + text), result),
        "a space before a number line changes nothing");
  check(sameNumber(tonalog::parseNumberLine(text + " "), result),
        "a space behind a number line changes nothing");
  checkAgainstFromChars(line, result);
}

// A text is no longer than the line, holds a comma only when the line starts
// (after spaces) with a quote, and a space before the line changes nothing.
void checkTextLine(std::string_view line) {
  const std::optional<std::string> text = tonalog::parseTextLine(line);
  check(tonalog::parseTextLine(" " + std::string(line)) == text,
        "a space before a text line changes nothing");
  if (!text) return;
  check(text->size() <= line.size(), "a text is no longer than its line");
  const std::size_t start = line.find_first_not_of(' ');
  const bool quoted = start != std::string_view::npos && line[start] == '"';
  check(quoted || text->find(',') == std::string::npos, "only a quoted text holds a comma");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), std::min(size, kLongestLine));
  checkNumberLine(line);
  checkTextLine(line);
  return 0;
}
