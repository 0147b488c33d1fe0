// A call as text, in each output format (see CallFormat.h). The fields of
// csv and jsonl, the same in every mode:
//
//   line      the line's label ("1" for a run of one line)
//   file      the source the keys were heard from: the recording as named
//             ("-" for standard input), or the live receiver
//   start     the first key's onset, ISO 8601 in local time with its offset,
//             to the millisecond
//   end       when the last key's tone was gone, the same way
//   keys      every key heard, as shown (0-9 A-D * #; C as C)
//   position  the first key's onset in seconds from the start of the source
//   tones     (jsonl only) per key: key, at (ISO 8601 as start), position
//             and duration (seconds, to the millisecond), level (dBFS, or
//             null where the receiver cannot tell)
//
// csv has a header row and quotes a field holding a comma, quote or line end
// (RFC 4180), with CR LF line ends; jsonl is one object a line, written by a
// JSON library, so every string is escaped and invalid UTF-8 is replaced.
// dat is the record exactly as DTMF.DAT holds it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "calls/Call.h"
#include "calls/CallFormat.h"

namespace tonalog::CallText {

// What goes before the first call: the csv header row, or nothing.
std::string header(CallFormat format);
// The call's text: one line (the dat record may take two), ended as the format ends lines.
std::string text(const Call& call, CallFormat format);
// The call as one JSON object, as jsonl writes it.
nlohmann::ordered_json json(const Call& call);

}  // namespace tonalog::CallText
