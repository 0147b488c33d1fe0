// A time zone set for the life of the object (TZ and tzset), and the one
// before it put back afterwards, for tests of local times.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tonalog::testing {

class TimeZone {
 public:
  explicit TimeZone(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~TimeZone() {
    if (previous_)
      ::setenv("TZ", previous_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace tonalog::testing
