// Writes one record to DTMF.DAT for every tagged call: the call's keys
// without dashes, the time at column 30 and the date at column 50, ended with
// CR LF. A call of 30 keys or more takes two lines, since the move to column
// 30 starts a new line when the keys already reach past it. The file is
// opened, written in one piece and closed for each record, so every tagged
// call is complete on disk even if the program is stopped later.
//
// The file is DTMF.DAT in the current directory, found without regard to
// case as the screens' name for it suggests, unless the user names another
// file, which is then taken exactly as written.
#pragma once

#include <string>

#include "base/AppendFile.h"
#include "calls/Call.h"

namespace tonalog::CallLog {

// The name as the screens write it: an exact DTMF.DAT is preferred, any
// other spelling of it is used when that is all there is.
inline constexpr const char* kFileName = "DTMF.DAT";
inline constexpr int kFileNumber = 1;

// The file the records are appended to.
struct LogFile {
  std::string name = kFileName;
  NameLookup lookup = NameLookup::IgnoringCase;

  // A file named by the user, taken as written.
  static LogFile named(std::string path) { return LogFile{std::move(path), NameLookup::Exact}; }
  // How the file is named in messages.
  std::string title() const { return lookup == NameLookup::Exact ? name : kFileName; }
};

// The bytes of the call's record: its stored keys and its recorded stamp in
// the file's columns. The one place a record is laid out, for the log and
// for every other output that shows records.
std::string recordText(const Call& call);

// Appends `text` to `file` in one opening: whole, or not at all. A file
// that holds nothing yet gets `header` first; whether it does is told under
// the file's lock, so two runs starting on one new file write one header.
void append(AppendFile& files, const LogFile& file, const std::string& text, const std::string& header = {});

// Appends the call's record to `file`.
void writeRecord(const Call& call, AppendFile& files, const LogFile& file = LogFile{});

}  // namespace tonalog::CallLog
