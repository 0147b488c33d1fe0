/*
 * Builds the topic names and the retained Home Assistant discovery messages for each line.
 * entity() fills what both entities of a line share: the call topic as state, the status topic
 * with its online and offline payloads as availability, and one device per line. discovery() adds
 * each entity's own fields and pairs each JSON with its config topic. nodeId() makes the prefix
 * fit into discovery topics and unique ids.
 */
#include "publish/MqttTopics.h"

#include <nlohmann/json.hpp>

namespace tonalog::MqttTopics {

namespace {

// The prefix as a discovery node id: letters, digits, _ and - only.
std::string nodeId(const std::string& prefix) {
  std::string id = prefix;
  for (char& c : id) {
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    // Each character is replaced, not removed, so the length is kept: "home/dtmf" becomes
    // "home_dtmf".
    if (!kept) c = '_';
  }
  return id;
}

// What both entities of a line share: where calls and availability come from, and the device.
nlohmann::ordered_json entity(const std::string& prefix, const std::string& line, const std::string& name,
                              const std::string& uniqueId) {
  nlohmann::ordered_json config;
  config["name"] = name;
  config["unique_id"] = uniqueId;
  config["state_topic"] = callTopic(prefix, line);
  config["availability_topic"] = statusTopic(prefix);
  config["payload_available"] = kOnline;
  config["payload_not_available"] = kOffline;
  // The identifier joins the node and the line, so both entities of one line land on one device,
  // and each line under each prefix is its own device.
  config["device"] = {{"identifiers", {nodeId(prefix) + "_line_" + line}},
                      {"name", "Tonalog line " + line},
                      {"manufacturer", "Tonalog"},
                      {"model", "DTMF call logger"}};
  return config;
}

}  // namespace

std::string callTopic(const std::string& prefix, const std::string& line) {
  return prefix + "/" + line + "/call";
}

std::string statusTopic(const std::string& prefix) { return prefix + "/status"; }

std::vector<Retained> discovery(const std::string& discoveryPrefix, const std::string& prefix,
                                const std::string& line) {
  const std::string node = nodeId(prefix);
  // Only the object id is made safe here; the state topics keep the line as given, e.g. line "1"
  // gives object "line_1" and state topic PREFIX/1/call.
  const std::string object = "line_" + nodeId(line);
  // value_json['keys'], not value_json.keys, which a template reads as the mapping's keys() method.
  nlohmann::ordered_json number = entity(prefix, line, "Last number", node + "_" + object + "_last_number");
  number["value_template"] = "{{ value_json['keys'][:255] }}";  // a sensor's state holds 255 characters
  number["json_attributes_topic"] = callTopic(prefix, line);
  number["icon"] = "mdi:phone-dial";
  nlohmann::ordered_json call = entity(prefix, line, "Call", node + "_" + object + "_call");
  call["event_types"] = {"call"};
  // The event entity needs an event_type, so the template rebuilds the call's JSON as an object
  // with event_type "call" and only keys, start and id, serialised with tojson.
  call["value_template"] =
      "{{ {'event_type': 'call', 'keys': value_json['keys'], 'start': value_json['start'], "
      "'id': value_json['id']} | tojson }}";
  call["icon"] = "mdi:phone-incoming";
  // With prefix "tonalog" and line "1", the first topic is
  // homeassistant/sensor/tonalog/line_1_last_number/config when discoveryPrefix is
  // "homeassistant".
  return {
      {discoveryPrefix + "/sensor/" + node + "/" + object + "_last_number/config", number.dump()},
      {discoveryPrefix + "/event/" + node + "/" + object + "_call/config", call.dump()},
  };
}

}  // namespace tonalog::MqttTopics
