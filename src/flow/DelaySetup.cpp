#include "flow/DelaySetup.h"

#include <string>
#include <vector>

#include "base/ClockText.h"
#include "flow/ScreenText.h"

namespace tonalog::DelaySetup {

namespace {

const std::string kRule(70, '_');

// The four sample calls; they differ only in their area codes.
const std::vector<std::string> kSampleNumbers = {"1-212-555-0147", "1-305-555-0147", "1-415-555-0147",
                                                 "1-617-555-0147"};

// "   NUMBER", then "  TIME" from column 30 and "   DATE" from column 50.
void writeColumnHeading(ScreenWriter& screen) {
  screen.printText("   NUMBER");
  screen.tabTo(30);
  screen.printText("  TIME");
  screen.tabTo(50);
  screen.printLine("   DATE");
}

// A number with the time under TIME and the date under DATE, as decoding writes a call.
void writeSampleCall(ScreenWriter& screen, Clock& clock, const std::string& number) {
  screen.printText(number);
  screen.tabTo(30);
  screen.printText(ClockText::timeText(clock));
  screen.tabTo(50);
  screen.printLine(ClockText::dateText(clock));
}

void sampleScreen(ScreenWriter& screen, Clock& clock) {
  screen.clearScreen();
  writeLines(screen, {
                         {"You are about to enter the decoder screen.  Since you may not have the"},
                         {"decoder connected you will see a blank screen with a heading.  If a "},
                         {"card is connected and a DTMF tone is detected, the output will appear"},
                         {"on the screen as shown:"},
                         {""},
                         at(15, "Quillmarsh's Tonalog Version 1.1 FEB/96"),
                         {kRule},
                         {""},
                     });
  writeColumnHeading(screen);
  screen.printLine("");
  for (const std::string& number : kSampleNumbers) writeSampleCall(screen, clock, number);
  writeLines(screen, {{""}, {""}, open("Press any key to continue")});
}

float delayEntry(ScreenWriter& screen, LineInput& lines) {
  writeLines(screen, {
                         {"The program waits a small amount of time before it tags the sequence."},
                         {"and saves the data. The amount of time is based on your system, if you"},
                         {"are running a 386/16 MHz, you might want to use a small number, if you"},
                         {"have a fast machine, then consider a large number."},
                         {""},
                         {"As a rule of thumb, I am using a 486/50MHz and I enter a value"},
                         {"of 10,000 for a delay of about a second."},
                         {""},
                         {"Enter a time delay"},
                     });
  return lines.inputNumber();
}

void decoderHeading(ScreenWriter& screen) {
  screen.clearScreen();
  writeLines(screen, {at(15, "Quillmarsh's Tonalog Version 1.1 2/96"), {kRule}, {""}});
  writeColumnHeading(screen);
  screen.printLine("");
}

}  // namespace

float run(ScreenWriter& screen, KeyboardInput& keyboard, LineInput& lines, Clock& clock) {
  sampleScreen(screen, clock);
  keyboard.waitAnyKey();
  screen.clearScreen();
  const float tagDelay = delayEntry(screen, lines);
  decoderHeading(screen);
  return tagDelay;
}

}  // namespace tonalog::DelaySetup
