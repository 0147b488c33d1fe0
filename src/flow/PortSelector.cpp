/*
 * Runs the parallel port dialogue and turns its answers into a status address. `run` redraws the
 * menu until the typed number is 1, 2, 3 or 4. `menuStatusAddress` maps choices 1 to 3 onto
 * `kMenuStatusAddresses`. Choice 4 falls through to `customEntry`, which loops until the user
 * keeps a base that has a port number.
 */
#include "flow/PortSelector.h"

#include <vector>

#include "base/NumberText.h"
#include "decoder/StatusPoller.h"
#include "flow/ScreenText.h"

namespace tonalog::PortSelector {

namespace {

const std::vector<ScreenLine> kMenu = {
    {"Please select your Parallel port address (LPT) - if you don't know"},
    {"your port address, you can run Microsoft MSD if you have MSDOS 6.0"},
    {"or higher. Most computer's print this Address on the screen at boot "},
    {" up."},
    {""},
    at(25, "Press [1] for Port Address &H3BC"),
    at(25, "Press [2] for Port Address &H378"),
    at(25, "Press [3] for Port Address &H279"),
    at(25, "press [4] to enter if NOT listed"),
};

const std::vector<ScreenLine> kCustomEntry = {
    {"You will have to enter the port address in a Decimal value."},
    {""},
    {"The program will echo it back in HEX."},
    {""},
    {"For example, my printer port address is H378, the decimal value"},
    {"is 888, if I enter 888, the HEX value of 378 is displayed"},
    {""},
    {"Enter the port address in Decimal"},
};

// Whether a menu choice is one of the four the menu offers.
bool isOffered(float choice) { return choice == 1 || choice == 2 || choice == 3 || choice == 4; }

// The custom entry: a base in decimal, its echo in hex, and the confirmation.
// Returns the status address of the confirmed base.
float customEntry(ScreenWriter& screen, LineInput& lines) {
  for (;;) {
    screen.clearScreen();
    writeLines(screen, kCustomEntry);
    const float enteredBase = lines.inputNumber();
    // A base whose status address has no port number redraws the entry before any echo. The echo's
    // rounding below depends on this check having passed.
    if (!StatusPoller::portNumber(enteredBase + 1)) continue;  // no port to read there
    screen.printLine("");
    screen.printLine("The Port Value in HEX is " +
                     NumberText::hexText(*NumberText::roundToInt32(enteredBase)));
    screen.printLine("");
    screen.printLine("Is this Correct? [Y/N]");
    const std::string answerText = lines.inputText();
    // Only "N" or "n" asks again. Any other text, "y" or an empty line included, keeps the base.
    if (answerText == "N" || answerText == "n") continue;
    // The status register is one above the base: 888 typed gives 889.
    return enteredBase + 1;
  }
}

}  // namespace

// Choice 2 matches i = 1 and gives 889. A choice of 4, or any number outside 1 to 3 such as 2.5,
// matches no entry and gives nothing.
std::optional<float> menuStatusAddress(float choice) {
  for (std::size_t i = 0; i < kMenuStatusAddresses.size(); ++i) {
    if (choice == static_cast<float>(i + 1)) return kMenuStatusAddresses[i];
  }
  return std::nullopt;
}

float run(ScreenWriter& screen, LineInput& lines) {
  float menuChoice = 0;
  do {
    screen.clearScreen();
    writeLines(screen, kMenu);
    menuChoice = lines.inputNumber();
  } while (!isOffered(menuChoice));
  // Only choice 4 gets here with no address, so only 4 reaches the custom entry.
  if (const std::optional<float> address = menuStatusAddress(menuChoice)) return *address;
  return customEntry(screen, lines);
}

}  // namespace tonalog::PortSelector
