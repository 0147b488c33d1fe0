// The parts of publishing that need no broker: the URL, the queue of calls
// waiting for the broker, the topics and Home Assistant's discovery, and the
// journal's fields. The client itself is tested against a real broker in
// the end-to-end tests.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "calls/CallText.h"
#include "publish/JournalSink.h"
#include "publish/MqttBroker.h"
#include "publish/MqttTopics.h"
#include "publish/PublishQueue.h"

namespace tonalog {
namespace {

// A broker in one line, or "problem: REASON".
std::string brokerText(std::string_view url) {
  const auto parsed = parseMqttUrl(url);
  if (const auto* problem = std::get_if<MqttUrlProblem>(&parsed)) return "problem: " + problem->reason;
  const MqttBroker& broker = std::get<MqttBroker>(parsed);
  return broker.title() + " user '" + broker.user + "' prefix " + broker.prefix;
}

TEST(MqttUrl, NamesTheBrokerTheUserAndThePrefix) {
  const std::string form = "; use mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...";
  struct Case {
    const char* url;
    std::string broker;
  };
  const Case cases[] = {
      {"mqtt://broker.lan", "mqtt://broker.lan:1883 user '' prefix tonalog"},
      {"mqtts://broker.lan", "mqtts://broker.lan:8883 user '' prefix tonalog"},
      {"mqtts://alice@broker.lan:8884/home/tonalog",
       "mqtts://broker.lan:8884 user 'alice' prefix home/tonalog"},
      {"mqtt://[::1]:1884/site-a", "mqtt://[::1]:1884 user '' prefix site-a"},
      {"mqtt://10.0.0.2:65535/", "problem: the topic prefix needs a name between its slashes" + form},
      {"http://broker.lan", "problem: not an MQTT URL" + form},
      {"mqtt://", "problem: the host is missing" + form},
      {"mqtt://alice@:1883", "problem: the host is missing" + form},
      {"mqtt://@broker.lan", "problem: the user before @ is empty" + form},
      {"mqtt://broker.lan:", "problem: the port after : is missing" + form},
      {"mqtt://broker.lan:0", "problem: the port must be a number from 1 to 65535" + form},
      {"mqtt://broker.lan:65536", "problem: the port must be a number from 1 to 65535" + form},
      {"mqtt://broker.lan:18x3", "problem: the port must be a number from 1 to 65535" + form},
      {"mqtt://[::1", "problem: an IPv6 address needs its closing ]" + form},
      {"mqtt://broker.lan/calls/#", "problem: the topic prefix cannot hold + or #" + form},
      {"mqtt://broker.lan/+/calls", "problem: the topic prefix cannot hold + or #" + form},
      {"mqtt://broker.lan/home//calls", "problem: the topic prefix has an empty level" + form},
  };
  for (const Case& c : cases) EXPECT_EQ(brokerText(c.url), c.broker) << c.url;
}

TEST(MqttUrl, APasswordInTheUrlIsRefusedWithoutBeingRepeated) {
  const std::string text = brokerText("mqtt://alice:s3cret@broker.lan");
  EXPECT_EQ(text.rfind("problem: a password does not go in the URL", 0), 0u) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

Outgoing message(const std::string& label) { return Outgoing{"tonalog/1/call", "{}", label}; }

// The labels of the queue's messages as they would be handed now, with ids from `firstId` on; hands them.
std::string handAll(PublishQueue& queue, int firstId) {
  std::string handed;
  for (int id = firstId; const Outgoing* next = queue.nextToHand(); ++id) {
    handed += next->label;
    queue.handed(id);
  }
  return handed;
}

TEST(PublishQueue, HandsAWindowInOrderAndMoreAsTheBrokerAcknowledges) {
  PublishQueue queue(10, 2);
  for (const char* label : {"a", "b", "c", "d"}) queue.push(message(label));
  EXPECT_EQ(handAll(queue, 1), "ab");
  EXPECT_TRUE(queue.acknowledged(2));  // acknowledgements may come in any order
  EXPECT_EQ(handAll(queue, 3), "c");
  EXPECT_TRUE(queue.acknowledged(1));
  EXPECT_FALSE(queue.acknowledged(1));
  EXPECT_EQ(handAll(queue, 4), "d");
  EXPECT_EQ(queue.size(), 2u);
}

TEST(PublishQueue, AfterALostConnectionTheMessagesOutAreHandedAgainFirst) {
  PublishQueue queue(10, 3);
  for (const char* label : {"a", "b", "c", "d"}) queue.push(message(label));
  EXPECT_EQ(handAll(queue, 1), "abc");
  EXPECT_TRUE(queue.acknowledged(1));
  queue.connectionLost();
  EXPECT_FALSE(queue.acknowledged(2));  // the old connection's id no longer counts
  EXPECT_EQ(handAll(queue, 10), "bcd");
  EXPECT_TRUE(queue.acknowledged(10));
  EXPECT_EQ(queue.size(), 2u);
}

TEST(PublishQueue, AFullQueueDropsTheOldestWhetherOutOrNot) {
  PublishQueue queue(3, 2);
  for (const char* label : {"a", "b", "c"}) EXPECT_FALSE(queue.push(message(label)));
  EXPECT_EQ(handAll(queue, 1), "ab");
  const std::optional<Outgoing> dropped = queue.push(message("d"));
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->label, "a");
  EXPECT_FALSE(queue.acknowledged(1));
  EXPECT_EQ(handAll(queue, 3), "c");  // b is still out, so one more fits the window
  EXPECT_EQ(queue.push(message("e"))->label, "b");
  EXPECT_EQ(queue.size(), 3u);
  queue.connectionLost();
  EXPECT_EQ(handAll(queue, 4), "cd");
}

TEST(MqttTopics, DiscoveryMakesEachLineOneDeviceWithANumberAndAnEvent) {
  const std::vector<MqttTopics::Retained> messages =
      MqttTopics::discovery("homeassistant", "home/tonalog", "2");
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].topic, "homeassistant/sensor/home_tonalog/line_2_last_number/config");
  EXPECT_EQ(messages[1].topic, "homeassistant/event/home_tonalog/line_2_call/config");
  const nlohmann::json number = nlohmann::json::parse(messages[0].payload);
  const nlohmann::json event = nlohmann::json::parse(messages[1].payload);
  for (const nlohmann::json& config : {number, event}) {
    EXPECT_EQ(config["state_topic"], "home/tonalog/2/call");
    EXPECT_EQ(config["availability_topic"], "home/tonalog/status");
    EXPECT_EQ(config["device"], number["device"]);  // one device for the line
    // value_json.keys would be the mapping's keys() method in a template, not the field.
    EXPECT_NE(config["value_template"].get<std::string>().find("value_json['keys']"), std::string::npos);
  }
  EXPECT_NE(number["unique_id"], event["unique_id"]);
  EXPECT_EQ(event["event_types"], nlohmann::json::array({"call"}));
  EXPECT_EQ(number["device"]["identifiers"][0], "home_tonalog_line_2");
}

