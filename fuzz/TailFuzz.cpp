// Fuzz target for the tail scan of an existing DTMF.DAT: arbitrary bytes as
// the old file, then one record appended through the append-only file. The
// record must start at the first Ctrl+Z among the last 128 bytes (or at the
// end), write over what follows only as far as it reaches, and keep all else;
// a write that fails must leave the old file exactly as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzCheck.h"
#include "Fakes.h"
#include "base/AppendFile.h"
#include "base/RunTimeError.h"

namespace {

using tonalog::fuzz::check;

// The old text with the record placed where the append must place it.
std::string expectedAfter(const std::string& old, const std::string& record) {
  const std::size_t scanFrom = old.size() > 128 ? old.size() - 128 : 0;
  const std::size_t mark = old.find('\x1a', scanFrom);
  const std::size_t start = mark == std::string::npos ? old.size() : mark;
  std::string after = old.substr(0, start) + record;
  if (after.size() < old.size()) after += old.substr(after.size());
  return after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the record's length, so records cross the old tail's end or stay inside it.
  const std::string record(static_cast<std::size_t>(data[0]) * 3 + 1, 'r');
  const std::string old(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const bool failing : {false, true}) {
    tonalog::testing::MemoryFileSystem disk;
    disk.files["/mem/DTMF.DAT"] = old;
    disk.failWrites = failing;
    tonalog::AppendFile files(disk);
    try {
      files.openForAppend("DTMF.DAT", 1);
      files.writeText(1, record);
      files.close({1});
      check(!failing, "a failing write is reported");
      check(disk.files["/mem/DTMF.DAT"] == expectedAfter(old, record),
            "the record lands where the tail says");
    } catch (const tonalog::RunTimeError&) {
      check(failing, "only a failing write is reported");
      check(disk.files["/mem/DTMF.DAT"] == old, "a failed record leaves the file as it was");
    }
    check(!files.isOpen(1), "the number is free afterwards");
  }
  return 0;
}
