#include "flow/PortSelector.h"

#include <vector>

#include "console/ClockText.h"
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
void customEntry(ProgramState& state, ScreenWriter& screen, KeyboardInput& keyboard) {
  for (;;) {
    screen.clearScreen();
    writeLines(screen, kCustomEntry);
    state.enteredBase = keyboard.inputNumber();
    if (!StatusPoller::portNumber(state.enteredBase + 1)) continue;  // no port to read there
    screen.printLine("");
    screen.printLine("The Port Value in HEX is " + ClockText::hexText(*ClockText::roundToInt32(state.enteredBase)));
    screen.printLine("");
    screen.printLine("Is this Correct? [Y/N]");
    state.answerText = keyboard.inputText();
    if (state.answerText == "N" || state.answerText == "n") continue;
    state.statusAddress = state.enteredBase + 1;
    return;
  }
}

}  // namespace

void run(ProgramState& state, ScreenWriter& screen, KeyboardInput& keyboard) {
  do {
    screen.clearScreen();
    writeLines(screen, kMenu);
    state.menuChoice = keyboard.inputNumber();
  } while (!isOffered(state.menuChoice));
  if (state.menuChoice == 1) state.statusAddress = 957;
  if (state.menuChoice == 2) state.statusAddress = 889;
  if (state.menuChoice == 3) state.statusAddress = 633;
  if (state.menuChoice == 4) customEntry(state, screen, keyboard);
}

}  // namespace tonalog::PortSelector
