// What a typed line may hold.
//
// A number line holds, in this order: spaces; one number; directly behind it
// perhaps one type character (! # % &); spaces. The number is either an
// integer in base 16 or 8 after "&" ("&H378", "&O17", "&17") or a decimal
// number: a sign, digits with at most one point, and an exponent after E or D.
// A number without digits reads as 0 ("", "-", ".", and with an exponent "E5"
// or "-e" too), and an exponent letter without digits behind it counts as
// exponent 0.
// Spaces inside a decimal number are skipped when what follows them continues
// the number, so "- 1 000 e 3" is one number, while in "5 %" the number ends
// at 5 and the "%" is stray. A decimal number is rounded to a double from at
// most 18 significant digits, then to the float the program keeps.
//
// The checks come in this order: a type character that does not fit the
// number ("Type mismatch"), then anything else left on the line ("Redo from
// start"), and only then a number too large for a float ("Overflow"). So
// "1E39,5" is typed again without "Overflow", while "1E39%" is a type
// mismatch.
//
// A text line holds spaces and then either a quoted text, behind which only
// spaces may stand, or a bare text without commas, whose trailing spaces are
// dropped.
//
// Anything else on a line (a second value after a comma, stray letters) makes
// the line fail, and the user types it again. Only the space character counts
// as a space; a tab is a stray character like any other.
#include "console/LineParser.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

namespace tonalog {

namespace {

// Significant digits kept of a decimal number; later digits only scale it.
constexpr std::size_t kKeptDigits = 18;
// Exponent digits are added up to this size; larger exponents all act alike.
constexpr std::int64_t kExponentCap = 1'000'000'000'000;
// Powers of ten beyond which a decimal number is surely too large for a
// double, or surely rounds to zero as a float.
constexpr std::int64_t kDecimalPowerRange = 400;
// The smallest magnitude that rounds to infinity as a float: the largest
// float plus half its last step.
constexpr double kFloatOverflowAt = 0x1.ffffffp127;

// A number as read, before its type character: its value (infinite when it
// is too large for a double), whether it was written as an integer (no point,
// no exponent, or in base 16 or 8), whether it is too large for a float (or,
// in base 16 or 8, for 32 bits), and the position just behind its last
// character.
struct ReadNumber {
  double value;
  bool integral;
  bool tooLarge;
  std::size_t end;
};

// The digits of a decimal number as read: up to 18 significant digits and the
// power of ten they are scaled by.
struct Mantissa {
  std::string digits;
  std::int64_t power = 0;
  bool hasPoint = false;
};

// Whether c is a decimal digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Whether c is the decimal point.
bool isPoint(char c) { return c == '.'; }
// Whether c is a sign.
bool isSign(char c) { return c == '+' || c == '-'; }
// Whether c starts the exponent of a decimal number.
bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }
// Whether c is a type character.
bool isTypeCharacter(char c) { return c == '!' || c == '#' || c == '%' || c == '&'; }

// The first position at or after pos that holds no space.
std::size_t skipSpaces(std::string_view line, std::size_t pos) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  return pos;
}

// Whether the line holds nothing but spaces from pos on.
bool onlySpacesFrom(std::string_view line, std::size_t pos) { return skipSpaces(line, pos) == line.size(); }

// Moves pos behind the next character of a decimal number when that
// character, after any spaces, passes the test; the spaces are left alone
// otherwise.
template <typename Test>
bool takeNext(std::string_view line, std::size_t& pos, Test test) {
  const std::size_t next = skipSpaces(line, pos);
  if (next >= line.size() || !test(line[next])) return false;
  pos = next + 1;
  return true;
}

// Adds one digit, read before or behind the point, to the mantissa.
void addDigit(Mantissa& mantissa, char digit) {
  if (mantissa.digits.empty() && digit == '0') {
    // A leading zero is not significant; behind the point it moves the point.
    if (mantissa.hasPoint) --mantissa.power;
  } else if (mantissa.digits.size() < kKeptDigits) {
    mantissa.digits.push_back(digit);
    if (mantissa.hasPoint) --mantissa.power;
  } else if (!mantissa.hasPoint) {
    ++mantissa.power;
  }
}

// Reads the exponent behind E or D: a sign and digits; no digits give 0.
std::int64_t readExponent(std::string_view line, std::size_t& pos) {
  bool negative = false;
  if (takeNext(line, pos, isSign)) negative = line[pos - 1] == '-';
  std::int64_t exponent = 0;
  while (takeNext(line, pos, isDigit)) {
    if (exponent < kExponentCap) exponent = exponent * 10 + (line[pos - 1] - '0');
  }
  return negative ? -exponent : exponent;
}

// The double nearest to digits times ten to the power; nullopt when it is too
// large for a double.
std::optional<double> decimalValue(const std::string& digits, std::int64_t power) {
  if (digits.empty()) return 0.0;
  const std::int64_t leadingPower = power + static_cast<std::int64_t>(digits.size()) - 1;
  if (leadingPower > kDecimalPowerRange) return std::nullopt;
  if (leadingPower < -kDecimalPowerRange) return 0.0;
  const std::string text = digits + "e" + std::to_string(power);
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (leadingPower > 0) return std::nullopt;
    return 0.0;
  }
  return value;
}

