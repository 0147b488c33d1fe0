#include "decoder/KeyTable.h"

#include <stdexcept>
#include <string>

namespace tonalog::KeyTable {

namespace {

// The receiver's standard output codes: 1-9 are themselves, 0 is 10, * is 11,
// # is 12, A-C are 13-15 and D is 0.
constexpr std::array<KeyRow, 16> kRows{{
    {80, 10, '0', '0', RuleSet::Digit},
    {8, 1, '1', '1', RuleSet::LeadingOne},
    {16, 2, '2', '2', RuleSet::Digit},
    {24, 3, '3', '3', RuleSet::Digit},
    {32, 4, '4', '4', RuleSet::Digit},
    {40, 5, '5', '5', RuleSet::Digit},
    {48, 6, '6', '6', RuleSet::Digit},
    {56, 7, '7', '7', RuleSet::Digit},
    {64, 8, '8', '8', RuleSet::Digit},
    {72, 9, '9', '9', RuleSet::Digit},
    {104, 13, 'A', 'A', RuleSet::Plain},
    {112, 14, 'B', 'B', RuleSet::Plain},
    {120, 15, 'C', 'c', RuleSet::Plain},
    {0, 0, 'D', 'D', RuleSet::Plain},
    {88, 11, '*', '*', RuleSet::Plain},
    {96, 12, '#', '#', RuleSet::Plain},
}};

}  // namespace

const std::array<KeyRow, 16>& rows() { return kRows; }

const KeyRow& lookUp(float statusByte) {
  for (const KeyRow& row : kRows) {
    if (static_cast<float>(row.statusValue) == statusByte) return row;
  }
  // Every byte with bit 7 clear and bits 0-2 masked has a row; anything else
  // reaching here is a fault in the caller.
  throw std::invalid_argument("no key for status byte " + std::to_string(statusByte));
}

}  // namespace tonalog::KeyTable
