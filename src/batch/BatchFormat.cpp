/*
 * Turns one decoded call into one output record in the chosen format. Times are offsets in seconds
 * into the recording, which after() adds to the recording's start moment. csv and jsonl print the
 * first key's start and the last key's end. dat prints the tag moment instead, which is the last
 * key's end plus the gap. Text fields are escaped by csvField or jsonString, and storedKeys maps
 * the dat keys through the key table.
 */
#include "batch/BatchFormat.h"

#include <cmath>
#include <cstdio>

#include "calls/CallLog.h"
#include "calls/CallState.h"
#include "base/ClockText.h"
#include "decoder/DtmfRegister.h"
#include "decoder/KeyTable.h"

namespace tonalog::BatchFormatText {

namespace {

// A moment `seconds` after `moment`, to the microsecond.
Moment after(Moment moment, double seconds) {
  // Rounds to the nearest microsecond, so 1.2345678 s becomes 1234568 microseconds.
  return moment + std::chrono::microseconds(std::llround(seconds * 1e6));
}

// Seconds with three decimals.
std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
  return buffer;
}

// The keys as heard.
std::string shownKeys(const DecodedCall& call) {
  std::string keys;
  for (const HeardKey& key : call.keys) keys += key.key;
  return keys;
}

// A csv field, quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // Each quote inside the field is doubled, so a"b becomes "a""b".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A JSON string.
std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// The call's start and end in the file.
double callStart(const DecodedCall& call) { return call.keys.front().start; }
double callEnd(const DecodedCall& call) { return call.keys.back().start + call.keys.back().duration; }

}  // namespace

bool parse(std::string_view name, BatchFormat& format) {
  if (name == "dat")
    format = BatchFormat::Dat;
  else if (name == "csv")
    format = BatchFormat::Csv;
  else if (name == "jsonl")
    format = BatchFormat::Jsonl;
  else
    return false;
  return true;
}

std::string header(BatchFormat format) {
  return format == BatchFormat::Csv ? "start,end,keys,file,position\r\n" : "";
}

std::string storedKeys(const DecodedCall& call) {
  std::string keys;
  for (const HeardKey& key : call.keys) {
    // Keys past the slot count are dropped, so a longer call is stored cut short.
    if (keys.size() == static_cast<std::size_t>(kMaxDigitsPerCall)) break;  // the slots are full
    keys += KeyTable::lookUp(static_cast<float>(DtmfRegister::codeOf(key.key) << 3)).storedChar;
  }
  return keys;
}

Moment tagMoment(const DecodedCall& call) {
  // A last key starting at 12.0 s and lasting 0.1 s, with a 2 s gap, is tagged 14.1 s after the
  // recording's start.
  return after(call.recordingStart, callEnd(call) + call.gapSeconds);
}

std::string call(const DecodedCall& call, BatchFormat format) {
  const std::string start = IsoTime::text(after(call.recordingStart, callStart(call)));
  const std::string end = IsoTime::text(after(call.recordingStart, callEnd(call)));
  switch (format) {
    case BatchFormat::Dat: {
      const Moment tagged = tagMoment(call);
      return CallLog::recordText(storedKeys(call), ClockText::timeText(IsoTime::localTimeOfDay(tagged)),
                                 ClockText::dateText(IsoTime::localDate(tagged)));
    }
    case BatchFormat::Csv:
      return start + "," + end + "," + csvField(shownKeys(call)) + "," + csvField(call.file) + "," +
             secondsText(callStart(call)) + "\r\n";
    case BatchFormat::Jsonl: {
      std::string keys;
      for (const HeardKey& key : call.keys) {
        // Tones are joined with commas, with none before the first.
        keys += std::string(keys.empty() ? "" : ",") + "{\"key\":" + jsonString(std::string(1, key.key)) +
                ",\"start\":" + secondsText(key.start) + ",\"duration\":" + secondsText(key.duration) + "}";
      }
      return "{\"start\":" + jsonString(start) + ",\"end\":" + jsonString(end) +
             ",\"keys\":" + jsonString(shownKeys(call)) + ",\"file\":" + jsonString(call.file) +
             ",\"position\":" + secondsText(callStart(call)) + ",\"tones\":[" + keys + "]}\n";
    }
  }
  // Reached only for a value outside the three formats, and gives an empty record.
  return {};
}

}  // namespace tonalog::BatchFormatText
