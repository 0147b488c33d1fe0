// A call as each output format writes it: the fields of csv and jsonl, their
// quoting and escaping, and dat as the record.
#include "calls/CallText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TimeZone.h"
#include "base/IsoTime.h"
#include "calls/CallLog.h"

namespace tonalog {
namespace {

using testing::TimeZone;

// A call of `keys` starting `at` seconds into a source begun at 2024-05-01T12:00:00Z,
// each key 80 ms long and 160 ms after the one before.
Call callOf(const std::string& keys, double at = 10, const std::string& file = "calls.wav") {
  Call call;
  call.source = CallSource{"1", file};
  const Moment begun = *IsoTime::parse("2024-05-01T12:00:00Z");
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double position = at + 0.16 * static_cast<double>(i);
    call.keys.push_back({keys[i], begun + std::chrono::microseconds(std::llround(position * 1e6)), position,
                         0.08, std::nullopt});
  }
  call.start = call.keys.front().onset;
  call.end = call.keys.back().onset + std::chrono::milliseconds(80);
  call.storedKeys = "stored";
  call.recorded = Stamp{{1, 2, 3, 0}, {2024, 5, 1}};
  return call;
}

TEST(CallText, CsvGivesStartEndKeysFileAndPositionAndLine) {
  const TimeZone berlin("Europe/Berlin");
  EXPECT_EQ(CallText::header(CallFormat::Csv), "start,end,keys,file,position,line\r\n");
  EXPECT_EQ(CallText::header(CallFormat::Jsonl), "");
  EXPECT_EQ(CallText::header(CallFormat::Dat), "");
  EXPECT_EQ(CallText::text(callOf("1C#", 10.25), CallFormat::Csv),
            "2024-05-01T14:00:10.250+02:00,2024-05-01T14:00:10.650+02:00,1C#,calls.wav,10.250,1\r\n");
  EXPECT_EQ(
      CallText::text(callOf("4", 0.5, "a \"b\", c.wav"), CallFormat::Csv),
      "2024-05-01T14:00:00.500+02:00,2024-05-01T14:00:00.580+02:00,4,\"a \"\"b\"\", c.wav\",0.500,1\r\n");
}

TEST(CallText, JsonlIsOneParsableObjectWithEveryField) {
  const TimeZone berlin("Europe/Berlin");
  Call call = callOf("1C", 10.25, "x\\\"y\n.wav");
  call.keys[1].level = -12.5;
  const std::string line = CallText::text(call, CallFormat::Jsonl);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // one line, whatever the file's name holds
  const nlohmann::json parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["line"], "1");
  EXPECT_EQ(parsed["file"], "x\\\"y\n.wav");
  EXPECT_EQ(parsed["start"], "2024-05-01T14:00:10.250+02:00");
  EXPECT_EQ(parsed["end"], "2024-05-01T14:00:10.490+02:00");
  EXPECT_EQ(parsed["keys"], "1C");
  EXPECT_EQ(parsed["position"], 10.25);
  ASSERT_EQ(parsed["tones"].size(), 2u);
  EXPECT_EQ(parsed["tones"][1]["key"], "C");
  EXPECT_EQ(parsed["tones"][1]["at"], "2024-05-01T14:00:10.410+02:00");
  EXPECT_EQ(parsed["tones"][1]["position"], 10.41);
  EXPECT_EQ(parsed["tones"][1]["duration"], 0.08);
  EXPECT_EQ(parsed["tones"][1]["level"], -12.5);
  EXPECT_TRUE(parsed["tones"][0]["level"].is_null());
}

TEST(CallText, InvalidUtf8InAFileNameStillGivesValidJson) {
  const std::string line = CallText::text(callOf("5", 1, "bad\xff\xfe.wav"), CallFormat::Jsonl);
  const nlohmann::json parsed = nlohmann::json::parse(line);
  EXPECT_EQ(parsed["file"], "bad\xEF\xBF\xBD\xEF\xBF\xBD.wav");  // each byte replaced by U+FFFD
}

// The jsonl line is written without building the object: it must be the
// object's own dump, whatever the numbers and names hold.
TEST(CallText, JsonlIsTheCallsObjectDumped) {
  const TimeZone berlin("Europe/Berlin");
  std::vector<Call> calls{callOf("1"), callOf("123A456B789C*0#D", 3599.9996, "a \"b\"\\c\t\x01.wav"),
                          callOf("5", 1, "bad\xff\xfe.wav"), callOf("9", 1e7 + 0.001, "s\xc3\xa4ge.flac")};
  calls[0].source.line = "Kan\xc3\xa4l \"7\"";
  const double levels[] = {-12.5, -3, 0, 1e-7, -0.0, 123456789.125, std::nan("")};
  for (std::size_t i = 0; i < calls[1].keys.size(); ++i) {
    HeardKey& key = calls[1].keys[i];
    if (i < std::size(levels)) key.level = levels[i];
    key.duration = 0.0404 * static_cast<double>(i);
  }
  Call none = callOf("1");
  none.keys.clear();
  calls.push_back(none);
  for (const Call& call : calls) {
    EXPECT_EQ(
        CallText::text(call, CallFormat::Jsonl),
        CallText::json(call).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n")
        << call.source.name;
  }
}

TEST(CallText, DatIsTheRecord) {
  const Call call = callOf("123");
  EXPECT_EQ(CallText::text(call, CallFormat::Dat), CallLog::recordText(call));
}

}  // namespace
}  // namespace tonalog
