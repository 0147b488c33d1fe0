// A paragraph broken between words for a terminal of a given width.
#include "base/WordWrap.h"

#include <gtest/gtest.h>

namespace tonalog {
namespace {

TEST(WordWrap, BreaksBetweenWordsWithinTheWidth) {
  struct Case {
    const char* text;
    std::size_t width;
    const char* wrapped;
  };
  const Case cases[] = {
      {"", 10, ""},
      {"short words", 11, "short words"},   // exactly the width
      {"short words", 10, "short\nwords"},  // one column too few
      {"a b c d e f", 3, "a b\nc d\ne f"},
      {"two  spaces   count once", 80, "two spaces count once"},
      {"unbreakable-word here", 5, "unbreakable-word\nhere"},  // too long for a line: alone
      {" leading and trailing ", 80, "leading and trailing"},
  };
  for (const Case& c : cases) EXPECT_EQ(wordWrapped(c.text, c.width), c.wrapped) << c.text;
}

}  // namespace
}  // namespace tonalog
