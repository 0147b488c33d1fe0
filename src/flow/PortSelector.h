// Asks which parallel port the receiver card is wired to and gives
// `statusAddress`, the address of that port's status register: one of three
// listed ports from a menu, or a base address typed in decimal, echoed in
// hexadecimal and confirmed.
//
// Two kinds of answer could never be read as a port, and both are asked for
// again rather than let through: a menu choice from 1 to 4 that is not a
// whole number (2.5) draws the menu again, like any number outside 1 to 4;
// and a base whose status address (base + 1) names no port (rounded, outside
// -32768 to 65535) draws the custom entry again before its echo, which also
// keeps every echo within the 32-bit range it needs.
#pragma once

#include <array>
#include <optional>

#include "console/LineInput.h"
#include "console/ScreenWriter.h"

namespace tonalog::PortSelector {

// The status addresses of the menu's choices 1, 2 and 3: the status
// registers of the ports at 0x3BC, 0x378 and 0x278 (the menu lists the last
// as &H279, the address of its status register).
inline constexpr std::array<float, 3> kMenuStatusAddresses = {957, 889, 633};

// The status address of menu choice `choice`; nothing unless it is 1, 2 or 3.
std::optional<float> menuStatusAddress(float choice);

// Runs the menu and, for choice 4, the custom entry, until a port is chosen;
// returns the status address of that port.
float run(ScreenWriter& screen, LineInput& lines);

}  // namespace tonalog::PortSelector
