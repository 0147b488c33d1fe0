// The topics and retained messages the program publishes under its prefix,
// and the Home Assistant discovery that makes each line a device.
//
//   PREFIX/LINE/call   each call, as the JSON of --format jsonl with an "id"
//                      first (QoS 1, not retained)
//   PREFIX/status      "online" while connected, "offline" after a clean end
//                      or, as the broker's last will, when the connection
//                      dies (retained)
//   DISCOVERY/sensor/NODE/line_LINE_last_number/config
//   DISCOVERY/event/NODE/line_LINE_call/config
//                      Home Assistant's discovery (retained): a device
//                      "Tonalog line LINE" with a sensor showing the last
//                      number and an event entity firing on each call, both
//                      available while PREFIX/status is "online"
//
// DISCOVERY is homeassistant unless --mqtt-discovery names another prefix;
// NODE is PREFIX with each character outside A-Z a-z 0-9 _ - as _, so that
// two loggers with different prefixes are two sets of devices.
#pragma once

#include <string>
#include <vector>

namespace tonalog::MqttTopics {

inline constexpr const char* kOnline = "online";
inline constexpr const char* kOffline = "offline";
inline constexpr const char* kDefaultDiscoveryPrefix = "homeassistant";

std::string callTopic(const std::string& prefix, const std::string& line);
std::string statusTopic(const std::string& prefix);

// A retained message: its topic and payload.
struct Retained {
  std::string topic;
  std::string payload;
};

// The discovery messages for one line.
std::vector<Retained> discovery(const std::string& discoveryPrefix, const std::string& prefix,
                                const std::string& line);

}  // namespace tonalog::MqttTopics
