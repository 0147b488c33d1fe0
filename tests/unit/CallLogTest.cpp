// The record of a call: its layout for every length of call up to the slot
// limit, and the file it goes to.
#include "calls/CallLog.h"

#include <gtest/gtest.h>

#include "Fakes.h"
#include "FileTestSupport.h"

namespace tonalog {
namespace {

// A call with the stored keys, recorded at 12:34:56 on 12-12-2026.
Call storedCall(const std::string& stored) {
  Call call;
  call.storedKeys = stored;
  call.recorded = Stamp{{12, 34, 56, 0}, {2026, 12, 12}};
  return call;
}

// Keys from column 1, the time at column 30 (on a line of its own behind 30
// keys or more), the date at column 50, CR LF: 61 bytes up to 29 keys, n + 63
// from 30 on; and the file gets exactly those bytes.
TEST(CallLog, TheRecordPutsTimeAndDateInTheirColumns) {
  const std::string stamp = "12:34:56" + std::string(12, ' ') + "12-12-2026\r\n";
  for (int keys : {0, 1, 28, 29, 30, 31, 100}) {
    std::string stored;
    for (int i = 1; i <= keys; ++i) stored += "0123456789*#abcd"[i % 16];
    const std::string expected = keys < 30
                                     ? stored + std::string(29 - static_cast<std::size_t>(keys), ' ') + stamp
                                     : stored + "\r\n" + std::string(29, ' ') + stamp;
    EXPECT_EQ(CallLog::recordText(storedCall(stored)), expected) << keys;
    EXPECT_EQ(expected.size(), keys < 30 ? 61u : static_cast<std::size_t>(keys) + 63) << keys;
    testing::MemoryFileSystem fileSystem;
    AppendFile files(fileSystem);
    CallLog::writeRecord(storedCall(stored), files);
    EXPECT_EQ(fileSystem.files["/mem/DTMF.DAT"], expected) << keys;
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
    CallLog::writeRecord(storedCall("7"), files, c.file);
    EXPECT_EQ(fileSystem.files[c.written], CallLog::recordText(storedCall("7"))) << c.written;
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
  CallLog::writeRecord(storedCall("7"), files);

  EXPECT_EQ(testing::readFile("dtmf.dat"), "lower\r\n");
  EXPECT_EQ(testing::readFile("DTMF.DAT"), "upper\r\n" + CallLog::recordText(storedCall("7")));
}

}  // namespace
}  // namespace tonalog
