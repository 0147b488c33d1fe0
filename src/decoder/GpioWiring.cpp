/*
 * Turns a comma-separated wiring description into a GpioWiring, and turns five line levels into
 * the status byte the parallel-port card would give. parseGpioWiring takes the chip from before
 * the first comma. It offers each later option to applyActiveLow and, if that declines it, to
 * applyLine, which records the offset and marks the signal as given. checkComplete then rejects
 * missing or shared lines. Every error goes through fail, which throws GpioError with a "gpio: "
 * prefix.
 */
#include "decoder/GpioWiring.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace tonalog {

namespace {

constexpr const char* kSignalNames[kGpioSignals] = {"q1", "q2", "q3", "q4", "std"};
constexpr const char* kExample = "gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23";

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The signal a line name stands for, in any letter case.
std::optional<std::size_t> signalNamed(std::string_view name) {
  const std::string lower = lowerCase(name);
  for (std::size_t s = 0; s < kGpioSignals; ++s) {
    if (lower == kSignalNames[s]) return s;
  }
  return std::nullopt;
}

// A line offset: a whole decimal number, nothing before or after it.
std::optional<unsigned> offsetOf(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars for unsigned accepts no sign, so "-1" and "+5" fail here, and "17x" fails because
  // the number must reach the end of the text.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

[[noreturn]] void fail(const std::string& message) { throw GpioError("gpio: " + message); }

// Applies `active-low` or `active-low=LINE`; false when `option` is neither.
bool applyActiveLow(std::string_view option, GpioWiring& wiring) {
  const std::string lower = lowerCase(option);
  if (lower == "active-low") {
    // A later active-low=LINE only sets one more flag, so nothing in the description can clear an
    // inversion once given.
    wiring.activeLow.fill(true);
    return true;
  }
  // rfind at position 0 is a prefix test on the lowercased text. The name is cut from the original
  // option, which is fine because signalNamed lowercases it anyway.
  if (lower.rfind("active-low=", 0) != 0) return false;
  const std::string_view name = option.substr(std::string_view("active-low=").size());
  const auto signal = signalNamed(name);
  if (!signal) fail(std::string(option) + " names no line (use q1, q2, q3, q4 or std)");
  wiring.activeLow[*signal] = true;
  return true;
}

// Applies `LINE=N`, keeping track of the lines given so far.
void applyLine(std::string_view option, GpioWiring& wiring, std::array<bool, kGpioSignals>& given) {
  const std::size_t equals = option.find('=');
  const auto signal = equals == std::string_view::npos ? std::nullopt : signalNamed(option.substr(0, equals));
  if (!signal) {
    fail("unknown option '" + std::string(option) +
         "' (use q1=N, q2=N, q3=N, q4=N, std=N, active-low or active-low=LINE)");
  }
  // Reading past equals is fine only because fail above never returns when there was no '='.
  const auto offset = offsetOf(option.substr(equals + 1));
  if (!offset) fail(std::string(option) + ": a line offset is a whole number, 0 or more");
  // A repeated line is rejected even with the same offset, e.g. q1=17,q1=17.
  if (given[*signal]) fail(std::string(kSignalNames[*signal]) + " is given twice");
  given[*signal] = true;
  wiring.offsets[*signal] = *offset;
}

// Every signal has a line, and no line serves two.
void checkComplete(const GpioWiring& wiring, const std::array<bool, kGpioSignals>& given) {
  std::string missing;
  for (std::size_t s = 0; s < kGpioSignals; ++s) {
    if (!given[s]) missing += std::string(missing.empty() ? "" : ", ") + kSignalNames[s];
  }
  if (!missing.empty()) {
    fail("no line given for " + missing + " (each of q1, q2, q3, q4 and std needs one, e.g. " + kExample +
         ")");
  }
  // Runs only after every signal is known to be given, since unset offsets stay 0 and would look
  // like a clash.
  for (std::size_t a = 0; a < kGpioSignals; ++a) {
    for (std::size_t b = a + 1; b < kGpioSignals; ++b) {
      if (wiring.offsets[a] == wiring.offsets[b]) {
        fail(std::string(kSignalNames[a]) + " and " + kSignalNames[b] + " are both line " +
             std::to_string(wiring.offsets[a]));
      }
    }
  }
}

}  // namespace

const char* gpioSignalName(std::size_t signal) { return kSignalNames[signal]; }

std::uint8_t gpioStatusByte(std::span<const int, kGpioSignals> levels,
                            const std::array<bool, kGpioSignals>& activeLow) {
  // A level counts as asserted when it is nonzero, flipped for a line marked active-low.
  const auto asserted = [&](std::size_t s) { return (levels[s] != 0) != activeLow[s]; };
  // Example: Q1 and Q3 asserted with StD asserted gives 0x07|0x08|0x20 = 0x2F. With StD not
  // asserted, bit 7 adds 0x80, giving 0xAF.
  unsigned byte = 0x07;
  for (std::size_t q = kQ1; q <= kQ4; ++q) {
    if (asserted(q)) byte |= 8U << q;
  }
  if (!asserted(kStD)) byte |= 0x80;
  return static_cast<std::uint8_t>(byte);
}

GpioWiring parseGpioWiring(const std::string& text) {
  GpioWiring wiring;
  const std::string_view all = text;
  std::size_t comma = all.find(',');
  // With no comma the whole text is the chip, and the loop never runs, so checkComplete reports
  // all five lines missing.
  wiring.chip = std::string(all.substr(0, comma));
  if (wiring.chip.empty()) fail(std::string("needs a chip before the lines, e.g. ") + kExample);
  std::array<bool, kGpioSignals> given{};
  while (comma != std::string_view::npos) {
    const std::size_t start = comma + 1;
    comma = all.find(',', start);
    const std::string_view option =
        all.substr(start, comma == std::string_view::npos ? comma : comma - start);
    // A trailing comma leaves start at the end of the text, which gives an empty option here.
    if (option.empty()) fail("an empty option (two commas in a row, or one at the end)");
    if (!applyActiveLow(option, wiring)) applyLine(option, wiring, given);
  }
  checkComplete(wiring, given);
  return wiring;
}

}  // namespace tonalog
