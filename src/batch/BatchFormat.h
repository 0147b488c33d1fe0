// The text of one call found in a recording, in the output formats of
// `--decode`.
//
//   dat    the call record exactly as DTMF.DAT holds it: the keys as stored
//          (C as c, the first 100), the time at column 30 and the date at
//          column 50, CR LF. Its time and date are those a live run would
//          have logged: the end of the call's last key plus the gap.
//   csv    a header row, then per call: start and end (ISO 8601 with the
//          offset), the keys as heard, the file, and the call's position in
//          the file in seconds. Fields with a comma or a quote are quoted, as
//          RFC 4180 has it; lines end in CR LF.
//   jsonl  one JSON object per line with the same fields and, per key, its
//          start in the file and its duration in seconds.
//
// A key's start and end are the moments the receiver decided them (its guard
// times after the tone's true start and end), as the card's strobe shows them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/IsoTime.h"

namespace tonalog {

enum class BatchFormat { Dat, Csv, Jsonl };

// One key of a call: the key as shown (0-9 A-D * #), where it starts in the file and how long it lasts (s).
struct HeardKey {
  char key;
  double start;
  double duration;
};

struct DecodedCall {
  std::string file;              // the recording as named ("-": standard input)
  Moment recordingStart;         // when the recording began
  std::vector<HeardKey> keys;  // at least one
  double gapSeconds = 2;         // the silence that ended the call
};

namespace BatchFormatText {

// The format named `name` (dat, csv, jsonl); false when there is none.
bool parse(std::string_view name, BatchFormat& format);
// What goes before the first call: the csv header row, or nothing.
std::string header(BatchFormat format);
// The call's line (the dat record may take two).
std::string call(const DecodedCall& call, BatchFormat format);
// The keys of a call's dat record, as the digit slots store them.
std::string storedKeys(const DecodedCall& call);
// When a live run would have tagged the call: the end of its last key plus the gap.
Moment tagMoment(const DecodedCall& call);

}  // namespace BatchFormatText

}  // namespace tonalog
