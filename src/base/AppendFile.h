// The program's only way to write a file: text files opened for append under
// a file number (1 to 255), written with the screen's column discipline, and
// closed again.
//
// Opening reads the file's tail: the new output starts at the first Ctrl+Z
// (byte 26, the old end-of-text mark) among the last 128 bytes, writing over
// it and over what follows only as far as it reaches, or else at the end.
// Nothing is ever cut off and no Ctrl+Z is ever written. Output collects in a
// 512-byte buffer and reaches the disk when the buffer is full or the file is
// closed. The file column counts printable characters since the last
// carriage return, modulo 256; column stops work modulo the width of 255, and
// long texts are never broken.
//
// Every failure is a RunTimeError with one of the program's messages ("Path
// not found", "Disk full", ...) and the file's name as its place.
//
// What one opening writes is whole or absent: when a write, or the sync at
// closing, fails or comes up short, the file is put back exactly as it was at
// the opening (cut back to its old length, the bytes written over after a
// Ctrl+Z rewritten) before the error is raised. A close makes the data
// durable (fdatasync) before it returns, so a closed record survives a power
// cut. From the opening that finds the end of the text to the close, the
// file holds an exclusive open-file-description lock, so two writers (two
// runs in one folder) take turns record by record; a writer waits up to five
// seconds for its turn and then fails with "Permission denied". For the same
// time a job-control stop is held back (StopDeferral), so that no writer is
// ever kept waiting for one that was stopped holding the lock; and the wait is
// bounded by a timer of its own, so that no signal from outside (a SIGALRM
// asking the program to end) passes for the end of the five seconds.
//
// Opening behaves like a shell's `>>`: a symbolic link is followed and a
// missing target in an existing folder is created. Only a regular file with
// a write permission bit is written: a FIFO, device or socket, or a file
// without any write bit (also for the superuser), gives "Path/File access
// error" at once, without blocking.
//
// On Linux the name is looked up without regard to case in its directory, so
// an existing dtmf.dat, DTMF.DAT or Dtmf.Dat is the file meant (an exact
// match first); a name that matches nothing is created in capitals, as the
// screens write it. Two names mean the same file when their directories are
// the same (the same device and inode, however the path to it was written)
// and the names match in that way. A name the user typed out in
// full (a log file given on the command line) can instead be taken exactly
// as written.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/FileSystem.h"

namespace tonalog {

// How a file's last name component is found in its directory: without regard
// to case (created in capitals when nothing matches), or exactly as written.
enum class NameLookup : std::uint8_t { IgnoringCase, Exact };

class AppendFile {
 public:
  static constexpr int kFileNumbers = 255;
  static constexpr std::size_t kBufferSize = 512;
  static constexpr int kWidth = 255;
  static constexpr std::size_t kTailScan = 128;

  // How long a writer waits for another one to finish its record before the
  // lock counts as refused. A record takes milliseconds; this is generous.
  static constexpr std::chrono::milliseconds kLockPatience{5000};

  explicit AppendFile(FileSystem& fileSystem, std::chrono::milliseconds lockPatience = kLockPatience);
  ~AppendFile();  // closes what is still open, keeping what was written

  // Opens `name` for append under `fileNumber`, creating it when it does not exist.
  void openForAppend(const std::string& name, int fileNumber, NameLookup lookup = NameLookup::IgnoringCase);
  // Appends the text's characters; the column stays behind them.
  void writeText(int fileNumber, std::string_view text);
  // Moves the file's column to `column` with spaces, after a line end when past it.
  void tabTo(int fileNumber, int column);
  // Writes a carriage return and a line feed.
  void endLine(int fileNumber);
  // writeText, then endLine.
  void writeLine(int fileNumber, std::string_view text);
  // Closes each number that is open, in the order given; others are passed over.
  void close(std::initializer_list<int> fileNumbers);
  // Closes every open file.
  void closeAll();

  // Whether a number holds an open file.
  bool isOpen(int fileNumber) const;
  // The 1-based column of an open file.
  int column(int fileNumber) const;
  // Whether an open file held nothing when it was opened: read under the
  // lock, so no other writer can have added to it since.
  bool openedEmpty(int fileNumber) const;

 private:
  struct OpenFile;

  // The open file of a number; an error when the number holds none.
  OpenFile& openFile(int fileNumber);
  // A file as two names of it are compared: its directory, and its entry there.
  struct FileIdentity {
    dev_t device = 0;
    ino_t directory = 0;
    std::string leaf;  // the entry found, the name in capitals, or the name as written
  };
  // Which file the entry `leaf` of the open directory means; an error when none can be.
  FileIdentity identify(int directory, const std::string& leaf, NameLookup lookup, const std::string& place);
  // Raises an error when another number holds the same file.
  void checkNotOpenElsewhere(const FileIdentity& identity, const std::string& place) const;
  // Places the write position at the end of the old text.
  void startAtEndOfText(OpenFile& file);
  // Keeps the old bytes the output may write over; the position, or -errno.
  off_t readDisplaced(OpenFile& file, off_t position, off_t size);
  // Puts the file back as it was before this opening's output.
  void restore(OpenFile& file);
  // Puts one character into the buffer and moves the column.
  void writeCharacter(OpenFile& file, std::uint8_t character);
  // Writes the whole buffer to the file.
  void flush(OpenFile& file);
  // Empties the buffer, closes the handle and frees the number.
  void closeOne(int fileNumber);
  // Closes the numbers that are open; the first error is raised after all are done.
  void closeEach(std::span<const int> fileNumbers);
  // Puts a failing file back, closes it without writing its buffer, frees its number and raises the message.
  [[noreturn]] void fail(OpenFile& file, const char* message);

  FileSystem& fileSystem_;
  std::chrono::milliseconds lockPatience_;
  std::array<std::unique_ptr<OpenFile>, kFileNumbers + 1> files_;  // index 0 unused
};

}  // namespace tonalog
