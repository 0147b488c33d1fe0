/*
 * Each key is echoed first, then, unless the 100 slots are full, counted in float and stored; the
 * row's rule set decides the dashes.
 */
#include "calls/DigitCollector.h"

#include <string_view>

namespace tonalog::DigitCollector {

void addKey(const KeyRow& row, CallState& call, ScreenWriter& screen) {
  screen.printText(std::string_view(&row.shownChar, 1));
  if (call.digitCount == static_cast<float>(kMaxDigitsPerCall)) {
    call.sequenceOpen = 1;
    return;  // the slots are full: shown, not kept
  }
  call.digitCount = call.digitCount + 1;
  if (row.rules == RuleSet::LeadingOne && call.digitCount == 1) {
    call.longDistance = 1;
    screen.printText("-");
  }
  call.digitSlots[static_cast<std::size_t>(call.digitCount)] = std::string(1, row.storedChar);
  if (row.rules != RuleSet::Plain) {
    // E.g. with a leading 1, dashes after keys 1, 4 and 7 show 1-555-123-4567; without, one after
    // key 3 shows 555-1234.
    if (call.digitCount == 3 && call.longDistance != 1) screen.printText("-");
    if (call.digitCount == 4 && call.longDistance == 1) screen.printText("-");
    if (call.digitCount == 7 && call.longDistance == 1) screen.printText("-");
  }
  call.sequenceOpen = 1;
}

}  // namespace tonalog::DigitCollector
