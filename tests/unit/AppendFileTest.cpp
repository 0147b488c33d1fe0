// Append files on real disk files: where the output lands after the old text,
// the column discipline, the 512-byte buffer, and every failure's message,
// with what stays on disk and whether the file number is free afterwards.
// Faults a real disk will not produce on demand come from FaultyFileSystem.
#include "base/AppendFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <grp.h>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <sys/wait.h>

#include "FileTestSupport.h"
#include "base/BreakRequest.h"
#include "base/RunTimeError.h"

namespace tonalog {
namespace {

using testing::FaultyFileSystem;
using testing::folderListing;
using testing::readFile;
using testing::reportOfChild;
using testing::SmallDisk;
using testing::TemporaryFolder;
using testing::writeFile;

// The line the program shows for the RunTimeError `action` raises; empty when it raises none.
std::string failureOf(const std::function<void()>& action) {
  // Only RunTimeError is caught; any other exception escapes and fails the test. The message and
  // place are joined by a space, which is how the cases read as "<message> in <name>" or "at file
  // number N".
  try {
    action();
  } catch (const RunTimeError& error) {
    return std::string(error.what()) + " " + error.place();
  }
  return "";
}

// The size of a file on disk right now.
std::uintmax_t sizeOnDisk(const std::string& path) { return std::filesystem::file_size(path); }

// Each test gets a new folder, file system and AppendFile.
class AppendFileTest : public ::testing::Test {
 protected:
  // Opens `name` under number 1, writes `text` and closes it.
  void append(const std::string& name, std::string_view text) {
    files.openForAppend(name, 1);
    files.writeText(1, text);
    files.close({1});
  }
  // Expects no number open and no handle left behind.
  void expectAllClosed() {
    // Checks every number from 1 to kFileNumbers and also the file system's count of handles, so a
    // handle left behind fails the test even when no number reports it open.
    for (int n = 1; n <= AppendFile::kFileNumbers; ++n) EXPECT_FALSE(files.isOpen(n)) << "number " << n;
    EXPECT_EQ(disk.openHandles(), 0u);
  }

  // Members are built in declaration order and destroyed in reverse. The folder therefore exists
  // before the file system and files are made, and outlives them when they close.
  TemporaryFolder folder;
  FaultyFileSystem disk;
  AppendFile files{disk};
};

// Columns count from 1. "5551234" leaves the column at 8, so tabbing to 30 writes 22 spaces.
// "12:00:01" then reaches 38, so tabbing to 50 writes 12. writeLine ends the record with CR LF,
// and the new entry's name is in capitals.
TEST_F(AppendFileTest, NewFileIsCreatedInCapitalsAndHoldsExactlyTheRecord) {
  ASSERT_TRUE(folderListing().empty());
  files.openForAppend("dtmf.dat", 1);
  files.writeText(1, "5551234");
  files.tabTo(1, 30);
  files.writeText(1, "12:00:01");
  files.tabTo(1, 50);
  files.writeLine(1, "02-03-2001");
  files.close({1});

  EXPECT_EQ(folderListing(), std::vector<std::string>{"DTMF.DAT"});
  EXPECT_EQ(readFile("DTMF.DAT"),
            "5551234" + std::string(22, ' ') + "12:00:01" + std::string(12, ' ') + "02-03-2001\r\n");
  expectAllClosed();
  // Every open must close on exec and must not use O_APPEND. O_APPEND would send each write to the
  // end of the file, while output may start earlier, at a Ctrl+Z.
  for (const int flags : disk.openFlags) {
    EXPECT_NE(flags & O_CLOEXEC, 0);
    EXPECT_EQ(flags & O_APPEND, 0);
  }
}

// An entry equal to the name in case is preferred when several differ only in case. Otherwise any
// case-insensitive match receives the record. When none matches, a new entry in capitals is made;
// entries that merely contain the name do not match.
TEST_F(AppendFileTest, AnExistingEntryOfAnyCaseIsTheFileMeant) {
  struct Case {
    std::vector<std::string> existing;
    std::string name;
    std::string meant;  // the entry that receives the record
  };
  const Case cases[] = {
      {{"dtmf.dat"}, "dtmf.dat", "dtmf.dat"},
      {{"dtmf.dat"}, "DTMF.DAT", "dtmf.dat"},
      {{"Dtmf.Dat"}, "dtmf.dat", "Dtmf.Dat"},
      {{"DTMF.DAT", "dtmf.dat"}, "dtmf.dat", "dtmf.dat"},
      {{"DTMF.DAT", "dtmf.dat"}, "DTMF.DAT", "DTMF.DAT"},
      {{"dtmf.dat.old", "xdtmf.dat"}, "dtmf.dat", "DTMF.DAT"},
  };
  // Each case runs in its own subfolder, so entries from earlier cases cannot match.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " case " + std::to_string(index));
    const std::string sub = "case" + std::to_string(index++);
    std::filesystem::create_directory(sub);
    for (const std::string& name : c.existing) writeFile(sub + "/" + name, "old " + name + "\r\n");

    append(sub + "/" + c.name, "new\r\n");

    // The expected listing is the old entries plus the meant one when it is new. Only the meant
    // entry gains "new", and the others keep their old text.
    std::vector<std::string> expected = c.existing;
    if (std::find(expected.begin(), expected.end(), c.meant) == expected.end()) expected.push_back(c.meant);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderListing(sub), expected);
    for (const std::string& name : expected) {
      const bool existed = std::find(c.existing.begin(), c.existing.end(), name) != c.existing.end();
      const std::string old = existed ? "old " + name + "\r\n" : "";
      EXPECT_EQ(readFile(sub + "/" + name), name == c.meant ? old + "new\r\n" : old) << name;
    }
  }
  expectAllClosed();
}

