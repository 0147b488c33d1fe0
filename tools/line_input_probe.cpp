// A small program that exercises the prompted line input on a real console,
// for the end-to-end tests of the line editor: it asks for exactly the lines
// a test wants, on a plain screen, so those tests do not depend on the
// dialogue's pages and menus. Each argument asks for one line: "number" or
// "text". The value read is shown on the row below as "= " and the value (a
// number as its number item). Failures and breaks end the run as in the
// program itself.
#include <string>
#include <unistd.h>

#include "console/ConsoleSession.h"
#include "decoder/ScriptReceiver.h"
#include "flow/ProgramFlow.h"

int main(int argc, char** argv) {
  using namespace tonalog;
  ConsoleSession console(STDIN_FILENO, STDOUT_FILENO);
  SystemClock clock;
  ScriptReceiver idle({ScriptEntry{255, 1}});
  PosixFileSystem fileSystem;
  AppendFile files(fileSystem);
  ProgramFlow flow(RunContext{console.screen(), console.keyboard(), console.lines(), clock, idle, files,
                              console.redirected()});
  const int status = flow.runGuarded([&](ProgramState&) {
    ScreenWriter& screen = console.screen();
    screen.clearScreen();
    for (int i = 1; i < argc; ++i) {
      const std::string kind = argv[i];
      screen.printLine("Enter a " + kind);
      if (kind == "number") {
        const float value = console.lines().inputNumber();
        screen.printText("=");
        screen.printNumber(value);
        screen.endLine();
      } else {
        screen.printLine("= [" + console.lines().inputText() + "]");
      }
    }
    screen.printLine("done");
  });
  console.close();
  return status;
}
