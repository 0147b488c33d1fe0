// A call found in a recording, as each output format of --decode writes it.
#include "batch/BatchFormat.h"

#include <gtest/gtest.h>

#include "TimeZone.h"

namespace tonalog {
namespace {

using testing::TimeZone;

// A call of `keys` starting `at` seconds into a recording begun at 2024-05-01T12:00:00Z,
// each key 80 ms long and 160 ms after the one before.
DecodedCall callOf(const std::string& keys, double at = 10, const std::string& file = "calls.wav") {
  DecodedCall call;
  call.file = file;
  call.recordingStart = *IsoTime::parse("2024-05-01T12:00:00Z");
  for (std::size_t i = 0; i < keys.size(); ++i)
    call.keys.push_back({keys[i], at + 0.16 * static_cast<double>(i), 0.08});
  return call;
}

TEST(BatchFormat, DatIsTheCallRecordTaggedAtTheEndOfTheLastKeyPlusTheGap) {
  const TimeZone utc("UTC");
  struct Case {
    std::string keys;
    std::string record;
  };
  const std::string keys29(29, '7');
  const std::string keys30(30, '8');
  const Case cases[] = {
      // the 7th key ends at 11.04 s, tagged 2 s later: 12:00:13.04 shows as 12:00:13
      {"5550123", "5550123                      12:00:13            05-01-2024\r\n"},
      // the 4th ends at 10.56 s: 12:00:12.56 rounds to 12:00:13
      {"1C*#", "1c*#                         12:00:13            05-01-2024\r\n"},
      // the 29th key ends at 14.56 s, the 30th at 14.72 s: both tagged at 12:00:17 (rounded)
      {keys29, keys29 + std::string("12:00:17            05-01-2024\r\n")},
      {keys30, keys30 + "\r\n" + std::string(29, ' ') + "12:00:17            05-01-2024\r\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BatchFormatText::call(callOf(c.keys), BatchFormat::Dat), c.record) << c.keys;
  DecodedCall late =
      callOf("9", 43197.9);  // ends at 23:59:57.98, tagged at 23:59:59.98: the clock's 24:00:00
  EXPECT_EQ(BatchFormatText::call(late, BatchFormat::Dat),
            "9                            24:00:00            05-01-2024\r\n");
  late.gapSeconds = 2.5;  // tagged in the next day
  EXPECT_EQ(BatchFormatText::call(late, BatchFormat::Dat),
            "9                            00:00:00            05-02-2024\r\n");
}

TEST(BatchFormat, DatKeepsTheFirstHundredKeysAsTheDigitSlotsDo) {
  std::string keys(99, '1');
  keys += "C2345";
  EXPECT_EQ(BatchFormatText::storedKeys(callOf(keys)), std::string(99, '1') + "c");
}

TEST(BatchFormat, CsvAndJsonlGiveStartEndKeysFileAndPosition) {
  const TimeZone berlin("Europe/Berlin");
  EXPECT_EQ(BatchFormatText::header(BatchFormat::Csv), "start,end,keys,file,position\r\n");
  EXPECT_EQ(BatchFormatText::header(BatchFormat::Jsonl), "");
  EXPECT_EQ(BatchFormatText::header(BatchFormat::Dat), "");
  EXPECT_EQ(BatchFormatText::call(callOf("1C#", 10.25), BatchFormat::Csv),
            "2024-05-01T14:00:10.250+02:00,2024-05-01T14:00:10.650+02:00,1C#,calls.wav,10.250\r\n");
  EXPECT_EQ(BatchFormatText::call(callOf("4", 0.5, "a \"b\", c.wav"), BatchFormat::Csv),
            "2024-05-01T14:00:00.500+02:00,2024-05-01T14:00:00.580+02:00,4,\"a \"\"b\"\", c.wav\",0.500\r\n");
  EXPECT_EQ(
      BatchFormatText::call(callOf("1C", 10.25, "x\\\"y\n.wav"), BatchFormat::Jsonl),
      "{\"start\":\"2024-05-01T14:00:10.250+02:00\",\"end\":\"2024-05-01T14:00:10.490+02:00\",\"keys\":"
      "\"1C\","
      "\"file\":\"x\\\\\\\"y\\u000a.wav\",\"position\":10.250,\"tones\":[{\"key\":\"1\",\"start\":10.250,"
      "\"duration\":0.080},{\"key\":\"C\",\"start\":10.410,\"duration\":0.080}]}\n");
}

}  // namespace
}  // namespace tonalog
