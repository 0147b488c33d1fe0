// Where calls are published: an MQTT broker named by a URL,
//
//   mqtt://[USER@]HOST[:PORT][/PREFIX]    plain TCP, port 1883 by default
//   mqtts://[USER@]HOST[:PORT][/PREFIX]   TLS, port 8883 by default
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets. PREFIX
// (tonalog by default) begins every topic the program publishes; it may
// have several levels (home/tonalog) but no MQTT wildcard (+ or #). A
// password is never part of the URL, which shows in `ps` and in messages: it
// comes from a file or the environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tonalog {

enum class MqttTransport : std::uint8_t { Plain, Tls };

struct MqttBroker {
  static constexpr std::uint16_t kPlainPort = 1883;
  static constexpr std::uint16_t kTlsPort = 8883;

  MqttTransport transport = MqttTransport::Plain;
  std::string host;
  std::uint16_t port = kPlainPort;
  std::string user;                // empty: no login
  std::string prefix = "tonalog";  // the topics' first levels

  // How messages name the broker: "mqtt://broker.lan:1883", with no user.
  std::string title() const;
};

// Why a URL cannot be used, in words that fit after "--mqtt: ".
struct MqttUrlProblem {
  std::string reason;
};

// The broker a URL names, or why it names none. A problem never quotes the
// text after a colon in the user part, which could be a password.
std::variant<MqttBroker, MqttUrlProblem> parseMqttUrl(std::string_view url);

}  // namespace tonalog