// The relative and the absolute name must both be looked up in the same absolute folder, once
// each.
TEST_F(AppendFileTest, NamesLongerThan128CharactersAreAccepted) {
  const std::string part = "a-rather-long-folder-name-for-the-call-log";
  const std::string deep = part + "/" + part + "/" + part + "/" + part;
  std::filesystem::create_directories(deep);
  const std::string absolute = disk.currentDirectory() + "/" + deep + "/dtmf.dat";
  ASSERT_GT(absolute.size(), 128u);

  append(deep + "/dtmf.dat", "1\r\n");
  append(absolute, "2\r\n");

  EXPECT_EQ(readFile(deep + "/DTMF.DAT"), "1\r\n2\r\n");
  const std::string deepFolder = disk.currentDirectory() + "/" + deep;
  EXPECT_EQ(disk.lookedUpIn, (std::vector<std::string>{deepFolder, deepFolder}));
}

// A current directory deeper than any path may be long (PATH_MAX) is no
// reason to lose a call: a shell's `>>` appends there, and so does the file,
// which is opened relative to its directory. Its entry is found without
// regard to case, as anywhere.
TEST_F(AppendFileTest, ACurrentDirectoryLongerThanAnyPathIsWrittenIn) {
  // Goes down one 200-character folder at a time, changing into each, until the path length passes
  // PATH_MAX + 300. Each level adds 201 characters, the name and its slash.
  const std::string part(200, 'd');
  int depth = 0;
  for (std::size_t length = folder.path().size(); length <= PATH_MAX + 300; length += part.size() + 1) {
    ASSERT_EQ(::mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(part.c_str()), 0);
    ++depth;
  }
  writeFile("dtmf.dat", "old\r\n");

  // Both appends run inside one failureOf, so a failure in either is reported. "DTMF.DAT" must
  // land in the existing "dtmf.dat" by case-insensitive match, while "calls.log" is new and made
  // in capitals.
  const std::string failure = failureOf([&] {
    append("DTMF.DAT", "new\r\n");
    append("calls.log", "1\r\n");
  });
  // The results are gathered before the chain is taken down. The removal goes up one level at a
  // time, because the whole path is too long to remove by name, and it leaves the current
  // directory back in the test folder.
  const std::string log = readFile("dtmf.dat");
  const std::string other = readFile("CALLS.LOG");
  const std::vector<std::string> listing = folderListing();
  for (const std::string& name : listing) std::filesystem::remove(name);
  for (; depth > 0; --depth) {  // too deep for a removal by path
    [[maybe_unused]] const int up = ::chdir("..");
    ::rmdir(part.c_str());
  }

  EXPECT_EQ(failure, "");
  EXPECT_EQ(log, "old\r\nnew\r\n");
  EXPECT_EQ(other, "1\r\n");
  EXPECT_EQ(listing, (std::vector<std::string>{"CALLS.LOG", "dtmf.dat"}));
  expectAllClosed();
}

// The cases pin the rule: output starts at the first Ctrl+Z among the last 128 bytes, overwrites
// from there, and never shortens the file. In the 5-byte case the Ctrl+Z is at offset 40 of 51
// bytes, so ABCDE covers offsets 40-44 and "456789" stays behind it. A Ctrl+Z followed by 127
// bytes is taken; one followed by 128 is not.
TEST_F(AppendFileTest, OutputStartsAtTheFirstCtrlZAmongTheLast128Bytes) {
  const std::string p(40, 'p');
  const std::string z = "\x1a";
  const std::string r61(61, 'r');
  struct Case {
    const char* what;
    std::string before;
    std::string record;
    std::string after;
  };
  const Case cases[] = {
      {"an empty file", "", "123\r\n", "123\r\n"},
      {"no Ctrl+Z", p, "123\r\n", p + "123\r\n"},
      {"one Ctrl+Z as the last byte", p + z, "123\r\n", p + "123\r\n"},
      {"a Ctrl+Z at offset 0", z + "abc", "X", "Xabc"},
      {"10 bytes behind the Ctrl+Z, a longer record", p + z + "0123456789", r61, p + r61},
      {"10 bytes behind the Ctrl+Z, a 5-byte record", p + z + "0123456789", "ABCDE", p + "ABCDE" + "456789"},
      {"two Ctrl+Z, the first is taken", p + z + "ab" + z + "cd", "XYZ", p + "XYZ" + z + "cd"},
      {"a Ctrl+Z exactly 128 bytes before the end", p + z + std::string(127, 'q'), "AB",
       p + "AB" + std::string(126, 'q')},
      {"a Ctrl+Z 129 bytes before the end", p + z + std::string(128, 'q'), "AB",
       p + z + std::string(128, 'q') + "AB"},
      {"a Ctrl+Z 200 bytes before the end", p + z + std::string(199, 'q'), "AB",
       p + z + std::string(199, 'q') + "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("DTMF.DAT", c.before);
    append("dtmf.dat", c.record);
    EXPECT_EQ(readFile("DTMF.DAT"), c.after);
  }
  expectAllClosed();
}

// All 256 byte values go in as they are. The Ctrl+Z among them, at offset 26, lies 230 bytes
// before the end, beyond the last 128, so the second, empty append leaves the file unchanged.
TEST_F(AppendFileTest, EveryByteIsWrittenUnchanged) {
  std::string bytes;
  for (int code = 0; code < 256; ++code) bytes.push_back(static_cast<char>(code));
  append("dtmf.dat", bytes);
  append("dtmf.dat", "");
  EXPECT_EQ(readFile("DTMF.DAT"), bytes);
}

// The cases show the column rules. Tab, bell, escape, Ctrl+Z and line feed do not move the column,
// and bytes 0x7F and up each count. Carriage return goes back to 1. After column 255 the count
// wraps to 1, so 300 characters give 300 - 256 + 1 = 45.
TEST_F(AppendFileTest, ColumnCountsPrintableCharactersSinceTheLastCarriageReturn) {
  struct Case {
    std::string text;
    int column;
  };
  const Case cases[] = {
      {"", 1},
      {"abc", 4},
      {"abc\n", 4},
      {"abc\r", 1},
      {"abc\r\nde", 3},
      {"ab\t\x07\x1b\x1a", 3},
      {"\x7f\x80\xc4\xff", 5},
      {std::string(255, 'x'), 256},
      {std::string(256, 'x'), 1},
      {std::string(300, 'x'), 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size() < 20 ? c.text : std::to_string(c.text.size()) + " characters");
    files.openForAppend("dtmf.dat", 1);
    EXPECT_EQ(files.column(1), 1);
    files.writeText(1, c.text);
    EXPECT_EQ(files.column(1), c.column);
    files.close({1});
  }
}

// A stop behind the column ends the line with CR LF and then writes stop - 1 spaces: 30 characters
// stand at column 31, past 30, so CR LF and 29 spaces follow. Stops 0, -7 and 256 act as column 1,
// and 257 acts as column 2. A line feed does not reset the column: "abc\ndef" stands at 7, so
// tabbing to 10 writes 3 spaces.
TEST_F(AppendFileTest, TabToWritesSpacesUpToTheStopAndALineEndWhenPastIt) {
  struct Case {
    std::string before;
    int stop;
    std::string written;
    int column;
  };
  const Case cases[] = {
      {std::string(12, 'x'), 30, std::string(17, ' '), 30},
      {std::string(29, 'x'), 30, "", 30},
      {std::string(30, 'x'), 30, "\r\n" + std::string(29, ' '), 30},
      {"", 1, "", 1},
      {"", 0, "", 1},
      {"", -7, "", 1},
      {"", 256, "", 1},
      {"abcde", 0, "\r\n", 1},
      {"abcde", 256, "\r\n", 1},
      {"", 255, std::string(254, ' '), 255},
      {"", 257, " ", 2},
      {std::string(255, 'x'), 255, "\r\n" + std::string(254, ' '), 255},
      {std::string(256, 'x'), 10, std::string(9, ' '), 10},
      {"abc\ndef", 10, std::string(3, ' '), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before.size()) + " characters, tab to " + std::to_string(c.stop));
    // The file is removed for each case, so its text is exactly what this case wrote.
    std::filesystem::remove("DTMF.DAT");
    files.openForAppend("dtmf.dat", 1);
    files.writeText(1, c.before);
    files.tabTo(1, c.stop);
    EXPECT_EQ(files.column(1), c.column);
    files.close({1});
    EXPECT_EQ(readFile("DTMF.DAT"), c.before + c.written);
  }
}

