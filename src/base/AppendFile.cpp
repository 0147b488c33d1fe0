// Each file number 1 to 255 holds at most one open file: which file it is
// (its directory and its entry there), its handle, a 512-byte output buffer
// with its fill count, and the column count. Opening opens the name's
// directory (relative to the current one, as a shell does, so no length of
// the current directory's path matters), finds the entry in it, opens or
// creates the file there and places the write position at the end of the
// old text; writing fills the buffer and empties it onto the disk when it is
// full; closing empties it one last time. A file whose opening or writing fails is closed
// and its number freed before the error is raised, so no error leaves a
// number half open.
#include "base/AppendFile.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include "base/RunTimeError.h"
#include "base/StopDeferral.h"

namespace tonalog {

struct AppendFile::OpenFile {
  std::string place;  // "in " and the name as it was passed, for the errors
  FileIdentity identity;
  int number = 0;
  int handle = -1;
  std::array<std::uint8_t, kBufferSize> buffer{};
  std::size_t fill = 0;
  std::uint8_t count = 0;  // printable characters since the last carriage return, modulo 256
  // The file as it was before this opening's output, to put back when a write fails.
  bool restorable = false;
  off_t start = 0;        // where the output begins
  off_t oldSize = 0;      // the length before it
  std::string displaced;  // the old bytes from `start` to `oldSize`, at most the tail scan's 128
  // Holds a job-control stop back from the lock to the close, so that no
  // other writer of the file waits for a stopped one.
  std::unique_ptr<StopDeferral> stopDeferral;
};

namespace {

constexpr const char* kBadName = "Bad file name";
constexpr const char* kBadNumber = "Bad file name or number";
constexpr const char* kAlreadyOpen = "File already open";
constexpr const char* kAccessError = "Path/File access error";
constexpr const char* kDiskFull = "Disk full";

constexpr std::uint8_t kEndOfText = 26;  // Ctrl+Z
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;

// A name may run to PATH_MAX bytes, as a path may. The old limit of 128
// characters on the full name is deliberately not kept: refusing to log in a
// deep directory would be a plain fault.
constexpr std::size_t kLongestName = PATH_MAX;

struct ErrnoMessage {
  int error;
  const char* message;
};

// Opening a file that exists (or that was just created).
constexpr ErrnoMessage kOpenMessages[] = {
    {ENOENT, "Path not found"},
    {ENOTDIR, "Path not found"},
    {ELOOP, "Path not found"},
    {EISDIR, kAccessError},
    {EACCES, kAccessError},
    {EPERM, kAccessError},
    {EROFS, kAccessError},
    {ETXTBSY, "Permission denied"},
    {EBUSY, "Permission denied"},
    {EAGAIN, "Permission denied"},
    {EWOULDBLOCK, "Permission denied"},
    {EMFILE, kAccessError},
    {ENFILE, kAccessError},
    {ENOMEM, "Out of memory"},
    {ENAMETOOLONG, kBadName},
    {EILSEQ, kBadName},
    {EIO, "Device I/O error"},
    {ENODEV, "Device unavailable"},
    // Only a file that is no regular file answers ENXIO (a socket, a device
    // with no driver behind it): refused like any other such file.
    {ENXIO, kAccessError},
    {ETIMEDOUT, "Permission denied"},
    {ENOLCK, "Permission denied"},
    {EDEADLK, "Permission denied"},
};

// Creating a file that does not exist yet.
constexpr ErrnoMessage kCreateMessages[] = {
    {ENOENT, "Path not found"},
    {ENOTDIR, "Path not found"},
    {ELOOP, "Path not found"},
    {EROFS, "Permission denied"},
    {ETXTBSY, "Permission denied"},
    {EBUSY, "Permission denied"},
    {EAGAIN, "Permission denied"},
    {EWOULDBLOCK, "Permission denied"},
    {ENOSPC, "Too many files"},
    {EDQUOT, "Too many files"},
    {EMFILE, kAccessError},
    {ENFILE, kAccessError},
    {ENOMEM, "Out of memory"},
    {ENAMETOOLONG, kBadName},
    {EILSEQ, kBadName},
    {EIO, "Device I/O error"},
    {ENXIO, "Device unavailable"},
    {ENODEV, "Device unavailable"},
};

// Reading the old text's tail, and the seeks around it.
constexpr ErrnoMessage kReadMessages[] = {
    {EIO, "Device I/O error"},
    {ENOMEM, "Out of memory"},
    {ENXIO, "Device unavailable"},
    {ENODEV, "Device unavailable"},
};

// Writing the buffer to the file.
constexpr ErrnoMessage kWriteMessages[] = {
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},
    {EFBIG, kDiskFull},
    {EROFS, "Permission denied"},
    {ETXTBSY, "Permission denied"},
    {EAGAIN, "Permission denied"},
    {EWOULDBLOCK, "Permission denied"},
    {EIO, "Device fault"},
};

// Making the written data durable (fdatasync), and closing the handle, when
// the system writes what it still held.
constexpr ErrnoMessage kCloseMessages[] = {
    {EIO, "Device fault"},
    {ENOSPC, kDiskFull},
    {EDQUOT, kDiskFull},
    {EFBIG, kDiskFull},
};

// The table's message for an errno; the access error for any errno it lacks.
const char* messageFor(std::span<const ErrnoMessage> table, int error) {
  const auto entry =
      std::find_if(table.begin(), table.end(), [error](const ErrnoMessage& e) { return e.error == error; });
  return entry == table.end() ? kAccessError : entry->message;
}

// An ASCII letter in capitals; every other byte as it is.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether a name can name a file: not longer than a path may be, no
// wildcard, no control character. Only the name as given counts, not the
// current directory in front of it: the file is opened relative to its
// directory, so a deep current directory is no reason to refuse a name, as it
// is none for a shell's `>>`.
bool isValidName(std::string_view name) {
  if (name.empty() || name.back() == '/' || name.size() > kLongestName) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return c == '*' || c == '?' || code < 32 || code == 127;
  });
}

