#include "calls/CallText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "base/IsoTime.h"
#include "calls/CallLog.h"

namespace tonalog::CallText {

namespace {

// Seconds to the millisecond.
double milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

// Seconds with three decimals, for csv.
std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
  return buffer;
}

// The keys as heard.
std::string shownKeys(const Call& call) {
  std::string keys;
  for (const HeardKey& key : call.keys) keys += key.key;
  return keys;
}

// The first key's position in its source.
double position(const Call& call) { return call.keys.empty() ? 0 : call.keys.front().position; }

// A csv field, quoted when it holds a comma, a quote or a line end.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// One key as jsonl shows it.
nlohmann::ordered_json toneJson(const HeardKey& key) {
  nlohmann::ordered_json tone;
  tone["key"] = std::string(1, key.key);
  tone["at"] = IsoTime::text(key.onset);
  tone["position"] = milliseconds(key.position);
  tone["duration"] = milliseconds(key.duration);
  tone["level"] = key.level ? nlohmann::ordered_json(*key.level) : nlohmann::ordered_json(nullptr);
  return tone;
}

// What dumps use: invalid UTF-8 is replaced, not thrown at.
std::string dumped(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The call's fields before its tones, in their order.
nlohmann::ordered_json callFields(const Call& call) {
  nlohmann::ordered_json object;
  object["line"] = call.source.line;
  object["file"] = call.source.name;
  object["start"] = IsoTime::text(call.start);
  object["end"] = IsoTime::text(call.end);
  object["keys"] = shownKeys(call);
  object["position"] = milliseconds(position(call));
  return object;
}

// Appends `text` as the json writer writes a string: printable ASCII with no
// quote or backslash as it is, anything else through the writer itself.
void appendString(std::string& out, const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(),
                                 [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (!plain) {
    out += dumped(text);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

// Appends `value` as the json writer writes a number: its own shortest form
// that reads back the same (the function its dump calls), null for what JSON
// cannot hold.
void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> digits;
  char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// Appends one key as jsonl shows it: the text of toneJson(key) dumped.
void appendTone(std::string& out, const HeardKey& key) {
  out += "{\"key\":";
  appendString(out, std::string(1, key.key));
  out += ",\"at\":";
  appendString(out, IsoTime::text(key.onset));
  out += ",\"position\":";
  appendNumber(out, milliseconds(key.position));
  out += ",\"duration\":";
  appendNumber(out, milliseconds(key.duration));
  out += ",\"level\":";
  if (key.level) {
    appendNumber(out, *key.level);
  } else {
    out += "null";
  }
  out += '}';
}

// The call's jsonl line: json(call) dumped, its tones written straight onto
// the text. A busy line's call holds thousands of keys, and building each as
// an object of its own would cost more than hearing them.
std::string jsonLine(const Call& call) {
  std::string line = dumped(callFields(call));
  line.pop_back();  // the object's closing brace: the tones come first
  line += ",\"tones\":[";
  line.reserve(line.size() + 96 * call.keys.size());
  for (std::size_t i = 0; i < call.keys.size(); ++i) {
    if (i > 0) line += ',';
    appendTone(line, call.keys[i]);
  }
  line += "]}\n";
  return line;
}

}  // namespace

std::string header(CallFormat format) {
  return format == CallFormat::Csv ? "start,end,keys,file,position,line\r\n" : "";
}

nlohmann::ordered_json json(const Call& call) {
  nlohmann::ordered_json object = callFields(call);
  object["tones"] = nlohmann::ordered_json::array();
  for (const HeardKey& key : call.keys) object["tones"].push_back(toneJson(key));
  return object;
}

std::string text(const Call& call, CallFormat format) {
  switch (format) {
    case CallFormat::Dat: return CallLog::recordText(call);
    case CallFormat::Csv:
      return IsoTime::text(call.start) + "," + IsoTime::text(call.end) + "," + csvField(shownKeys(call)) +
             "," + csvField(call.source.name) + "," + secondsText(position(call)) + "," +
             csvField(call.source.line) + "\r\n";
    case CallFormat::Jsonl: return jsonLine(call);
  }
  return {};
}

}  // namespace tonalog::CallText