TEST_F(AppendFileTest, OutputReachesTheDiskOnlyWhenTheBufferIsFullOrTheFileClosed) {
  writeFile("DTMF.DAT", "old\r\n");
  files.openForAppend("dtmf.dat", 1);
  // Exactly one buffer's worth stays in memory, and the 5 bytes on disk are still just "old\r\n".
  files.writeText(1, std::string(AppendFile::kBufferSize, 'x'));
  EXPECT_EQ(sizeOnDisk("DTMF.DAT"), 5u);
  // One more byte forces the full buffer out; "y" stays buffered until the close.
  files.writeText(1, "y");
  EXPECT_EQ(sizeOnDisk("DTMF.DAT"), 5u + AppendFile::kBufferSize);
  files.close({1});
  EXPECT_EQ(readFile("DTMF.DAT"), "old\r\n" + std::string(AppendFile::kBufferSize, 'x') + "y");
}

// Each refused name must leave the listing, the empty subfolder, NOTES.TXT and the file numbers as
// they were. Wildcards, control characters and overlong names are bad names, a folder is an access
// error, and a path through a missing folder or through a file is not found.
TEST_F(AppendFileTest, NamesThatNameNoFileAreRefusedWithoutTouchingTheFolder) {
  std::filesystem::create_directory("calls");
  writeFile("NOTES.TXT", "notes\r\n");
  struct Case {
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {"", "Bad file name"},
      {"calls/", "Bad file name"},
      {"dtm?.dat", "Bad file name"},
      {"*.dat", "Bad file name"},
      {"calls/*", "Bad file name"},
      {std::string("a\x01"
                   "b.dat"),
       "Bad file name"},
      {std::string("a\x1f"
                   "b.dat"),
       "Bad file name"},
      {std::string("a\x7f"
                   "b.dat"),
       "Bad file name"},
      {std::string(PATH_MAX + 1, 'a'), "Bad file name"},
      {std::string(300, 'a'), "Bad file name"},
      {"calls", "Path/File access error"},
      {"CALLS", "Path/File access error"},
      {"nowhere/dtmf.dat", "Path not found"},
      {"NOTES.TXT/dtmf.dat", "Path not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 40));
    // The place of an open failure is " in " followed by the name as given.
    EXPECT_EQ(failureOf([&] { files.openForAppend(c.name, 1); }), c.message + (" in " + c.name));
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"NOTES.TXT", "calls"}));
    EXPECT_TRUE(folderListing("calls").empty());
    EXPECT_EQ(readFile("NOTES.TXT"), "notes\r\n");
    expectAllClosed();
  }
}

TEST_F(AppendFileTest, NoCurrentDirectoryGivesABadFileName) {
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  // The current directory no longer exists, so no name relative to it can be resolved.
  std::filesystem::remove(std::filesystem::path(folder.path()) / "gone");
  EXPECT_EQ(failureOf([&] { files.openForAppend("dtmf.dat", 1); }), "Bad file name in dtmf.dat");
  expectAllClosed();
}