// A name split at its last '/': the directory as written ("" for the
// current one, "/" for the root) and the last component.
struct SplitName {
  std::string directory;
  std::string leaf;
};

SplitName splitName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return SplitName{"", name};
  return SplitName{slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
}

// The directory of a name, open for the lookups and the open inside it;
// closed when it goes.
class Directory {
 public:
  Directory(FileSystem& fileSystem, const std::string& path) : fileSystem_(fileSystem) {
    handle_ = fileSystem_.openDirectory(path);
  }
  ~Directory() {
    if (handle_ >= 0) fileSystem_.close(handle_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // The descriptor, or -errno when the directory could not be opened.
  int handle() const { return handle_; }

 private:
  FileSystem& fileSystem_;
  int handle_;
};

// Flags of every open: O_NONBLOCK so that a FIFO or a device named like the
// file never blocks the open (it is refused at once after it), O_NOCTTY so
// that a terminal never becomes the controlling one.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The handle of a file created where none was. Like a shell's `>>`: no
// O_EXCL, so a symbolic link whose target is missing creates the target.
int create(FileSystem& fileSystem, int directory, const std::string& leaf, const std::string& place) {
  const int created = fileSystem.openAt(directory, leaf, O_CREAT | O_RDWR | kOpenFlags, 0666);
  if (created < 0) throw RunTimeError(messageFor(kCreateMessages, -created), place);
  return created;
}

// Raises the access error for a file refused read-write: appending reads the
// tail, so a file open only for writing will not do either.
[[noreturn]] void refuseWithoutReading(FileSystem& fileSystem, int directory, const std::string& leaf,
                                       const std::string& place) {
  const int writeOnly = fileSystem.openAt(directory, leaf, O_WRONLY | kOpenFlags, 0);
  if (writeOnly >= 0) fileSystem.close(writeOnly);
  throw RunTimeError(kAccessError, place);
}

// The file's handle open for reading and writing, creating the file when it does not exist.
int openHandle(FileSystem& fileSystem, int directory, const std::string& leaf, const std::string& place) {
  int handle = fileSystem.openAt(directory, leaf, O_RDWR | kOpenFlags, 0);
  if (handle == -ENOENT) handle = create(fileSystem, directory, leaf, place);
  if (handle == -EACCES || handle == -EPERM) refuseWithoutReading(fileSystem, directory, leaf, place);
  if (handle < 0) throw RunTimeError(messageFor(kOpenMessages, -handle), place);
  return handle;
}

// The message that refuses an open handle, or nothing when it may be
// appended to: only a regular file with a write permission bit (the
// superuser, who could write it anyway, is held to the bits too), and only
// once this writer holds the lock that keeps other writers out until it closes.
const char* refusalOf(FileSystem& fileSystem, int handle, std::chrono::milliseconds lockPatience) {
  struct stat info {};
  if (const int result = fileSystem.status(handle, info); result < 0)
    return messageFor(kOpenMessages, -result);
  if (!S_ISREG(info.st_mode)) return kAccessError;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return kAccessError;
  if (const int result = fileSystem.lockExclusive(handle, lockPatience); result < 0) {
    return messageFor(kOpenMessages, -result);
  }
  return nullptr;
}

// Where the old text ends: the first Ctrl+Z among the last 128 bytes, or else the end; -errno on a fault.
off_t endOfText(FileSystem& fileSystem, int handle) {
  const off_t size = fileSystem.seek(handle, 0, SEEK_END);
  if (size <= 0) return size;
  const off_t start = std::max<off_t>(0, size - static_cast<off_t>(AppendFile::kTailScan));
  if (const off_t at = fileSystem.seek(handle, start, SEEK_SET); at < 0) return at;
  std::array<std::uint8_t, AppendFile::kTailScan> tail{};
  const auto wanted = static_cast<std::size_t>(size - start);
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n = fileSystem.read(handle, tail.data() + got, wanted - got);
    if (n < 0) return static_cast<off_t>(n);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  const auto mark = std::find(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(got), kEndOfText);
  return mark == tail.begin() + static_cast<std::ptrdiff_t>(got) ? size : start + (mark - tail.begin());
}

// The place of an error about a number that holds no file.
std::string numberPlace(int fileNumber) { return "at file number " + std::to_string(fileNumber); }

}  // namespace

AppendFile::AppendFile(FileSystem& fileSystem, std::chrono::milliseconds lockPatience)
    : fileSystem_(fileSystem), lockPatience_(lockPatience) {}

// Closes everything still open; an error here has no one left to report to.
AppendFile::~AppendFile() {
  try {
    closeAll();
  } catch (...) {}
}

// Checks the name and the number, opens the file in its directory and finds the end of its text.
void AppendFile::openForAppend(const std::string& name, int fileNumber, NameLookup lookup) {
  const std::string place = "in " + name;
  if (!isValidName(name)) throw RunTimeError(kBadName, place);
  if (fileNumber < 1 || fileNumber > kFileNumbers) throw RunTimeError(kBadNumber, place);
  if (isOpen(fileNumber)) throw RunTimeError(kAlreadyOpen, place);
  SplitName split = splitName(name);
  const Directory directory(fileSystem_, split.directory);
  const FileIdentity identity = identify(directory.handle(), split.leaf, lookup, place);
  checkNotOpenElsewhere(identity, place);
  const int handle = openHandle(fileSystem_, directory.handle(), identity.leaf, place);
  auto stopDeferral = std::make_unique<StopDeferral>();  // before the lock, ended after the close
  if (const char* refusal = refusalOf(fileSystem_, handle, lockPatience_)) {
    fileSystem_.close(handle);
    throw RunTimeError(refusal, place);
  }
  auto file = std::make_unique<OpenFile>();
  file->stopDeferral = std::move(stopDeferral);
  file->place = place;
  file->identity = identity;
  file->number = fileNumber;
  file->handle = handle;
  files_[static_cast<std::size_t>(fileNumber)] = std::move(file);
  startAtEndOfText(*files_[static_cast<std::size_t>(fileNumber)]);
}

// Which file a name in an open directory means: the directory by its device
// and inode, and the entry of any case (exact case preferred), or else the
// name in capitals; with an exact lookup, the name as written. A directory
// that cannot be opened, or that has been removed (a current directory that
// is gone), gives the error.
AppendFile::FileIdentity AppendFile::identify(int directory, const std::string& leaf, NameLookup lookup,
                                              const std::string& place) {
  if (directory < 0) throw RunTimeError(messageFor(kOpenMessages, -directory), place);
  struct stat info {};
  if (const int result = fileSystem_.status(directory, info); result < 0) {
    throw RunTimeError(messageFor(kOpenMessages, -result), place);
  }
  if (info.st_nlink == 0) throw RunTimeError(kBadName, place);
  FileIdentity identity{info.st_dev, info.st_ino, leaf};
  if (lookup == NameLookup::Exact) return identity;
  if (std::optional<std::string> found = fileSystem_.findIgnoringCase(directory, leaf)) {
    identity.leaf = *found;
  } else {
    std::transform(identity.leaf.begin(), identity.leaf.end(), identity.leaf.begin(), upper);
  }
  return identity;
}

// Raises an error when another number holds the same file.
void AppendFile::checkNotOpenElsewhere(const FileIdentity& identity, const std::string& place) const {
  for (const std::unique_ptr<OpenFile>& other : files_) {
    if (other && other->identity.device == identity.device &&
        other->identity.directory == identity.directory &&
        equalIgnoringCase(other->identity.leaf, identity.leaf)) {
      throw RunTimeError(kAlreadyOpen, place);
    }
  }
}

// Places the write position at the end of the old text, keeping what the
// output may write over so that a failing write can put it back; a fault
// closes the file.
void AppendFile::startAtEndOfText(OpenFile& file) {
  const off_t size = fileSystem_.seek(file.handle, 0, SEEK_END);
  off_t position = size < 0 ? size : endOfText(fileSystem_, file.handle);
  if (position >= 0 && position < size) position = readDisplaced(file, position, size);
  if (position >= 0) position = fileSystem_.seek(file.handle, position, SEEK_SET);
  if (position < 0) fail(file, messageFor(kReadMessages, static_cast<int>(-position)));
  file.restorable = true;
  file.start = position;
  file.oldSize = size;
}

// Reads the old bytes from `position` to `size` into the file's record;
// the position, or -errno.
off_t AppendFile::readDisplaced(OpenFile& file, off_t position, off_t size) {
  file.displaced.assign(static_cast<std::size_t>(size - position), '\0');
  if (const off_t at = fileSystem_.seek(file.handle, position, SEEK_SET); at < 0) return at;
  std::size_t got = 0;
  while (got < file.displaced.size()) {
    const ssize_t n = fileSystem_.read(file.handle, file.displaced.data() + got, file.displaced.size() - got);
    if (n < 0) return static_cast<off_t>(n);
    if (n == 0) return -EIO;  // the file shrank under the lock: someone ignores it
    got += static_cast<std::size_t>(n);
  }
  return position;
}

// Puts the file back as it was before this opening's output: the length cut
// back and the bytes written over rewritten, then made durable. Best effort:
// it runs only on the way to an error, which is reported whatever happens here.
void AppendFile::restore(OpenFile& file) {
  if (!file.restorable) return;
  fileSystem_.truncate(file.handle, file.oldSize);
  std::size_t put = 0;
  while (put < file.displaced.size()) {
    const ssize_t n = fileSystem_.writeAt(file.handle, file.displaced.data() + put,
                                          file.displaced.size() - put, file.start + static_cast<off_t>(put));
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  fileSystem_.syncData(file.handle);
}

// Appends the text's characters; the column stays behind them.
void AppendFile::writeText(int fileNumber, std::string_view text) {
  OpenFile& file = openFile(fileNumber);
  for (const char c : text) writeCharacter(file, static_cast<std::uint8_t>(c));
}

// Moves to the column's stop, modulo the width, after a line end when the column is already past it.
void AppendFile::tabTo(int fileNumber, int column) {
  OpenFile& file = openFile(fileNumber);
  const int target = (std::max(column, 1) - 1) % kWidth;
  if (file.count > target) endLine(fileNumber);
  for (int c = file.count; c < target; ++c) writeCharacter(file, ' ');
}

// Writes a carriage return and a line feed.
void AppendFile::endLine(int fileNumber) {
  OpenFile& file = openFile(fileNumber);
  writeCharacter(file, kCarriageReturn);
  writeCharacter(file, kLineFeed);
}

// writeText, then endLine.
void AppendFile::writeLine(int fileNumber, std::string_view text) {
  writeText(fileNumber, text);
  endLine(fileNumber);
}

// Closes each number that is open, in the order given; the first error is raised after all are closed.
void AppendFile::close(std::initializer_list<int> fileNumbers) {
  closeEach(std::span<const int>(fileNumbers.begin(), fileNumbers.size()));
}

// Closes every open file in number order; the first error is raised after all are closed.
void AppendFile::closeAll() {
  std::array<int, kFileNumbers> numbers{};
  for (int n = 1; n <= kFileNumbers; ++n) numbers[static_cast<std::size_t>(n - 1)] = n;
  closeEach(numbers);
}

// Whether a number holds an open file.
bool AppendFile::isOpen(int fileNumber) const {
  return fileNumber >= 1 && fileNumber <= kFileNumbers &&
         files_[static_cast<std::size_t>(fileNumber)] != nullptr;
}

// The 1-based column of an open file.
int AppendFile::column(int fileNumber) const {
  if (!isOpen(fileNumber)) throw RunTimeError(kBadNumber, numberPlace(fileNumber));
  return files_[static_cast<std::size_t>(fileNumber)]->count + 1;
}

// Whether an open file held nothing when it was opened.
bool AppendFile::openedEmpty(int fileNumber) const {
  if (!isOpen(fileNumber)) throw RunTimeError(kBadNumber, numberPlace(fileNumber));
  return files_[static_cast<std::size_t>(fileNumber)]->oldSize == 0;
}

// The open file of a number; an error when the number holds none.
AppendFile::OpenFile& AppendFile::openFile(int fileNumber) {
  if (!isOpen(fileNumber)) throw RunTimeError(kBadNumber, numberPlace(fileNumber));
  return *files_[static_cast<std::size_t>(fileNumber)];
}

// Puts one character into the buffer, emptying a full buffer first, and moves the column.
void AppendFile::writeCharacter(OpenFile& file, std::uint8_t character) {
  if (file.fill == kBufferSize) flush(file);
  file.buffer[file.fill++] = character;
  if (character == kCarriageReturn) {
    file.count = 0;
  } else if (character >= 32) {
    ++file.count;
  }
}

// Writes the whole buffer at the write position, continuing short writes; a fault closes the file.
void AppendFile::flush(OpenFile& file) {
  std::size_t written = 0;
  while (written < file.fill) {
    const ssize_t n = fileSystem_.write(file.handle, file.buffer.data() + written, file.fill - written);
    if (n == 0) fail(file, kDiskFull);
    if (n < 0) fail(file, messageFor(kWriteMessages, static_cast<int>(-n)));
    written += static_cast<std::size_t>(n);
  }
  file.fill = 0;
}

// Empties the buffer, makes what was written durable, closes the handle and
// frees the number, even when the close fails. Only a record that is on the
// disk counts as written: a failing sync puts the file back as it was.
void AppendFile::closeOne(int fileNumber) {
  OpenFile& file = openFile(fileNumber);
  flush(file);
  if (const int synced = fileSystem_.syncData(file.handle); synced < 0) {
    fail(file, messageFor(kCloseMessages, -synced));
  }
  const int handle = file.handle;
  const std::string place = file.place;
  const std::unique_ptr<StopDeferral> stopDeferral = std::move(file.stopDeferral);  // ends after the close
  files_[static_cast<std::size_t>(fileNumber)].reset();
  if (const int result = fileSystem_.close(handle); result < 0) {
    throw RunTimeError(messageFor(kCloseMessages, -result), place);
  }
}

// Closes the numbers that are open, in order, and raises the first error once all are done.
void AppendFile::closeEach(std::span<const int> fileNumbers) {
  std::exception_ptr firstError;
  for (const int fileNumber : fileNumbers) {
    if (!isOpen(fileNumber)) continue;
    try {
      closeOne(fileNumber);
    } catch (...) {
      if (!firstError) firstError = std::current_exception();
    }
  }
  if (firstError) std::rethrow_exception(firstError);
}

// Puts the failing file back as it was at its opening, closes it without
// writing its buffer, frees its number and raises the message.
void AppendFile::fail(OpenFile& file, const char* message) {
  const std::string place = file.place;
  const std::unique_ptr<StopDeferral> stopDeferral = std::move(file.stopDeferral);  // ends after the close
  restore(file);
  fileSystem_.close(file.handle);
  files_[static_cast<std::size_t>(file.number)].reset();
  throw RunTimeError(message, place);
}

}  // namespace tonalog
