#include "calls/CallLog.h"

#include "base/ClockText.h"

namespace tonalog::CallLog {

namespace {

constexpr std::size_t kTimeColumn = 30;
constexpr std::size_t kDateColumn = 50;

// Spaces from `column` (1-based, of the line being built) to `target`; the
// column rule of the file: past the target, a line end comes first.
void tabTo(std::string& line, std::string& record, std::size_t target) {
  if (line.size() + 1 > target) {
    record += line + "\r\n";
    line.clear();
  }
  line.append(target - 1 - line.size(), ' ');
}

}  // namespace

std::string recordText(const Call& call) {
  std::string record;
  std::string line = call.storedKeys;
  tabTo(line, record, kTimeColumn);
  line += ClockText::timeText(call.recorded.time);
  tabTo(line, record, kDateColumn);
  line += ClockText::dateText(call.recorded.date);
  return record + line + "\r\n";
}

void append(AppendFile& files, const LogFile& file, const std::string& text, const std::string& header) {
  files.openForAppend(file.name, kFileNumber, file.lookup);
  if (!header.empty() && files.openedEmpty(kFileNumber)) files.writeText(kFileNumber, header);
  files.writeText(kFileNumber, text);
  files.close({kFileNumber});
}

void writeRecord(const Call& call, AppendFile& files, const LogFile& file) {
  append(files, file, recordText(call));
}

}  // namespace tonalog::CallLog
