// A paragraph for a terminal: broken into lines between words, so that the
// terminal's own wrap at its right edge never cuts a word in two.
#pragma once

#include <cstddef>
#include <string>

namespace tonalog {

// `text` (one paragraph, words between spaces) in lines of at most `width`
// columns, joined by line feeds; a word longer than `width` stands alone on
// its line. Runs of spaces count as one.
std::string wordWrapped(const std::string& text, std::size_t width);
// `text` for descriptor `fd`: word-wrapped within `width` columns where `fd`
// is a terminal, and as it is elsewhere (a journal, a file, a pipe), where
// the reader breaks lines as it likes.
std::string wrappedForTerminal(const std::string& text, int fd, std::size_t width);

}  // namespace tonalog
