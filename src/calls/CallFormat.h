// The formats that calls are written in, to standard output or to a log:
//
//   dat    the call record exactly as DTMF.DAT holds it
//   csv    a header row, then one row per call
//   jsonl  one JSON object per call and line
//
// Every field of csv and jsonl is described once, in the manual page; both
// modes that write calls (the unattended run and batch decoding) write the
// same fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tonalog {

enum class CallFormat : std::uint8_t { Dat, Csv, Jsonl };

// The format named `name` (dat, csv, jsonl); nothing when there is none.
std::optional<CallFormat> parseCallFormat(std::string_view name);

}  // namespace tonalog
