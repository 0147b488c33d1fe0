/*
 * Reads the whole list into memory, from standard input or from a file it opens, then cuts the
 * text at each separator into entries numbered from 1. Every failure to open or read is thrown as
 * RecordingListError naming the list and errno's reason.
 */
#include "batch/RecordingList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/MessageText.h"

namespace tonalog {

namespace {

// Everything `fd` holds; throws with errno's reason.
std::string readAll(int fd, const std::string& shownName) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    // An interrupted read is retried, not reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw RecordingListError("cannot read the list of recordings " + shownName + ": " +
                               std::strerror(errno));
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

std::string recordingListName(const std::string& name) {
  // Standard input is named by words, so a message reads "the list of recordings on standard
  // input"; a file's name is escaped and quoted.
  if (name == kListFromStandardInput) return "on standard input";
  return "'" + MessageText::escaped(name) + "'";
}

std::vector<ListedRecording> readRecordingList(const std::string& name, char separator) {
  const std::string shownName = recordingListName(name);
  std::string text;
  if (name == kListFromStandardInput) {
    text = readAll(STDIN_FILENO, shownName);
  } else {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw RecordingListError("cannot read the list of recordings " + shownName + ": " +
                               std::strerror(errno));
    // The descriptor is closed before the error goes on, so a failed read does not leave it open.
    try {
      text = readAll(fd, shownName);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  std::vector<ListedRecording> recordings;
  std::size_t entry = 0;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find(separator, begin);
    if (end == std::string::npos) end = text.size();
    // Empty entries still take a number, so the numbers follow the lines: in "a\n\nb", b is entry
    // 3. A trailing separator adds no entry, as the loop ends at the text's end.
    ++entry;
    if (end > begin) recordings.push_back({text.substr(begin, end - begin), entry});
    begin = end + 1;
  }
  return recordings;
}

}  // namespace tonalog
