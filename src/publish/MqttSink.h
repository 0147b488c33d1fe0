// Calls published to an MQTT broker, for home automation and for many
// loggers reporting to one place (see MqttTopics.h for the topics).
//
// Nothing waits for the broker: `take` copies the call for the client's own
// network thread and returns; that thread makes the call's message, puts it
// in a bounded queue, publishes it (QoS 1) and removes it once the broker
// has acknowledged it. While the broker
// is away, calls wait in the queue and go out in order after reconnection;
// the thread tries again after 1, 2, 4, ... seconds, at most 30 apart. A
// call that was out when the connection went is published again, so a
// subscriber can see it twice: its "id" (the run's random tag and the call's
// number in the run, 9c1e5f3a-7) tells. When the queue is full the oldest
// call is dropped, and said; the log, written before any other output, has
// them all.
//
// The client is libmosquitto, from the broker's own project: it keeps the
// protocol, TLS and the will; the thread (a poll on the socket and a wake-up
// descriptor), the retries and the queue are ours, so that no error ends the
// retries, every dropped call is known, and the caller makes no system call
// but one wake-up per burst of calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "calls/CallSink.h"
#include "publish/MqttBroker.h"
#include "publish/Notices.h"

namespace tonalog {

struct MqttSettings {
  MqttBroker broker;
  std::optional<std::string> password;         // with the broker's user
  std::optional<std::string> caFile;           // mqtts: the certificates to trust instead of the system's
  std::optional<std::string> discoveryPrefix;  // Home Assistant's; none: no discovery
  std::vector<std::string> lines{"1"};         // the lines that discovery announces
  std::string logTitle = "DTMF.DAT";           // the log that keeps every call, for messages
};

class MqttSink final : public CallSink {
 public:
  static constexpr std::size_t kQueueCapacity = 10'000;  // calls waiting for the broker
  static constexpr std::size_t kWindow = 20;             // calls out at a time, unacknowledged
  static constexpr std::chrono::seconds kStartWait{5};   // for the broker's first answer
  static constexpr std::chrono::seconds kFlushLimit{5};  // at the end, for the queue to empty
  static constexpr std::chrono::seconds kLongestRetryWait{30};

  MqttSink(MqttSettings settings, Notices& notices);
  ~MqttSink() override;
  MqttSink(const MqttSink&) = delete;
  MqttSink& operator=(const MqttSink&) = delete;

  // Starts the network thread and waits up to kStartWait for the broker's
  // answer. A broker that cannot be reached yet is said and tried again
  // (calls queue meanwhile); a broker that refuses the login, or a client
  // that cannot be set up, is a start-up failure: its message, and the
  // client stopped.
  std::optional<std::string> start();

  // Queues the call's message; never waits for the network.
  void take(const Call& call) override;

  // The clean end: publishes what is queued and then "offline" (waiting at
  // most kFlushLimit), disconnects, and says how many calls were left
  // unpublished, if any.
  void close();

 private:
  struct Client;
  std::unique_ptr<Client> client_;
};

}  // namespace tonalog
