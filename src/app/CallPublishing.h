// The destinations of calls beyond the screen, the log and standard output:
// an MQTT broker when --mqtt names one, and the systemd journal when systemd
// started the program. Both are set up before decoding starts, so a broker
// that refuses the login ends the run before it begins.
//
// The broker's password comes from --mqtt-password-file (the file's first
// line) or from TONALOG_MQTT_PASSWORD, never from the command line. Once
// read, the variable's text is wiped from the process's environment, so
// neither `ps e` nor /proc shows it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "calls/CallSink.h"
#include "publish/JournalSink.h"
#include "publish/MqttSink.h"
#include "publish/Notices.h"

namespace tonalog {

// Why publishing cannot start, and the exit status that says so.
struct PublishingFailure {
  static constexpr int kUnreadablePassword = 2;  // a mistake in how the program was started
  static constexpr int kBrokerRefused = 1;       // the broker may be mended or come up later

  std::string message;
  int status;
};

class CallPublishing {
 public:
  static constexpr const char* kPasswordVariable = "TONALOG_MQTT_PASSWORD";

  // `logTitle` names the log for messages about calls that did not reach the broker.
  CallPublishing(std::optional<MqttOptions> mqtt, std::string logTitle, Notices& notices)
      : mqtt_(std::move(mqtt)), logTitle_(std::move(logTitle)), notices_(notices) {}

  // Reads the password and connects to the broker, which hears of `lines`
  // (their labels); the failure that ends the run, if any.
  std::optional<PublishingFailure> start(const std::vector<std::string>& lines);
  // The sinks, in the order calls reach them.
  CallSinks sinks();
  // Publishes what is still queued and disconnects.
  void close();

 private:
  std::optional<MqttOptions> mqtt_;
  std::string logTitle_;
  Notices& notices_;
  SystemJournal journal_;
  std::unique_ptr<MqttSink> broker_;
  std::unique_ptr<JournalSink> journalSink_;
};

}  // namespace tonalog
