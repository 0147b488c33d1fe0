/*
 * Validates and assigns the labels of an unattended run's lines, and derives one log name per
 * line. takeName strips a receiver's `,line=NAME` before its other options are read. labels builds
 * every receiver's labels from those names, checks each through problem, and refuses repeats
 * across all receivers. checkLogFor and logName turn one log pattern into one file per label.
 */
#include "app/LineLabels.h"

#include <algorithm>
#include <set>

#include "base/MessageText.h"

namespace tonalog::LineLabels {

namespace {

constexpr std::string_view kOption = ",line=";

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

std::string quoted(const std::string& label) { return "'" + MessageText::escaped(label) + "'"; }

// The label as `problem` finds it, or a LabelError naming the option.
void check(const std::string& label, const std::string& where) {
  if (const std::string why = problem(label); !why.empty())
    throw LabelError(where + quoted(label) + ": " + why);
}

}  // namespace

std::optional<std::string> takeName(std::string& description) {
  // The last `,line=` is taken and the name runs to the next comma; the erase keeps that comma, so
  // `audio:x.wav,line=front,nodialtone` gives `front` and leaves `audio:x.wav,nodialtone`.
  const std::size_t at = description.rfind(kOption);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t end = description.find(',', at + 1);
  std::string name =
      description.substr(at + kOption.size(), end == std::string::npos ? end : end - at - kOption.size());
  description.erase(at, end == std::string::npos ? std::string::npos : end - at);
  if (description.find(kOption) != std::string::npos)
    throw LabelError("option line= is given twice in one receiver: a receiver's lines have one name");
  check(name, "option line=");
  return name;
}

std::string problem(const std::string& label) {
  // Emptiness is tested first, so front() below is never read on an empty label.
  if (label.empty()) return "a line's label cannot be empty";
  if (label.size() > kLongest)
    return "a line's label has at most " + std::to_string(kLongest) + " characters";
  if (label.front() == '.') return "a line's label cannot start with '.'";
  if (!std::all_of(label.begin(), label.end(), allowed))
    return "a line's label has only letters, digits, '-', '_' and '.' (it names files and MQTT topics)";
  return {};
}

std::vector<std::vector<std::string>> labels(const std::vector<ReceiverLines>& receivers) {
  std::vector<std::vector<std::string>> all;
  std::set<std::string> seen;
  for (std::size_t k = 0; k < receivers.size(); ++k) {
    const ReceiverLines& receiver = receivers[k];
    const bool alone = receivers.size() == 1;
    // A lone receiver without a name gets an empty base; otherwise unnamed receivers use their
    // 1-based position, so the second of two with `lines` and two channels gives 2-1 and 2-2.
    std::string base = receiver.name.value_or(alone ? "" : std::to_string(k + 1));
    std::vector<std::string>& labelled = all.emplace_back();
    if (!receiver.lines) {
      labelled.push_back(base.empty() ? receiver.single : base);
    } else {
      for (std::size_t l = 1; l <= receiver.count; ++l)
        labelled.push_back(base.empty() ? std::to_string(l) : base + "-" + std::to_string(l));
    }
    for (const std::string& label : labelled) {
      check(label, "line ");
      // The set spans all receivers, so a name that clashes with another receiver's number is
      // refused: line=2 on the first receiver beside an unnamed second is one example.
      if (!seen.insert(label).second)
        throw LabelError("two lines are labelled " + quoted(label) +
                         ": name each receiver's line with ,line=NAME");
    }
  }
  return all;
}

void checkLogFor(bool severalLines, const std::optional<std::string>& logName) {
  // A single line may use any log name, or none; several lines pass only with `{line}` in the
  // given name.
  if (!severalLines || (logName && logName->find(kPlaceholder) != std::string::npos)) return;
  throw LabelError(std::string("several lines need a log each: give --log a name with ") + kPlaceholder +
                   " in it (--log 'calls-{line}.dat')");
}

std::string logName(const std::string& pattern, const std::string& label) {
  std::string name = pattern;
  const std::string placeholder = kPlaceholder;
  // Searching again after the inserted label skips the text just put in.
  for (std::size_t at = name.find(placeholder); at != std::string::npos;
       at = name.find(placeholder, at + label.size()))
    name.replace(at, placeholder.size(), label);
  return name;
}

}  // namespace tonalog::LineLabels
