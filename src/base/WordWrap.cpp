/*
 * Greedy wrap: each word joins the current line with one space when it fits, or else starts a new
 * line.
 */
#include "base/WordWrap.h"

#include <unistd.h>

#include <algorithm>

namespace tonalog {

std::string wordWrapped(const std::string& text, std::size_t width) {
  std::string wrapped;
  std::size_t lineLength = 0;
  for (std::size_t start = 0; start < text.size();) {
    // find gives npos after the last word; clamping to the size makes `start` pass the end and
    // stop the loop.
    const std::size_t end = std::min(text.find(' ', start), text.size());
    const std::size_t length = end - start;
    // An empty piece between two adjacent spaces adds nothing.
    if (length > 0) {
      if (lineLength > 0) {
        const bool fits = lineLength + 1 + length <= width;
        wrapped += fits ? ' ' : '\n';
        lineLength = fits ? lineLength + 1 : 0;
      }
      wrapped.append(text, start, length);
      lineLength += length;
    }
    start = end + 1;
  }
  return wrapped;
}

std::string wrappedForTerminal(const std::string& text, int fd, std::size_t width) {
  return ::isatty(fd) == 1 ? wordWrapped(text, width) : text;
}

}  // namespace tonalog