Call callOf(const std::string& keys) {
  Call call;
  call.source = CallSource{"1", "script:calls.script"};
  for (const char key : keys) call.keys.push_back({key, {}, 1.5, 0.08, std::nullopt});
  call.storedKeys = keys;
  return call;
}

// The journal's entries, as a test reads them; fails every send when told to.
class RecordedJournal final : public JournalWriter {
 public:
  int send(const std::vector<std::string>& fields) override {
    entries.push_back(fields);
    return result;
  }
  std::vector<std::vector<std::string>> entries;
  int result = 0;
};

TEST(JournalSink, EachCallIsAnEntryWithTheScalarCallFields) {
  RecordedJournal journal;
  std::ostringstream messages;
  Notices notices(&messages);
  JournalSink sink(journal, notices);
  sink.take(callOf("555C"));
  ASSERT_EQ(journal.entries.size(), 1u);
  const nlohmann::ordered_json json = CallText::json(callOf("555C"));
  const std::vector<std::string> expected{
      "MESSAGE=call 555C on line 1",
      "PRIORITY=6",
      "SYSLOG_IDENTIFIER=tonalog",
      "TONALOG_LINE=1",
      "TONALOG_FILE=script:calls.script",
      "TONALOG_START=" + json["start"].get<std::string>(),
      "TONALOG_END=" + json["end"].get<std::string>(),
      "TONALOG_KEYS=555C",
      "TONALOG_POSITION=1.5",
  };
  EXPECT_EQ(journal.entries[0], expected);
  EXPECT_EQ(messages.str(), "");
}

TEST(JournalSink, AJournalThatCannotBeWrittenIsSaidOnce) {
  RecordedJournal journal;
  journal.result = -ECONNREFUSED;
  std::ostringstream messages;
  Notices notices(&messages);
  JournalSink sink(journal, notices);
  sink.take(callOf("1"));
  sink.take(callOf("2"));
  EXPECT_EQ(journal.entries.size(), 2u);
  EXPECT_EQ(
      messages.str(),
      "tonalog: the systemd journal cannot be written (Connection refused); the calls still go to the log\n");
}

}  // namespace
}  // namespace tonalog
