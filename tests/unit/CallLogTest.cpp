// The record of a call as text: the same bytes the call log appends to
// DTMF.DAT, for every length of call up to the slot limit.
#include "calls/CallLog.h"

#include <gtest/gtest.h>

#include "Fakes.h"
#include "FileTestSupport.h"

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
    EXPECT_EQ(CallLog::recordText(stored, "12:34:56", "12-12-2026"), fileSystem.files["/mem/DTMF.DAT"])
        << keys;
  }
}

// DTMF.DAT is whichever entry matches without regard to case, created in
// capitals; a file the user named is that name exactly.
TEST(CallLog, TheDefaultFileIsFoundWithoutRegardToCaseANamedOneAsWritten) {
  struct Case {
    CallLog::LogFile file;
    const char* existing;  // an entry already there, or null
    const char* written;   // the entry that gets the record
  };
  const Case cases[] = {
      {CallLog::LogFile{}, nullptr, "/mem/DTMF.DAT"},
      {CallLog::LogFile{}, "/mem/dtmf.dat", "/mem/dtmf.dat"},
      {CallLog::LogFile::named("calls.log"), nullptr, "/mem/calls.log"},
      {CallLog::LogFile::named("calls.log"), "/mem/CALLS.LOG", "/mem/calls.log"},
  };
  for (const Case& c : cases) {
    testing::MemoryFileSystem fileSystem;
    if (c.existing != nullptr) fileSystem.files[c.existing] = "";
    AppendFile files(fileSystem);
    testing::FixedClock clock;
    DigitSlots slots{};
    slots[1] = "7";
    const std::string record = CallLog::writeRecord(slots, 1, files, clock, c.file);
    EXPECT_EQ(fileSystem.files[c.written], record) << c.written;
    EXPECT_EQ(record, CallLog::recordText("7", "12:34:56", "12-12-2026"));
  }
}

// On a disk that tells case apart, the file the screens call DTMF.DAT is
// the one written when spellings of it stand side by side.
TEST(CallLog, AnExactDtmfDatIsPreferredToOtherSpellings) {
  const testing::TemporaryFolder folder;
  testing::writeFile("dtmf.dat", "lower\r\n");
  testing::writeFile("DTMF.DAT", "upper\r\n");
  PosixFileSystem disk;
  AppendFile files(disk);
  testing::FixedClock clock;
  DigitSlots slots{};
  slots[1] = "7";

  CallLog::writeRecord(slots, 1, files, clock);

  EXPECT_EQ(testing::readFile("dtmf.dat"), "lower\r\n");
  EXPECT_EQ(testing::readFile("DTMF.DAT"), "upper\r\n" + CallLog::recordText("7", "12:34:56", "12-12-2026"));
}

}  // namespace
}  // namespace tonalog
