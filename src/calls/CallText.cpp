#include "calls/CallText.h"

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

}  // namespace

std::string header(CallFormat format) {
  return format == CallFormat::Csv ? "start,end,keys,file,position,line\r\n" : "";
}

nlohmann::ordered_json json(const Call& call) {
  nlohmann::ordered_json object;
  object["line"] = call.source.line;
  object["file"] = call.source.name;
  object["start"] = IsoTime::text(call.start);
  object["end"] = IsoTime::text(call.end);
  object["keys"] = shownKeys(call);
  object["position"] = milliseconds(position(call));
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
    case CallFormat::Jsonl:
      return json(call).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  }
  return {};
}

}  // namespace tonalog::CallText
