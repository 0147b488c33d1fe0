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
#include <string_view>

#include "calls/CallState.h"
#include "base/AppendFile.h"
#include "base/Clock.h"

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
};

// The bytes of the record of a call with the given stored keys, time text
// and date text: exactly what writeRecord puts into the file, for output
// that shows records elsewhere (a line on standard output, a batch log).
std::string recordText(std::string_view keys, std::string_view timeText, std::string_view dateText);

// Appends the record of the call in slots 1 to digitCount, stamped with the
// clock's time and date, to `file`; returns the record's bytes as written.
std::string writeRecord(const DigitSlots& digitSlots, float digitCount, AppendFile& files, Clock& clock,
                        const LogFile& file = LogFile{});

}  // namespace tonalog::CallLog
