// The list of recordings that `--decode --files-from FILE|-` reads: one
// recording a line, or NUL-separated (`--null`, for names that hold line
// breaks, as `find -print0` writes them), each written as on the command
// line (FILE[,OPTION]...); empty entries are skipped. `-` reads the list
// from standard input. The whole list is read before anything is decoded,
// so its mistakes are found first.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace tonalog {

// A list that cannot be read; the message names it and says why.
class RecordingListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One recording of the list, with where it stands there for messages.
struct ListedRecording {
  std::string text;     // FILE[,OPTION]...
  std::size_t entry{};  // from 1: the line, or the NUL-separated entry
};

// The name that stands for standard input.
inline constexpr const char* kListFromStandardInput = "-";

// The recordings of the list in `name`, separated by `separator` ('\n' or
// '\0'); throws RecordingListError when it cannot be read.
std::vector<ListedRecording> readRecordingList(const std::string& name, char separator);

// The list as named in messages: 'FILE' or "the list on standard input".
std::string recordingListName(const std::string& name);

}  // namespace tonalog