// A case with an empty failure must succeed and leave its number open. closeAll after each case
// lets the next start with nothing open.
TEST_F(AppendFileTest, FileNumbersRunFrom1To255) {
  struct Case {
    int number;
    const char* failure;
  };
  const Case cases[] = {
      {0, "Bad file name or number in dtmf.dat"},
      {256, "Bad file name or number in dtmf.dat"},
      {-1, "Bad file name or number in dtmf.dat"},
      {INT_MIN, "Bad file name or number in dtmf.dat"},
      {1, ""},
      {255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(failureOf([&] { files.openForAppend("dtmf.dat", c.number); }), c.failure);
    EXPECT_EQ(files.isOpen(c.number), *c.failure == '\0');
    files.closeAll();
  }
  EXPECT_EQ(disk.openHandles(), 0u);
}

// Number 1 holds nothing once its file is closed. Every operation on it, even an empty write or a
// column query, and any out-of-range number is refused with the number as the place, and the file
// keeps its text.
TEST_F(AppendFileTest, ANumberThatHoldsNoFileIsRefused) {
  append("dtmf.dat", "kept");
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* failure;
  };
  const Case cases[] = {
      {"writeText", [&] { files.writeText(1, "x"); }, "Bad file name or number at file number 1"},
      {"empty writeText", [&] { files.writeText(1, ""); }, "Bad file name or number at file number 1"},
      {"tabTo", [&] { files.tabTo(1, 30); }, "Bad file name or number at file number 1"},
      {"endLine", [&] { files.endLine(1); }, "Bad file name or number at file number 1"},
      {"writeLine", [&] { files.writeLine(1, "x"); }, "Bad file name or number at file number 1"},
      {"column", [&] { (void)files.column(1); }, "Bad file name or number at file number 1"},
      {"number 0", [&] { files.writeText(0, "x"); }, "Bad file name or number at file number 0"},
      {"number 256", [&] { files.writeText(256, "x"); }, "Bad file name or number at file number 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureOf(c.action), c.failure);
  }
  EXPECT_EQ(readFile("DTMF.DAT"), "kept");
}

// Two entries differ only in case, and number 1 holds "dtmf.dat". Reusing number 1 is refused, and
// so is any name equal to the open one ignoring case, relative or absolute, even "DTMF.DAT", a
// separate entry here. Neither refused number is left open.
TEST_F(AppendFileTest, AFileOrNumberAlreadyOpenIsRefused) {
  writeFile("dtmf.dat", "a");
  writeFile("DTMF.DAT", "b");
  files.openForAppend("dtmf.dat", 1);
  const std::string here = disk.currentDirectory();
  struct Case {
    std::string name;
    int number;
  };
  const Case cases[] = {
      {"other.dat", 1}, {"dtmf.dat", 1},         {"dtmf.dat", 2},         {"DTMF.DAT", 2},
      {"Dtmf.Dat", 3},  {here + "/dtmf.dat", 2}, {here + "/DTMF.DAT", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " as " + std::to_string(c.number));
    EXPECT_EQ(failureOf([&] { files.openForAppend(c.name, c.number); }), "File already open in " + c.name);
  }
  EXPECT_FALSE(files.isOpen(2));
  EXPECT_FALSE(files.isOpen(3));
  files.writeText(1, "+");
  files.close({1});
  EXPECT_EQ(readFile("dtmf.dat"), "a+");
  EXPECT_EQ(readFile("DTMF.DAT"), "b");
  EXPECT_EQ(folderListing(), (std::vector<std::string>{"DTMF.DAT", "dtmf.dat"}));
  expectAllClosed();
}

// Closing numbers that hold nothing, including 0, 300 and a repeated 1, neither throws nor
// disturbs the open file, and closing 1 writes its text.
TEST_F(AppendFileTest, ClosingANumberThatIsNotOpenDoesNothing) {
  EXPECT_NO_THROW(files.close({7}));
  EXPECT_NO_THROW(files.closeAll());
  files.openForAppend("dtmf.dat", 1);
  files.writeText(1, "kept");
  EXPECT_NO_THROW(files.close({7, 1, 1, 0, 300}));
  EXPECT_EQ(readFile("DTMF.DAT"), "kept");
  expectAllClosed();
}

TEST_F(AppendFileTest, DiskFaultsGiveTheirMessagePutTheFileBackAndFreeTheNumber) {
  const std::string old = "old\r\n";
  // A Ctrl+Z followed by 8 bytes: output starts at the Ctrl+Z, and a failed record must restore
  // both it and the 8 bytes.
  const std::string marked =
      "old\r\n\x1a"
      "ABCDEFGH";  // output starts at the Ctrl+Z, over the 8 bytes
  const auto openOnly = [](AppendFile& f) { f.openForAppend("dtmf.dat", 1); };
  const auto record = [](AppendFile& f) {
    f.openForAppend("dtmf.dat", 1);
    f.writeText(1, "12345");
    f.close({1});
  };
  // 600 bytes exceed the 512-byte buffer, so writeText itself writes to disk and raises the fault
  // before any close.
  const auto overflow = [](AppendFile& f) {
    f.openForAppend("dtmf.dat", 1);
    f.writeText(1, std::string(600, 'x'));
  };
  // Lets `budget` bytes through, then fails with `error`. An error of 0 stands for a write that
  // writes nothing, which must also read as Disk full.
  const auto writes = [](std::size_t budget, int error) {
    return [budget, error](FaultyFileSystem& d) {
      d.writeBudget = budget;
      d.writeError = error;
    };
  };
  struct Case {
    const char* what;
    std::function<void(FaultyFileSystem&)> arrange;
    std::function<void(AppendFile&)> act;
    const char* message;
    std::optional<std::string> before;  // nothing: no file before
    std::optional<std::string> after;   // nothing: no file after
  };
  // Each errno maps to its message. The file must end as it began, and a file that failed to be
  // made must not be left behind. Only the close faults keep the record, since the bytes reached
  // the file before the close failed.
  const Case cases[] = {
      {"read fault in the tail", [](FaultyFileSystem& d) { d.readError = EIO; }, openOnly, "Device I/O error",
       old, old},
      {"no memory to open", [](FaultyFileSystem& d) { d.openError = ENOMEM; }, openOnly, "Out of memory", old,
       old},
      {"device fault opening", [](FaultyFileSystem& d) { d.openError = EIO; }, openOnly, "Device I/O error",
       old, old},
      {"file in use", [](FaultyFileSystem& d) { d.openError = ETXTBSY; }, openOnly, "Permission denied", old,
       old},
      {"file locked", [](FaultyFileSystem& d) { d.openError = EAGAIN; }, openOnly, "Permission denied", old,
       old},
      {"no free handle", [](FaultyFileSystem& d) { d.openError = EMFILE; }, openOnly,
       "Path/File access error", old, old},
      {"no device behind a special file", [](FaultyFileSystem& d) { d.openError = ENXIO; }, openOnly,
       "Path/File access error", old, old},
      {"no driver for the device", [](FaultyFileSystem& d) { d.openError = ENODEV; }, openOnly,
       "Device unavailable", old, old},
      {"link loop", [](FaultyFileSystem& d) { d.openError = ELOOP; }, openOnly, "Path not found", old, old},
      {"name too long", [](FaultyFileSystem& d) { d.openError = ENAMETOOLONG; }, openOnly, "Bad file name",
       old, old},
      {"unlisted errno", [](FaultyFileSystem& d) { d.openError = EINVAL; }, openOnly,
       "Path/File access error", old, old},
      {"write-protected disk creating", [](FaultyFileSystem& d) { d.createError = EROFS; }, openOnly,
       "Permission denied", std::nullopt, std::nullopt},
      {"no free directory entry", [](FaultyFileSystem& d) { d.createError = ENOSPC; }, openOnly,
       "Too many files", std::nullopt, std::nullopt},
      {"quota reached creating", [](FaultyFileSystem& d) { d.createError = EDQUOT; }, openOnly,
       "Too many files", std::nullopt, std::nullopt},
      {"write fault at closing", writes(0, EIO), record, "Device fault", old, old},
      {"short write, then full", writes(3, ENOSPC), record, "Disk full", old, old},
      {"short write over a Ctrl+Z, then full", writes(3, ENOSPC), record, "Disk full", marked, marked},
      {"write that writes nothing", writes(0, 0), record, "Disk full", old, old},
      {"file too large", writes(0, EFBIG), record, "Disk full", old, old},
      {"quota reached writing", writes(2, EDQUOT), record, "Disk full", old, old},
      {"read-only when writing", writes(0, EROFS), record, "Permission denied", old, old},
      {"region locked", writes(0, EAGAIN), record, "Permission denied", old, old},
      {"bad handle", writes(0, EBADF), record, "Path/File access error", old, old},
      {"write fault when the buffer fills", writes(100, EIO), overflow, "Device fault", old, old},
      {"write fault over a Ctrl+Z when the buffer fills", writes(100, EIO), overflow, "Device fault", marked,
       marked},
      {"sync fault", [](FaultyFileSystem& d) { d.syncError = EIO; }, record, "Device fault", old, old},
      {"sync finds the disk full", [](FaultyFileSystem& d) { d.syncError = ENOSPC; }, record, "Disk full",
       marked, marked},
      {"another writer keeps the lock", [](FaultyFileSystem& d) { d.lockError = ETIMEDOUT; }, openOnly,
       "Permission denied", old, old},
      {"no locks on this file system", [](FaultyFileSystem& d) { d.lockError = ENOLCK; }, openOnly,
       "Permission denied", old, old},
      {"close fault", [](FaultyFileSystem& d) { d.closeError = EIO; }, record, "Device fault", old,
       old + "12345"},
      {"close finds the disk full", [](FaultyFileSystem& d) { d.closeError = ENOSPC; }, record, "Disk full",
       old, old + "12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new file, file system and AppendFile, so no fault or open number carries
    // over.
    std::filesystem::remove("DTMF.DAT");
    if (c.before) writeFile("DTMF.DAT", *c.before);
    FaultyFileSystem faulty;
    AppendFile faultyFiles(faulty);
    c.arrange(faulty);

    EXPECT_EQ(failureOf([&] { c.act(faultyFiles); }), c.message + std::string(" in dtmf.dat"));

    EXPECT_FALSE(faultyFiles.isOpen(1));
    EXPECT_EQ(faulty.openHandles(), 0u);
    // ASSERT stops the case before reading a file that should not exist.
    ASSERT_EQ(std::filesystem::exists("DTMF.DAT"), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(readFile("DTMF.DAT"), *c.after);
    }
  }
}

// A page of old text fills the first page of a two-page tmpfs and a filler
// the second, so the record needs a page the disk does not have: a real
// ENOSPC, partway through a record or at its first byte.
TEST_F(AppendFileTest, AFullDiskIsReportedAtClosingAndLeavesTheFileAsItWas) {
  // Two 4096-byte pages. The old text takes the first page and FILLER the second, so the 61-byte
  // record (59 digits plus CR LF) has no page to grow into.
  const SmallDisk small("disk", 2 * 4096);
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  struct Case {
    const char* what;
    std::size_t oldLength;  // a record longer than the page's rest is cut short, then refused
  };
  // With 4096 bytes of old text, the first byte of the record is refused. With 4066, 30 bytes fit
  // on the page before ENOSPC, and those must be taken back out.
  const Case cases[] = {{"refused at the first byte", 4096}, {"cut short at the page's end", 4096 - 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // FILLER is removed first so the old text can claim the first page, and the filler then takes
    // the second.
    std::filesystem::remove("disk/FILLER");
    const std::string old = std::string(c.oldLength - 2, 'o') + "\r\n";
    writeFile("disk/DTMF.DAT", old);
    writeFile("disk/FILLER", std::string(4096, 'f'));
    files.openForAppend("disk/dtmf.dat", 1);
    files.writeLine(1, std::string(59, '5'));

    EXPECT_EQ(failureOf([&] { files.close({1}); }), "Disk full in disk/dtmf.dat");

    EXPECT_EQ(readFile("disk/DTMF.DAT"), old);
    expectAllClosed();
    std::filesystem::remove("disk/FILLER");
    EXPECT_NO_THROW(append("disk/dtmf.dat", "next\r\n"));
    EXPECT_EQ(readFile("disk/DTMF.DAT"), old + "next\r\n");
  }
}

TEST_F(AppendFileTest, AFailingFileDoesNotKeepTheOthersFromClosing) {
  const SmallDisk small("disk", 4096);
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  const std::function<void(AppendFile&)> endings[] = {
      [](AppendFile& f) { f.closeAll(); },
      [](AppendFile& f) {
        f.close({1, 2, 3});
      },
  };
  for (const auto& ending : endings) {
    std::filesystem::remove("DTMF.DAT");
    std::filesystem::remove("SECOND.DAT");
    // A full 4096-byte file leaves the one-page disk no room, so only number 2's record fails.
    writeFile("disk/FULL.DAT", std::string(4096, 'f'));
    files.openForAppend("dtmf.dat", 1);
    files.openForAppend("disk/full.dat", 2);
    files.openForAppend("second.dat", 3);
    for (int n = 1; n <= 3; ++n) files.writeLine(n, "record " + std::to_string(n));

    // Both endings must report number 2's failure and still write numbers 1 and 3, leaving nothing
    // open.
    EXPECT_EQ(failureOf([&] { ending(files); }), "Disk full in disk/full.dat");

    EXPECT_EQ(readFile("DTMF.DAT"), "record 1\r\n");
    EXPECT_EQ(readFile("disk/FULL.DAT"), std::string(4096, 'f'));
    EXPECT_EQ(readFile("SECOND.DAT"), "record 3\r\n");
    expectAllClosed();
  }
}

// The file-size limit is a real EFBIG in a child bound by it, with the
// program's own signal set-up, so SIGXFSZ does not kill it first.
TEST_F(AppendFileTest, TheFileSizeLimitIsADiskFullThatLeavesTheFileAsItWas) {
  // 98 bytes plus CR LF make 100 bytes. A 120-byte limit leaves room for 20 of the record's 61, so
  // the write fails with EFBIG, and the file must stay at its old 100 bytes.
  const std::string old = std::string(98, 'o') + "\r\n";
  writeFile("DTMF.DAT", old);
  const std::string report = reportOfChild([] {
    BreakRequest::installSignalHandlers();
    const rlimit limit{120, 120};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit refused");
    PosixFileSystem childDisk;
    AppendFile childFiles(childDisk);
    return failureOf([&] {
      childFiles.openForAppend("dtmf.dat", 1);
      childFiles.writeLine(1, std::string(59, '5'));
      childFiles.close({1});
    });
  });
  EXPECT_EQ(report, "Disk full in dtmf.dat");
  EXPECT_EQ(readFile("DTMF.DAT"), old);
}

// A file marked append-only (chattr +a) takes a shell's `>>`, but not this
// append: a record that failed half-way could not be taken out of it again.
// It is refused as a file that cannot be opened for reading and writing, and
// left as it was.
TEST_F(AppendFileTest, AnAppendOnlyFileIsRefusedAndLeftAsItWas) {
  writeFile("DTMF.DAT", "old\r\n");
  // This descriptor is used to set the append-only flag and later to clear it; setting it usually
  // needs privilege, so the test skips when it is refused.
  const int fd = ::open("DTMF.DAT", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int attributes = 0;
  // The comma operator sets the flag in `attributes` and calls SETFLAGS only after GETFLAGS
  // succeeded.
  const bool marked = ::ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0 &&
                      (attributes |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &attributes) == 0);
  if (!marked) {
    ::close(fd);
    GTEST_SKIP() << "this file system or user cannot mark a file append-only";
  }
  const std::string failure = failureOf([&] { append("dtmf.dat", "new\r\n"); });
  // The flag is cleared before the expectations are checked, so the folder can be cleaned up
  // whatever they find.
  attributes &= ~FS_APPEND_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &attributes);
  ::close(fd);

  EXPECT_EQ(failure, "Path/File access error in dtmf.dat");
  EXPECT_EQ(readFile("DTMF.DAT"), "old\r\n");
  expectAllClosed();
}

// Anything but a regular file that may be written is refused at the opening,
// before a byte is read or written, and without blocking: a FIFO with no
// reader would otherwise hold the run for ever.
TEST_F(AppendFileTest, OnlyAWritableRegularFileIsAppendedTo) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // The character device is reached through a symbolic link to /dev/null. The socket entry stays
  // after its socket is closed. The 0444 file carries no write bit.
  const Case cases[] = {
      {"FIFO", [] { ::mkfifo("DTMF.DAT", 0666); }},
      {"character device", [] { std::filesystem::create_symlink("/dev/null", "DTMF.DAT"); }},
      {"socket",
       [] {
         const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::strcpy(address.sun_path, "DTMF.DAT");
         ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
         ::close(s);
       }},
      {"no write permission bit, whoever runs it",
       [] {
         writeFile("DTMF.DAT", "old\r\n");
         ::chmod("DTMF.DAT", 0444);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("DTMF.DAT");
    c.make();
    // lstat describes the entry itself, not a link's target. The size and the modification time's
    // nanoseconds show that nothing was written.
    struct stat before {};
    ASSERT_EQ(::lstat("DTMF.DAT", &before), 0);

    EXPECT_EQ(failureOf([&] { append("dtmf.dat", "new\r\n"); }), "Path/File access error in dtmf.dat");

    struct stat after {};
    ASSERT_EQ(::lstat("DTMF.DAT", &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    expectAllClosed();
  }
}

// As a shell's `>>` would: a link is followed, and a missing target is
// created when its folder exists.
TEST_F(AppendFileTest, ASymbolicLinkIsFollowedAndAMissingTargetCreated) {
  // The link must stay a link, and the record lands in its target. A target in a missing folder is
  // reported as not found under the name given.
  struct Case {
    const char* what;
    std::string target;
    std::optional<std::string> before;  // the target's text, nothing when it is missing
    const char* failure;                // empty: the record lands in the target
  };
  const Case cases[] = {
      {"existing target", "log/calls.txt", "old\r\n", ""},
      {"missing target in an existing folder", "log/calls.txt", std::nullopt, ""},
      {"missing target in a missing folder", "nowhere/calls.txt", std::nullopt, "Path not found in dtmf.dat"},
  };
  std::filesystem::create_directory("log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("DTMF.DAT");
    std::filesystem::remove(c.target);
    if (c.before) writeFile(c.target, *c.before);
    std::filesystem::create_symlink(c.target, "DTMF.DAT");

    EXPECT_EQ(failureOf([&] { append("dtmf.dat", "new\r\n"); }), c.failure);

    EXPECT_TRUE(std::filesystem::is_symlink("DTMF.DAT"));
    if (*c.failure == '\0') {
      EXPECT_EQ(readFile(c.target), c.before.value_or("") + "new\r\n");
    }
    expectAllClosed();
  }
}

// Another writer holding the lock is waited for, within the patience given,
// and then reported; nothing is written past it.
TEST_F(AppendFileTest, AWriterThatKeepsTheLockIsWaitedForThenReported) {
  writeFile("DTMF.DAT", "old\r\n");
  const int other = ::open("DTMF.DAT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // l_start and l_len are zero, which covers the whole file. An open-file-description lock
  // conflicts even with locks taken by this same process.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &whole), 0);
  // Waits only 50 ms for the lock, so the refusal comes quickly.
  AppendFile impatient(disk, std::chrono::milliseconds(50));

  EXPECT_EQ(failureOf([&] { impatient.openForAppend("dtmf.dat", 1); }), "Permission denied in dtmf.dat");
  ::close(other);  // the lock goes with its holder
  // Once the other descriptor is closed and its lock with it, the same open succeeds and the
  // record follows the old text.
  EXPECT_NO_THROW(impatient.openForAppend("dtmf.dat", 1));
  impatient.writeLine(1, "new");
  impatient.close({1});

  EXPECT_EQ(readFile("DTMF.DAT"), "old\r\nnew\r\n");
  EXPECT_EQ(disk.openHandles(), 0u);
}

// The handles a FaultyFileSystem held open when a job-control stop was
// taken (-1: no stop taken), for the handler below.
FaultyFileSystem* stopWitness = nullptr;
// Written from the signal handler, hence volatile std::sig_atomic_t.
volatile std::sig_atomic_t handlesOpenAtStop = -1;
volatile std::sig_atomic_t stopsTaken = 0;

// Replaces the default SIGTSTP action, so the test process is never really stopped. It records how
// many handles were open when the signal arrived.
void noteStop(int) {
  handlesOpenAtStop = static_cast<std::sig_atomic_t>(stopWitness->openHandles());
  stopsTaken = stopsTaken + 1;
}

// A writer stopped between the lock and the close would keep every other
// writer of the log waiting for as long as it stays stopped: a stop asked
// for in that time is taken once the file is closed, also when the record
// fails and is rolled back.
TEST_F(AppendFileTest, AStopAskedForWhileTheLockIsHeldIsTakenAfterTheClose) {
  struct Case {
    const char* what;
    std::function<void(FaultyFileSystem&)> arrange;
    const char* failure;
  };
  // Raises SIGTSTP only while no stop has been taken, so each case sees exactly one.
  const auto stopOnce = [] {
    if (stopsTaken == 0) ::raise(SIGTSTP);
  };
  const Case cases[] = {
      {"while the lock is taken", [&](FaultyFileSystem& d) { d.beforeLock = stopOnce; }, ""},
      {"while the record is written", [&](FaultyFileSystem& d) { d.beforeWrite = stopOnce; }, ""},
      {"while a record that fails is written",
       [&](FaultyFileSystem& d) {
         d.beforeWrite = stopOnce;
         d.writeBudget = 3;
         d.writeError = ENOSPC;
       },
       "Disk full in dtmf.dat"},
  };
  // Restores the signal dispositions when the test ends.
  const testing::SavedSignals saved;
  struct sigaction action {};
  action.sa_handler = noteStop;
  sigaction(SIGTSTP, &action, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyFileSystem stopped;
    c.arrange(stopped);
    stopWitness = &stopped;
    handlesOpenAtStop = -1;
    stopsTaken = 0;
    AppendFile writer(stopped);

    EXPECT_EQ(failureOf([&] {
                writer.openForAppend("dtmf.dat", 1);
                // 600 bytes exceed the 512-byte buffer, so the record takes two writes and
                // beforeWrite runs while the file is held.
                writer.writeText(1, std::string(600, 'x'));  // two writes
                writer.close({1});
              }),
              c.failure);
    // Zero handles open when the single stop arrived shows it was held back until the file was
    // closed, also after a rollback.
    EXPECT_EQ(stopsTaken, 1);
    EXPECT_EQ(handlesOpenAtStop, 0) << "the stop came while the file, and its lock, were held";
  }
}

// Signals that ask the program to end (SIGALRM among them) may come while
// another writer holds the lock: each is a break, to be acted on once the
// record is written, and never cuts the wait short as if the bound had passed.
TEST_F(AppendFileTest, ABreakSignalDuringTheWaitForTheLockIsNoTimeout) {
  const testing::SavedSignals saved;
  BreakRequest::installSignalHandlers();
  BreakRequest::clear();
  writeFile("DTMF.DAT", "old\r\n");
  // The child writes one byte through the pipe once it holds the lock, so the wait below starts
  // only with the lock taken.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  // The child reports 'L' when the lock is taken and '-' otherwise, then holds it 300 ms and exits
  // without running the parent's clean-up.
  if (holder == 0) {  // another writer, holding the lock for 300 ms
    const int fd = ::open("DTMF.DAT", O_RDWR);
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
    [[maybe_unused]] const ssize_t said = ::write(ready[1], locked ? "L" : "-", 1);
    ::usleep(300'000);
    ::_exit(0);
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'L');
  itimerval alarmSoon{};
  // it_interval stays zero, so the timer fires once, 50 ms into the wait.
  alarmSoon.it_value.tv_usec = 50'000;  // SIGALRM at 50 ms, as `kill -ALRM` would send it
  ::setitimer(ITIMER_REAL, &alarmSoon, nullptr);

  // The alarm falls inside the 300 ms wait. The append must still finish without failure, and the
  // break must stay pending with SIGALRM as its source.
  const std::string failure = failureOf([&] { append("dtmf.dat", "new\r\n"); });
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  EXPECT_EQ(failure, "");
  EXPECT_EQ(readFile("DTMF.DAT"), "old\r\nnew\r\n");
  EXPECT_TRUE(BreakRequest::pending());
  EXPECT_EQ(BreakRequest::source(), SIGALRM);
  BreakRequest::clear();
}

// Two processes appending at once take turns record by record: every record
// whole, none lost, each writer's in its own order.
TEST_F(AppendFileTest, TwoWritersAtOnceLeaveEveryRecordWhole) {
  // Each child writes 200 records and exits 0 only when failureOf reports nothing.
  constexpr int kRecords = 200;
  const auto writer = [](char mark) {
    return [mark] {
      PosixFileSystem childDisk;
      AppendFile childFiles(childDisk);
      return failureOf([&] {
        for (int i = 0; i < kRecords; ++i) {
          childFiles.openForAppend("dtmf.dat", 1);
          childFiles.writeText(1, std::string(1, mark) + std::to_string(i));
          childFiles.tabTo(1, 30);
          childFiles.writeLine(1, "end");
          childFiles.close({1});
        }
      });
    };
  };
  // Both writers are forked from this one thread, and run at once: a child
  // forked beside another thread could inherit a lock that thread held.
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = ::fork();
    // "ab"[w] marks the first writer's records 'a' and the second's 'b'.
    if (children[w] == 0) ::_exit(writer("ab"[w])().empty() ? 0 : 1);
  }
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // getline drops the '\n', so each line is 29 characters padded to column 30, then "end" and
  // '\r': 33 in all.
  std::istringstream lines(readFile("DTMF.DAT"));
  int next[2] = {0, 0};
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.size(), 33u) << line;
    const int who = line[0] == 'a' ? 0 : 1;
    std::string expected = std::string(1, "ab"[who]) + std::to_string(next[who]++);
    // For example, "a7" takes 2 characters, so 27 spaces bring it to column 30 before "end".
    expected += std::string(29 - expected.size(), ' ') + "end\r";
    EXPECT_EQ(line, expected);
  }
  EXPECT_EQ(next[0], kRecords);
  EXPECT_EQ(next[1], kRecords);
}

// closeAll and destroying the AppendFile must both write the unfinished record out as it stands:
// the number, 22 spaces, and no line end.
TEST_F(AppendFileTest, ARecordCutShortKeepsWhatWasWrittenSoFar) {
  const std::function<void(std::optional<AppendFile>&)> endings[] = {
      [](std::optional<AppendFile>& f) { f->closeAll(); },
      [](std::optional<AppendFile>& f) { f.reset(); },
  };
  for (const auto& ending : endings) {
    std::filesystem::remove("DTMF.DAT");
    // std::optional lets the second ending destroy the AppendFile while the record is still open.
    std::optional<AppendFile> cutShort(std::in_place, disk);
    cutShort->openForAppend("dtmf.dat", 1);
    cutShort->writeText(1, "5551234");
    cutShort->tabTo(1, 30);
    ending(cutShort);
    EXPECT_EQ(readFile("DTMF.DAT"), "5551234" + std::string(22, ' '));
    EXPECT_EQ(disk.openHandles(), 0u);
  }
}

// The exit status a child uses to say it could not be bound by file modes.
constexpr int kCannotRestrict = 77;
// The user and group ids the child drops to when it runs as root.
constexpr uid_t kNobody = 65534;

// Gives up the right to override file modes when running as root; false when that is refused.
bool becomeUnprivileged() {
  // Supplementary groups go first, then the group ids, then the user ids; once the user ids are
  // dropped, the group could no longer be changed.
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

// What `scenario` reports from a child process bound by file modes; nothing
// when no such child could be made or the modes did not bind it.
std::optional<std::string> reportOfUnprivilegedChild(
    const std::function<std::optional<std::string>()>& scenario) {
  // A failed drop or a scenario that returns nothing ends the child with kCannotRestrict. A status
  // of -1, meaning no child could be made, also gives nothing. Any other abnormal end gives a line
  // naming the status.
  const testing::ChildReport child = testing::runInChild([&] {
    const std::optional<std::string> report = becomeUnprivileged() ? scenario() : std::nullopt;
    if (!report) ::_exit(kCannotRestrict);
    return *report;
  });
  if (child.status == -1) return std::nullopt;
  if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == kCannotRestrict) return std::nullopt;
  if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) {
    return "child ended with status " + std::to_string(child.status);
  }
  return child.text;
}

TEST_F(AppendFileTest, FilesAndFoldersThatMayNotBeWrittenAreRefused) {
  struct Case {
    const char* what;
    std::optional<mode_t> fileMode;  // nothing: no file
    mode_t folderMode;
    const char* guarded;  // what the unprivileged user must not both read and write
  };
  const Case cases[] = {
      {"read-only file", 0444, 0755, "DTMF.DAT"},
      {"write-only file", 0222, 0755, "DTMF.DAT"},
      {"folder that may not be written", std::nullopt, 0555, "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::chmod(folder.path().c_str(), 0755);
    // The folder is first made writable again, since an earlier case may have left it at 0555.
    std::filesystem::remove("DTMF.DAT");
    if (c.fileMode) {
      writeFile("DTMF.DAT", "old\r\n");
      ::chmod("DTMF.DAT", *c.fileMode);
    }
    ::chmod(folder.path().c_str(), c.folderMode);

    const std::optional<std::string> report = reportOfUnprivilegedChild([&]() -> std::optional<std::string> {
      // When the child can still read and write the guarded entry, modes do not bind it, and
      // returning nothing turns into a skip.
      if (::access(c.guarded, R_OK | W_OK) == 0) return std::nullopt;
      FaultyFileSystem childDisk;
      AppendFile childFiles(childDisk);
      std::string line = failureOf([&] {
        childFiles.openForAppend("dtmf.dat", 1);
        childFiles.writeLine(1, "5551234");
        childFiles.close({1});
      });
      if (childFiles.isOpen(1)) line += " (number still open)";
      if (childDisk.openHandles() != 0) line += " (handle left open)";
      return line;
    });
    ::chmod(folder.path().c_str(), 0755);
    // The folder mode was restored before this point, so a skip still lets the folder be cleaned
    // up.
    if (!report) {
      GTEST_SKIP() << "no process bound by file modes could be made (not root and modes do not bind, or "
                      "dropping to user 65534 was refused)";
    }

    EXPECT_EQ(*report, "Path/File access error in dtmf.dat");
    if (c.fileMode) {
      ::chmod("DTMF.DAT", 0644);
      // The file mode has been reset to 0644, so the write-only case can be read back.
      EXPECT_EQ(readFile("DTMF.DAT"), "old\r\n");
    } else {
      EXPECT_TRUE(folderListing().empty());
    }
  }
}

}  // namespace
}  // namespace tonalog
