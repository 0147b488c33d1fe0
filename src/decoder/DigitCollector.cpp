/*
 * Takes one key: shows it on screen, stores it in the next digit slot from index 1, and prints
 * dashes that group the number shown.
 */
#include "decoder/DigitCollector.h"

#include <string_view>

namespace tonalog::DigitCollector {

void addKey(const KeyRow& row, std::array<std::string, kDigitSlotCount>& digitSlots, float& digitCount,
            float& longDistance, float& sequenceOpen, ScreenWriter& screen) {
  screen.printText(std::string_view(&row.shownChar, 1));
  // With every slot used, the key is still shown but not stored.
  if (digitCount == static_cast<float>(kMaxDigitsPerCall)) {
    sequenceOpen = 1;
    return;  // the slots are full: shown, not kept
  }
  digitCount = digitCount + 1;
  if (row.rules == RuleSet::LeadingOne && digitCount == 1) {
    longDistance = 1;
    screen.printText("-");
  }
  digitSlots[static_cast<std::size_t>(digitCount)] = std::string(1, row.storedChar);
  // With LeadingOne rules, a first key marks the call long distance and dashes follow keys 1, 4
  // and 7, as in 1-555-123-4567; otherwise one dash follows key 3. Plain rules print no dashes.
  if (row.rules != RuleSet::Plain) {
    if (digitCount == 3 && longDistance != 1) screen.printText("-");
    if (digitCount == 4 && longDistance == 1) screen.printText("-");
    if (digitCount == 7 && longDistance == 1) screen.printText("-");
  }
  sequenceOpen = 1;
}

}  // namespace tonalog::DigitCollector
