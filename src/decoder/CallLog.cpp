/*
 * Appends one call's record to the call log file: its kept digits, the time from column 30 and the
 * date from column 50, and then closes the file.
 */
#include "decoder/CallLog.h"

#include "console/ClockText.h"

namespace tonalog::CallLog {

void writeRecord(const std::array<std::string, kDigitSlotCount>& digitSlots, float digitCount,
                 AppendFile& files, Clock& clock) {
  files.openForAppend(kFileName, kFileNumber);
  const int keys = static_cast<int>(digitCount);
  // Slots are read from index 1 up to digitCount; slot 0 is never written.
  for (int i = 1; i <= keys; ++i) files.writeText(kFileNumber, digitSlots[static_cast<std::size_t>(i)]);
  files.tabTo(kFileNumber, 30);
  files.writeText(kFileNumber, ClockText::timeText(clock));
  files.tabTo(kFileNumber, 50);
  files.writeLine(kFileNumber, ClockText::dateText(clock));
  files.close({kFileNumber});
}

}  // namespace tonalog::CallLog
