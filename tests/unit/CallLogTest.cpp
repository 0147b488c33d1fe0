// The record of a call as text: the same bytes the call log appends to
// DTMF.DAT, for every length of call up to the slot limit.
#include "calls/CallLog.h"

#include <gtest/gtest.h>

#include "Fakes.h"

namespace tonalog {
namespace {

TEST(CallLog, RecordTextIsWhatWriteRecordAppends) {
  for (int keys : {0, 1, 28, 29, 30, 31, 100}) {
    testing::MemoryFileSystem fileSystem;
    AppendFile files(fileSystem);
    testing::FixedClock clock;
    DigitSlots slots{};
    std::string stored;
    for (int i = 1; i <= keys; ++i) {
      slots[static_cast<std::size_t>(i)] = std::string(1, "0123456789*#abcd"[i % 16]);
      stored += slots[static_cast<std::size_t>(i)];
    }
    CallLog::writeRecord(slots, static_cast<float>(keys), files, clock);
    EXPECT_EQ(CallLog::recordText(stored, "12:34:56", "12-12-2026"), fileSystem.files["/mem/DTMF.DAT"]) << keys;
  }
}

}  // namespace
}  // namespace tonalog
