#include "publish/MqttBroker.h"

#include <charconv>
#include <optional>

namespace tonalog {

namespace {

constexpr std::string_view kForm = "use mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://...";

MqttUrlProblem problem(std::string reason) {
  return MqttUrlProblem{std::move(reason) + "; " + std::string(kForm)};
}

// The port after a colon: 1 to 65535.
std::optional<std::uint16_t> portNumber(std::string_view text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  // This accepts "1884" but rejects "", "80x" (trailing text), "0", "70000" and a leading minus,
  // which from_chars does not take for unsigned.
  const auto result = std::from_chars(text.data(), end, value);
  if (text.empty() || result.ec != std::errc{} || result.ptr != end || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string MqttBroker::title() const {
  // A host holding a colon is an IPv6 address, stored without brackets, so the brackets go back
  // on: "[::1]:1883".
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(transport == MqttTransport::Tls ? "mqtts://" : "mqtt://") + shownHost + ":" +
         std::to_string(port);
}

std::variant<MqttBroker, MqttUrlProblem> parseMqttUrl(std::string_view url) {
  MqttBroker broker;
  std::string_view rest;
  if (url.starts_with("mqtt://")) {
    rest = url.substr(7);
  } else if (url.starts_with("mqtts://")) {
    // Both the scheme and the port switch to TLS here; a port typed later overrides 8883.
    rest = url.substr(8);
    broker.transport = MqttTransport::Tls;
    broker.port = MqttBroker::kTlsPort;
  } else {
    return problem("not an MQTT URL");
  }
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    const std::string_view prefix = rest.substr(slash + 1);
    // Prefix checks run in order. "a/b" passes, while "" (a URL ending in "/"), "/a", "a/" and
    // "a//b" are each refused.
    if (prefix.find_first_of("+#") != std::string_view::npos)
      return problem("the topic prefix cannot hold + or #");
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/')
      return problem("the topic prefix needs a name between its slashes");
    if (prefix.find("//") != std::string_view::npos) return problem("the topic prefix has an empty level");
    broker.prefix = prefix;
  }
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    // A colon in the user part is refused without quoting it, so a password never appears in the
    // message.
    if (user.find(':') != std::string_view::npos)
      return MqttUrlProblem{
          "a password does not go in the URL, where ps and messages show it: put it in a file named by "
          "--mqtt-password-file, or in TONALOG_MQTT_PASSWORD"};
    if (user.empty()) return problem("the user before @ is empty");
    broker.user = user;
    authority = authority.substr(at + 1);
  }
  std::string_view portText;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return problem("an IPv6 address needs its closing ]");
    broker.host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return problem("unexpected text after the host");
    if (!after.empty()) portText = after.substr(1);
    // The check of "]:" comes after `portText` has been set to empty, which would otherwise pass
    // as no port at all.
    if (after == ":") return problem("the port after : is missing");
  } else {
    const std::size_t colon = authority.find(':');
    broker.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return problem("the port after : is missing");
    }
  }
  if (broker.host.empty()) return problem("the host is missing");
  if (!portText.empty()) {
    const std::optional<std::uint16_t> port = portNumber(portText);
    if (!port) return problem("the port must be a number from 1 to 65535");
    broker.port = *port;
  }
  return broker;
}

}  // namespace tonalog
