// Text from outside (a file's or a device's name, a word of the command
// line, a line of a script) as a message on standard error shows it: every
// byte outside printable ASCII, and the backslash, as \xNN. A name that
// holds an escape sequence or a bell then reaches the terminal as plain
// text, and a message is always one line of printable characters.
#pragma once

#include <string>
#include <string_view>

namespace tonalog::MessageText {

// The text with every byte below 32 or above 126, and the backslash, as \xNN.
std::string escaped(std::string_view text);

}  // namespace tonalog::MessageText
