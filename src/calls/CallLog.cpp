#include "calls/CallLog.h"

#include "console/ClockText.h"

namespace tonalog::CallLog {

std::string recordText(std::string_view keys, std::string_view timeText, std::string_view dateText) {
  // The column rules of the file: keys from column 1, the time at column 30
  // (on a line of its own behind 30 keys or more), the date at column 50.
  std::string record(keys);
  if (record.size() >= 30) record += "\r\n";
  const std::size_t lineStart = record.size() >= 30 ? record.size() : 0;
  record.append(29 - (record.size() - lineStart), ' ');
  record += timeText;
  record.append(12, ' ');
  record += dateText;
  record += "\r\n";
  return record;
}

void writeRecord(const DigitSlots& digitSlots, float digitCount,
                 AppendFile& files, Clock& clock) {
  files.openForAppend(kFileName, kFileNumber);
  const int keys = static_cast<int>(digitCount);
  for (int i = 1; i <= keys; ++i) files.writeText(kFileNumber, digitSlots[static_cast<std::size_t>(i)]);
  files.tabTo(kFileNumber, 30);
  files.writeText(kFileNumber, ClockText::timeText(clock));
  files.tabTo(kFileNumber, 50);
  files.writeLine(kFileNumber, ClockText::dateText(clock));
  files.close({kFileNumber});
}

}  // namespace tonalog::CallLog