// Reads a decimal number starting at pos: sign, digits with one point, exponent.
ReadNumber readDecimalNumber(std::string_view line, std::size_t pos) {
  bool negative = false;
  if (pos < line.size() && isSign(line[pos])) {
    negative = line[pos] == '-';
    ++pos;
  }
  Mantissa mantissa;
  for (;;) {
    if (takeNext(line, pos, isDigit)) {
      addDigit(mantissa, line[pos - 1]);
    } else if (!mantissa.hasPoint && takeNext(line, pos, isPoint)) {
      mantissa.hasPoint = true;
    } else {
      break;
    }
  }
  // An exponent letter continues the number even without digits before it:
  // "E5" is 0 times ten to the fifth.
  bool hasExponent = false;
  std::int64_t exponent = 0;
  if (takeNext(line, pos, isExponentLetter)) {
    hasExponent = true;
    exponent = readExponent(line, pos);
  }
  const double magnitude = decimalValue(mantissa.digits, mantissa.power + exponent)
                               .value_or(std::numeric_limits<double>::infinity());
  return {negative ? -magnitude : magnitude, !mantissa.hasPoint && !hasExponent,
          magnitude >= kFloatOverflowAt, pos};
}

// The value of c as a digit of the base (16 or 8), or -1 when it is none.
int digitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// A value of up to 16 bits as a 16-bit two's complement integer, a larger one
// as a 32-bit one.
std::int32_t asSigned(std::uint64_t bits) {
  if (bits <= 0xFFFF) return static_cast<std::int16_t>(bits);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// Reads an integer in base 16 ("&H") or 8 ("&O" or "&") starting at pos, which
// holds the "&"; the digits end at the first character that is no digit. One
// of more than 32 bits is too large, like a decimal number too large for a
// float.
ReadNumber readRadixNumber(std::string_view line, std::size_t pos) {
  ++pos;
  int base = 8;
  if (pos < line.size() && (line[pos] == 'H' || line[pos] == 'h')) {
    base = 16;
    ++pos;
  } else if (pos < line.size() && (line[pos] == 'O' || line[pos] == 'o')) {
    ++pos;
  }
  std::uint64_t bits = 0;
  bool tooLarge = false;
  for (; pos < line.size(); ++pos) {
    const int digit = digitValue(line[pos], base);
    if (digit < 0) break;
    bits = bits * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (bits > 0xFFFF'FFFF) {
      tooLarge = true;
      bits = 0xFFFF'FFFF;  // kept small enough to go on reading digits
    }
  }
  const double value =
      tooLarge ? std::numeric_limits<double>::infinity() : static_cast<double>(asSigned(bits));
  return {value, true, tooLarge, pos};
}

// Whether the number may carry the type character: "%" needs an integer of 16
// bits, "&" one of 32 bits; "!" and "#" fit every number.
bool typeCharacterFits(char type, const ReadNumber& number) {
  if (type == '%') return number.integral && number.value >= -32768.0 && number.value <= 32767.0;
  if (type == '&') return number.integral && number.value >= -2147483648.0 && number.value <= 2147483647.0;
  return true;
}

// The text behind an opening quote at pos: up to the closing quote, behind
// which only spaces may stand, or to the end of the line.
std::optional<std::string> quotedText(std::string_view line, std::size_t pos) {
  const std::size_t close = line.find('"', pos);
  if (close == std::string_view::npos) return std::string(line.substr(pos));
  if (!onlySpacesFrom(line, close + 1)) return std::nullopt;
  return std::string(line.substr(pos, close - pos));
}

// A text without quotes: the rest of the line without its trailing spaces; a
// comma in it fails the line.
std::optional<std::string> bareText(std::string_view rest) {
  if (rest.find(',') != std::string_view::npos) return std::nullopt;
  const std::size_t last = rest.find_last_not_of(' ');
  return std::string(rest.substr(0, last == std::string_view::npos ? 0 : last + 1));
}

}  // namespace

NumberLine parseNumberLine(std::string_view line) {
  const std::size_t start = skipSpaces(line, 0);
  const ReadNumber number = start < line.size() && line[start] == '&' ? readRadixNumber(line, start)
                                                                      : readDecimalNumber(line, start);
  std::size_t pos = number.end;
  if (pos < line.size() && isTypeCharacter(line[pos])) {
    if (!typeCharacterFits(line[pos], number)) return {LineParseOutcome::TypeMismatch, 0.0f};
    ++pos;
  }
  if (!onlySpacesFrom(line, pos)) return {LineParseOutcome::RedoFromStart, 0.0f};
  if (number.tooLarge) return {LineParseOutcome::Overflow, 0.0f};
  return {LineParseOutcome::Value, static_cast<float>(number.value)};
}

std::optional<std::string> parseTextLine(std::string_view line) {
  const std::size_t start = skipSpaces(line, 0);
  if (start < line.size() && line[start] == '"') return quotedText(line, start + 1);
  return bareText(line.substr(start));
}

}  // namespace tonalog
