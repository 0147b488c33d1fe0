// The labels of an unattended run's lines once their receivers are open and
// their channels known, and the logs that `{line}` names for them.
#include "app/LineLabels.h"

#include <gtest/gtest.h>

namespace tonalog {
namespace {

using LineLabels::ReceiverLines;

// The labels, receiver by receiver as "a b | c", or "error: MESSAGE".
std::string labelled(const std::vector<ReceiverLines>& receivers) {
  try {
    std::string text;
    for (const std::vector<std::string>& labels : LineLabels::labels(receivers)) {
      if (!text.empty()) text += " | ";
      for (std::size_t i = 0; i < labels.size(); ++i) text += (i == 0 ? "" : " ") + labels[i];
    }
    return text;
  } catch (const LineLabels::LabelError& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(LineLabels, EachReceiverItsLinesLabels) {
  struct Case {
    std::vector<ReceiverLines> receivers;
    std::string labels;
  };
  const std::string name30(30, 'n');
  const Case cases[] = {
      // One receiver keeps the label it had before there were several lines.
      {{{std::nullopt, false, 1, "1"}}, "1"},
      {{{std::nullopt, false, 1, "3"}}, "3"},  // channel=3
      {{{"front", false, 1, "1"}}, "front"},
      {{{std::nullopt, true, 3, "1"}}, "1 2 3"},
      {{{"radio", true, 2, "1"}}, "radio-1 radio-2"},
      // Several: each by its place on the command line, unless named.
      {{{std::nullopt, false, 1, "1"}, {std::nullopt, false, 1, "2"}}, "1 | 2"},
      {{{std::nullopt, true, 2, "1"}, {std::nullopt, false, 1, "1"}}, "1-1 1-2 | 2"},
      {{{"door", false, 1, "1"}, {std::nullopt, true, 2, "1"}}, "door | 2-1 2-2"},
      {{{std::nullopt, false, 1, "2"}, {std::nullopt, false, 1, "1"}},
       "1 | 2"},  // channel=2 is no label here
      // Two lines with one label, however they came by it.
      {{{"a", true, 2, "1"}, {"a-2", false, 1, "1"}},
       "error: two lines are labelled 'a-2': name each receiver's line with ,line=NAME"},
      {{{std::nullopt, false, 1, "1"}, {"1", false, 1, "1"}},
       "error: two lines are labelled '1': name each receiver's line with ,line=NAME"},
      // A name that fits alone may not fit with its channel's number.
      {{{name30, true, 10, "1"}},
       "error: line '" + name30 + "-10': a line's label has at most 32 characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(labelled(c.receivers), c.labels) << c.labels;
}

TEST(LineLabels, TheLogOfEachLine) {
  EXPECT_EQ(LineLabels::logName("calls-{line}.dat", "front"), "calls-front.dat");
  EXPECT_EQ(LineLabels::logName("{line}/{line}.dat", "2"), "2/2.dat");
  EXPECT_EQ(LineLabels::logName("calls.dat", "2"), "calls.dat");
  EXPECT_NO_THROW(LineLabels::checkLogFor(true, std::string("c-{line}.dat")));
  EXPECT_NO_THROW(LineLabels::checkLogFor(false, std::nullopt));
  EXPECT_NO_THROW(LineLabels::checkLogFor(false, std::string("calls.dat")));
  EXPECT_THROW(LineLabels::checkLogFor(true, std::nullopt), LineLabels::LabelError);
  EXPECT_THROW(LineLabels::checkLogFor(true, std::string("calls.dat")), LineLabels::LabelError);
}

}  // namespace
}  // namespace tonalog
