// The labels of the lines an unattended run hears, and the logs they name.
//
// A label names a line in every call (the `line` field of csv and jsonl),
// in the MQTT topic and in the journal, and stands for `{line}` in the name
// of the log, so it is kept to a safe set: letters, digits, '-', '_' and
// '.', not starting with '.', at most kLongest characters.
//
// A receiver's description may end its options with `,line=NAME`, which
// names its line; it is taken off before the receiver's own options are
// read. The labels, receiver by receiver:
//   - one receiver as today: "1", or N for an audio receiver's channel=N;
//   - a receiver named NAME: NAME, and with `lines` NAME-1, NAME-2, ...;
//   - with `lines` and no name: 1, 2, ... for the only receiver, else
//     K-1, K-2, ... for the K-th receiver on the command line;
//   - the K-th of several receivers without a name: K.
// Two lines with one label are refused, as are several lines with one log:
// a log's name then needs `{line}`, DTMF.DAT's records having no room for a
// line of their own.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonalog::LineLabels {

inline constexpr std::size_t kLongest = 32;
inline constexpr const char* kPlaceholder = "{line}";

// A label or a set of labels that cannot be used; the message says why, in one line.
class LabelError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Takes `,line=NAME` off the options of a receiver's description
// (`audio:x.wav,line=front,nodialtone`); the name, if one was given.
// Throws LabelError for a name that cannot be a label or a second line=.
std::optional<std::string> takeName(std::string& description);

// Why `label` cannot name a line; empty when it can.
std::string problem(const std::string& label);

// A receiver as its lines are labelled.
struct ReceiverLines {
  std::optional<std::string> name;  // from line=
  bool lines = false;               // the option `lines`: a line for each channel
  std::size_t count = 1;            // its lines
  std::string single;               // the label a lone receiver of one line has today
};

// The labels of every receiver's lines, in order; throws LabelError for a
// label that is too long or a label given to two lines.
std::vector<std::vector<std::string>> labels(const std::vector<ReceiverLines>& receivers);

// Refuses a log for several lines without `{line}` in its name (no name: DTMF.DAT); throws LabelError.
void checkLogFor(bool severalLines, const std::optional<std::string>& logName);

// The log's name for the line `label`: every `{line}` in `pattern` replaced by it.
std::string logName(const std::string& pattern, const std::string& label);

}  // namespace tonalog::LineLabels
