// A call as heard: the one value that every destination of calls takes (the
// decoder screen, DTMF.DAT or another log, standard output in each format).
//
// A call holds every key heard, each with its onset (as a moment and as a
// position in its source), how long its tone lasted and, where the receiver
// can tell, its level; the line it was heard on and the source it came from;
// its start and end; and the stored keys and the two stamps that the screen
// and the record show. The call loop is the only maker of calls, in every
// mode, so the rules of a call (the first 100 keys stored, C stored as c, a
// call still open at the end finished like any other) hold everywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"

namespace tonalog {

// One key of a call.
struct HeardKey {
  char key = 0;                 // as shown: 0-9, A-D, * or #
  Moment onset{};               // when the receiver reported the tone
  double position = 0;          // the onset in seconds from the start of the source
  double duration = 0;          // seconds from the onset until the receiver reported the tone gone
  std::optional<double> level;  // the tone's level in dBFS, where the receiver can tell
};

// A time and date as the record's columns show them.
struct Stamp {
  TimeOfDay time;
  CalendarDate date;
};

// Where calls come from: the line's label and the source's name.
struct CallSource {
  std::string line = "1";  // the line's label
  std::string name;        // the recording, device or receiver the keys were heard from
};

struct Call {
  CallSource source;
  std::vector<HeardKey> keys;  // every key heard, in order; at least one for a call the loop tags
  std::string storedKeys;      // the keys as the record holds them: the first 100, C as c
  Moment start{};              // the first key's onset
  Moment end{};                // when the last key's tone was gone
  Stamp shown;                 // the time and date the decoder screen writes behind the number
  Stamp recorded;              // the record's time and date: the clock read again, after `shown`
};

}  // namespace tonalog
