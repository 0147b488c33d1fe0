/*
 * Gathers the call sinks beyond the screen. start reads the broker password, makes the journal
 * sink under systemd and connects the broker. sinks() then hands out whichever of the two exist,
 * and close() ends the broker's session. start must run before sinks() for either sink to appear.
 */
#include "app/CallPublishing.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tonalog {

namespace {

// The password file's first line, without its line end.
std::optional<std::string> passwordFromFile(const std::string& name, std::string& problem) {
  std::ifstream file(name);
  if (!file) {
    problem = "--mqtt-password-file " + name + ": cannot be read (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  std::string password;
  // An empty file gives an empty password, not a failure; a CRLF line end loses its carriage
  // return below.
  std::getline(file, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

// The password in the environment, if any; its text is wiped where /proc shows it, and the variable removed.
std::optional<std::string> passwordFromEnvironment() {
  char* value = std::getenv(CallPublishing::kPasswordVariable);
  if (value == nullptr) return std::nullopt;
  std::string password = value;
  std::memset(value, 0, password.size());
  ::unsetenv(CallPublishing::kPasswordVariable);
  return password;
}

}  // namespace

std::optional<PublishingFailure> CallPublishing::start(const std::vector<std::string>& lines) {
  // Read before anything else, so the variable is wiped and removed even when a file gives the
  // password or --mqtt is absent.
  std::optional<std::string> environmentPassword = passwordFromEnvironment();
  if (JournalSink::underSystemd()) journalSink_ = std::make_unique<JournalSink>(journal_, notices_);
  if (!mqtt_) return std::nullopt;
  MqttSettings settings;
  settings.broker = mqtt_->broker;
  settings.caFile = mqtt_->caFile;
  settings.discoveryPrefix = mqtt_->discoveryPrefix;
  settings.lines = lines;
  settings.logTitle = logTitle_;
  if (mqtt_->passwordFile) {
    std::string problem;
    settings.password = passwordFromFile(*mqtt_->passwordFile, problem);
    if (!settings.password) return PublishingFailure{problem, PublishingFailure::kUnreadablePassword};
  } else {
    settings.password = std::move(environmentPassword);
  }
  broker_ = std::make_unique<MqttSink>(std::move(settings), notices_);
  if (std::optional<std::string> problem = broker_->start()) {
    // Dropped so that sinks() and close() see no broker after a refused start.
    broker_.reset();
    return PublishingFailure{*problem, PublishingFailure::kBrokerRefused};
  }
  return std::nullopt;
}

CallSinks CallPublishing::sinks() {
  CallSinks sinks;
  // Broker first, then journal: the order in which calls reach them.
  if (broker_) sinks.push_back(broker_.get());
  if (journalSink_) sinks.push_back(journalSink_.get());
  return sinks;
}

void CallPublishing::close() {
  if (broker_) broker_->close();
}

}  // namespace tonalog
