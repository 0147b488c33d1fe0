// Where the messages of work done on another thread go (the MQTT client's
// connection lost and regained, calls dropped or left unpublished): to a
// stream as they come (standard error, in an unattended run), or held until
// the caller can show them (the dialogue, whose screen is the terminal until
// the run ends). Safe to use from any thread.
#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tonalog {

class Notices {
 public:
  // Messages go to `live` as they come; with none, they are held.
  explicit Notices(std::ostream* live) : live_(live) {}

  // One message, "tonalog: " and a line end added.
  void say(const std::string& message);
  // The messages held so far, taken out.
  std::vector<std::string> takeHeld();

 private:
  std::mutex mutex_;
  std::ostream* live_;
  std::vector<std::string> held_;
};

}  // namespace tonalog
