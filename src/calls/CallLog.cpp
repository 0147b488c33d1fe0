#include "calls/CallLog.h"

#include "base/ClockText.h"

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

std::string writeRecord(const DigitSlots& digitSlots, float digitCount, AppendFile& files, Clock& clock,
                        const LogFile& file) {
  files.openForAppend(file.name, kFileNumber, file.lookup);
  const int count = static_cast<int>(digitCount);
  std::string keys;
  for (int i = 1; i <= count; ++i) keys += digitSlots[static_cast<std::size_t>(i)];
  files.writeText(kFileNumber, keys);
  files.tabTo(kFileNumber, 30);
  const std::string time = ClockText::timeText(clock);
  files.writeText(kFileNumber, time);
  files.tabTo(kFileNumber, 50);
  const std::string date = ClockText::dateText(clock);
  files.writeLine(kFileNumber, date);
  files.close({kFileNumber});
  return recordText(keys, time, date);
}

}  // namespace tonalog::CallLog
