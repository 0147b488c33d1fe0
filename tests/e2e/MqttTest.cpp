// Calls published to an MQTT broker, end to end: the real program, a real
// mosquitto broker of the test's own on a free loopback port, and a real
// subscriber (mosquitto_sub). Covered here: the calls of a script receiver
// and of a recording arrive as their jsonl lines with an id; the status and
// Home Assistant's discovery are retained; a refused login is status 1
// naming the broker, and the password shows nowhere; a broker killed in the
// middle of a run and started again five seconds later loses no call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProcessHelpers.h"

namespace tonalog::test {
namespace {

using namespace std::chrono_literals;

// Whether an unattended run's standard error holds its start line and nothing else.
bool onlyTheStartLine(const std::string& err) {
  return err.starts_with("tonalog: listening to ") && err.find('\n') == err.size() - 1;
}

const std::filesystem::path kBroker = "/usr/sbin/mosquitto";
const std::filesystem::path kSubscribe = "/usr/bin/mosquitto_sub";
const std::filesystem::path kPublish = "/usr/bin/mosquitto_pub";
const std::filesystem::path kPasswords = "/usr/bin/mosquitto_passwd";

bool brokerInstalled() {
  for (const auto& tool : {kBroker, kSubscribe, kPublish, kPasswords})
    if (!std::filesystem::exists(tool)) return false;
  return true;
}

#define SKIP_WITHOUT_BROKER() \
  if (!brokerInstalled()) GTEST_SKIP() << "mosquitto is not installed (script/bootstrap --test installs it)"

// Waits until `done` holds, checking every 20 ms; whether it did within `timeout`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A process in the background with no terminal: standard input from
// /dev/null, standard output and error to files in `dir`. Killed when the
// object goes, if still running.
class Background {
 public:
  Background(const std::string& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& dir, const std::string& name,
             const std::vector<std::string>& environment = {})
      : out_(dir / (name + ".out")), err_(dir / (name + ".err")) {
    const ExecArguments exec(program, arguments, environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int failed = posix_spawn(&pid_, exec.program(), &actions, nullptr, exec.argv(), exec.envp());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
  }
  ~Background() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) { ::kill(pid_, number); }
  // Waits for the end; nothing when it outlives the timeout.
  std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout = kDefaultTimeout) {
    std::optional<ExitStatus> status = waitForChild(pid_, -1, std::chrono::steady_clock::now() + timeout);
    if (status) pid_ = -1;
    return status;
  }
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }
  bool waitForLines(std::size_t count, std::chrono::milliseconds timeout = kDefaultTimeout) const {
    return waitUntil([&] { return static_cast<std::size_t>(std::ranges::count(out(), '\n')) >= count; },
                     timeout);
  }

 private:
  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
};

// A loopback port that nothing listens on now.
std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool listening(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The test's own broker, on 127.0.0.1 only. Its sessions and queued messages
// are saved every second, so a persistent subscriber keeps its subscription
// and gets what was published while it was away, across a restart.
class Broker {
 public:
  // `logins`: user and password pairs; with none, anyone may connect.
  explicit Broker(const std::filesystem::path& dir,
                  const std::vector<std::pair<std::string, std::string>>& logins = {})
      : dir_(dir), port_(freePort()) {
    std::string config = "listener " + std::to_string(port_) + " 127.0.0.1\n" + "persistence true\n" +
                         "persistence_location " + (dir / "").string() + "\nautosave_interval 1\n";
    // Started by root, the broker would become the mosquitto user, who cannot read the test's directory.
    if (::geteuid() == 0) config += "user root\n";
    if (logins.empty()) {
      config += "allow_anonymous true\n";
    } else {
      const std::filesystem::path passwords = dir / "passwords";
      writeFile(passwords, "");
      observer_ = {"-u", "observer", "-P", "observer-pw"};
      std::vector<std::pair<std::string, std::string>> all = logins;
      all.emplace_back("observer", "observer-pw");
      for (const auto& [user, password] : all)
        EXPECT_EQ(
            runRedirected(kPasswords, {"-b", passwords.string(), user, password}, dir, "/dev/null").status,
            ExitStatus::exitedWith(0));
      config += "allow_anonymous false\npassword_file " + passwords.string() + "\n";
    }
    writeFile(dir / "broker.conf", config);
    start();
  }

  void start() {
    process_ = std::make_unique<Background>(kBroker.string(), std::vector<std::string>{"-c", "broker.conf"},
                                            dir_, "broker");
    if (!waitUntil([this] { return listening(port_); }, 5s))
      ADD_FAILURE() << "the broker did not start: " << process_->err() << process_->out();
  }
  void kill() { process_.reset(); }

  std::uint16_t port() const { return port_; }
  // mqtt://[USER@]127.0.0.1:PORT/PREFIX
  std::string url(const std::string& prefix, const std::string& user = "") const {
    return "mqtt://" + (user.empty() ? "" : user + "@") + "127.0.0.1:" + std::to_string(port_) + "/" + prefix;
  }
  // The options of mosquitto_sub and mosquitto_pub for this broker, with the test's own login where one is
  // needed.
  std::vector<std::string> hostAndPort() const {
    std::vector<std::string> options{"-h", "127.0.0.1", "-p", std::to_string(port_)};
    options.insert(options.end(), observer_.begin(), observer_.end());
    return options;
  }

 private:
  std::filesystem::path dir_;
  std::uint16_t port_;
  std::vector<std::string> observer_;  // -u and -P for the test's tools, with logins
  std::unique_ptr<Background> process_;
};

// One message as a subscriber received it.
struct Message {
  bool retained = false;
  std::string topic;
  std::string payload;
};

// mosquitto_sub on the broker, with a persistent session (QoS 1), so that it
// gets every message published while the broker was down and up again.
class Subscriber {
 public:
  Subscriber(const Broker& broker, const std::filesystem::path& dir, const std::string& prefix)
      : broker_(broker), dir_(dir), prefix_(prefix) {
    std::vector<std::string> arguments = broker.hostAndPort();
    const std::vector<std::string> topics{"-t", prefix + "/#",          "-q", "1",       "-c",
                                          "-i", "subscriber-" + prefix, "-F", "%r %t %p"};
    arguments.insert(arguments.end(), topics.begin(), topics.end());
    process_ = std::make_unique<Background>(kSubscribe.string(), arguments, dir, "subscriber-" + prefix);
    // Subscribed once a message of its own comes back.
    EXPECT_TRUE(waitUntil(
        [&] {
          std::vector<std::string> publish = broker.hostAndPort();
          for (const std::string& more :
               std::vector<std::string>{"-t", prefix + "/probe", "-q", "1", "-m", "probe"})
            publish.push_back(more);
          runRedirected(kPublish, publish, dir, "/dev/null");
          return out().find(prefix + "/probe") != std::string::npos;
        },
        10s))
        << "the subscriber did not subscribe: " << out();
  }

  std::string out() const { return process_->out(); }
  std::vector<Message> messages() const {
    std::vector<Message> messages;
    std::istringstream lines(out());
    for (std::string line; std::getline(lines, line);) {
      const std::size_t space = line.find(' ', 2);
      if (line.size() < 2 || space == std::string::npos) continue;
      messages.push_back({line[0] == '1', line.substr(2, space - 2), line.substr(space + 1)});
    }
    return messages;
  }
  // The payloads of the calls received, as JSON, in order of arrival.
  std::vector<nlohmann::json> calls() const {
    std::vector<nlohmann::json> calls;
    for (const Message& m : messages())
      if (m.topic == prefix_ + "/1/call") calls.push_back(nlohmann::json::parse(m.payload));
    return calls;
  }
  bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = kDefaultTimeout) const {
    return waitUntil([&] { return distinctIds(calls()).size() >= count; }, timeout);
  }

  // The ids of `calls`, each once, in the order they first came.
  static std::vector<std::string> distinctIds(const std::vector<nlohmann::json>& calls) {
    std::vector<std::string> ids;
    std::set<std::string> seen;
    for (const nlohmann::json& call : calls)
      if (seen.insert(call.value("id", "")).second) ids.push_back(call.value("id", ""));
    return ids;
  }

 private:
  const Broker& broker_;
  std::filesystem::path dir_;
  std::string prefix_;
  std::unique_ptr<Background> process_;
};

// What is retained under the topics: each message a new subscriber gets at once.
std::vector<Message> retained(const Broker& broker, const std::filesystem::path& dir,
                              const std::vector<std::string>& topics) {
  std::vector<std::string> arguments = broker.hostAndPort();
  for (const std::string& topic : topics) {
    arguments.push_back("-t");
    arguments.push_back(topic);
  }
  for (const char* more : {"--retained-only", "-W", "1", "-F", "%r %t %p"}) arguments.push_back(more);
  const RedirectedRun run = runRedirected(kSubscribe, arguments, dir, "/dev/null");
  std::vector<Message> messages;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ', 2);
    if (space != std::string::npos)
      messages.push_back({line[0] == '1', line.substr(2, space - 2), line.substr(space + 1)});
  }
  return messages;
}

// A script of calls, each key a short tone and a short silence, the calls `gap` idle passes apart.
std::string scriptOf(const std::vector<std::string>& calls, int tonePasses, int gap) {
  std::string script = "idle x10\n";
  for (const std::string& keys : calls) {
    for (const char key : keys)
      script += "tone " + std::string(1, key) + " x" + std::to_string(tonePasses) + "\nidle x" +
                std::to_string(tonePasses) + "\n";
    script += "idle x" + std::to_string(gap) + "\n";
  }
  return script;
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(Mqtt, EachCallArrivesAsItsJsonlLineWithAnIdAndTheStatusAndDiscoveryAreRetained) {
  SKIP_WITHOUT_BROKER();
  struct Case {
    const char* prefix;
    std::vector<std::string> receiverAndPace;
    std::size_t calls;
  };
  TempDir dir;
  writeFile(dir.path() / "calls.script", scriptOf({"5550142", "*72C#", "18005551212"}, 3, 60));
  const RedirectedRun generated =
      runRedirected(TONALOG_DTMFGEN_BINARY, {"-o", "calls.wav", "--gap", "1500", "555-0123", "*#ABCD"},
                    dir.path(), "/dev/null");
  ASSERT_EQ(generated.status, ExitStatus::exitedWith(0)) << generated.err;
  const Case cases[] = {
      {"site-script", {"--receiver", "script:calls.script", "--pace", "max", "--delay", "50"}, 3},
      {"site-audio", {"--receiver", "audio:calls.wav", "--delay", "5000"}, 2},
  };
  Broker broker(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    Subscriber subscriber(broker, dir.path(), c.prefix);
    std::vector<std::string> arguments{"--unattended",
                                       "--port",
                                       "1",
                                       "--format",
                                       "jsonl",
                                       "--log",
                                       std::string(c.prefix) + ".log",
                                       "--mqtt",
                                       broker.url(c.prefix)};
    arguments.insert(arguments.end(), c.receiverAndPace.begin(), c.receiverAndPace.end());
    Background run(TONALOG_BINARY, arguments, dir.path(), c.prefix);
    ASSERT_TRUE(run.waitForLines(c.calls, 60s)) << run.out() << run.err();
    ASSERT_TRUE(subscriber.waitForCalls(c.calls)) << subscriber.out();
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0)) << run.err();
    EXPECT_TRUE(onlyTheStartLine(run.err())) << run.err();

    // Each call is its jsonl line, every field of it, with an id first.
    const std::vector<nlohmann::json> shown = jsonLines(run.out());
    const std::vector<nlohmann::json> published = subscriber.calls();
    for (const Message& m : subscriber.messages()) {
      if (m.topic.ends_with("/call")) {
        EXPECT_TRUE(m.payload.starts_with("{\"id\":")) << m.payload;
      }
    }
    ASSERT_EQ(published.size(), shown.size()) << subscriber.out();
    std::string tag;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      nlohmann::json call = published[i];
      const std::string id = call.value("id", "");
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(id, parts, std::regex("([0-9a-f]{8})-([0-9]+)"))) << id;
      if (i == 0) tag = parts[1];
      EXPECT_EQ(parts[1], tag);
      EXPECT_EQ(parts[2], std::to_string(i + 1));
      call.erase("id");
      EXPECT_EQ(call, shown[i]);
    }
    // Online before the first call.
    std::string firstStatus;
    for (const Message& m : subscriber.messages()) {
      if (m.topic.ends_with("/call")) break;
      if (m.topic == std::string(c.prefix) + "/status") firstStatus = m.payload;
    }
    EXPECT_EQ(firstStatus, "online");

    // After the clean end: offline and the discovery of line 1, all retained.
    const std::string node = std::regex_replace(c.prefix, std::regex("[^A-Za-z0-9_-]"), "_");
    std::set<std::string> kept;
    for (const Message& m :
         retained(broker, dir.path(), {std::string(c.prefix) + "/status", "homeassistant/#"})) {
      EXPECT_TRUE(m.retained) << m.topic;
      if (m.topic.find(node) != std::string::npos || m.topic == std::string(c.prefix) + "/status")
        kept.insert(m.topic + (m.topic.ends_with("status") ? " " + m.payload : ""));
    }
    EXPECT_EQ(kept, (std::set<std::string>{std::string(c.prefix) + "/status offline",
                                           "homeassistant/event/" + node + "/line_1_call/config",
                                           "homeassistant/sensor/" + node + "/line_1_last_number/config"}));
  }
}

TEST(Mqtt, ARefusedLoginIsStatusOneNamingTheBrokerAndThePasswordShowsNowhere) {
  SKIP_WITHOUT_BROKER();
  TempDir dir;
  const std::string password = "pw-Zq81x";
  Broker broker(dir.path(), {{"alice", password}});
  writeFile(dir.path() / "calls.script", scriptOf({"5550142"}, 3, 60));
  writeFile(dir.path() / "right", password + "\n");
  writeFile(dir.path() / "wrong", "not-" + password + "\n");
  const std::vector<std::string> run{"--unattended",
                                     "--port",
                                     "1",
                                     "--delay",
                                     "50",
                                     "--pace",
                                     "max",
                                     "--receiver",
                                     "script:calls.script",
                                     "--mqtt",
                                     broker.url("pw", "alice")};
  const auto withOptions = [&](std::vector<std::string> more) {
    more.insert(more.begin(), run.begin(), run.end());
    return more;
  };
  struct Refused {
    const char* how;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  };
  const Refused refused[] = {
      {"a wrong password in the file", withOptions({"--mqtt-password-file", "wrong"}), {}},
      {"a wrong password in the environment", run, {"TONALOG_MQTT_PASSWORD=not-" + password}},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.how);
    Background tonalog(TONALOG_BINARY, r.arguments, dir.path(), "refused", r.environment);
    EXPECT_EQ(tonalog.waitForExit(), ExitStatus::exitedWith(1));
    const std::string expected =
        "tonalog: the MQTT broker at mqtt://127.0.0.1:" + std::to_string(broker.port()) +
        " refused the login of user alice (not authorised)";
    EXPECT_EQ(tonalog.err().rfind(expected, 0), 0u) << tonalog.err();
    EXPECT_EQ(tonalog.err().find(password), std::string::npos);
    EXPECT_EQ(tonalog.out(), "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "DTMF.DAT"));
  }

  // The right password from the environment: in neither the arguments nor the environment that /proc shows.
  Subscriber subscriber(broker, dir.path(), "pw");
  for (const auto& [how, more, environment] :
       {std::tuple{"file", std::vector<std::string>{"--mqtt-password-file", "right"},
                   std::vector<std::string>{}},
        std::tuple{"environment", std::vector<std::string>{},
                   std::vector<std::string>{"TONALOG_MQTT_PASSWORD=" + password}}}) {
    SCOPED_TRACE(how);
    const std::size_t before = subscriber.calls().size();
    Background tonalog(TONALOG_BINARY, withOptions(more), dir.path(), "accepted", environment);
    ASSERT_TRUE(waitUntil([&] { return subscriber.calls().size() > before; }, 20s)) << tonalog.err();
    for (const char* shown : {"cmdline", "environ"}) {
      const std::string text = readFile("/proc/" + std::to_string(tonalog.pid()) + "/" + shown);
      EXPECT_EQ(text.find(password), std::string::npos) << shown;
    }
    tonalog.signal(SIGTERM);
    EXPECT_EQ(tonalog.waitForExit(), ExitStatus::exitedWith(0));
    EXPECT_TRUE(onlyTheStartLine(tonalog.err())) << tonalog.err();
  }
}

// Thirty calls about half a second apart; the broker is killed once the
// first calls are through, and started again five seconds later. The
// subscriber's session lives on in the broker's saved state, so what it
// receives is what the broker received.
TEST(Mqtt, ABrokerKilledAndRestartedFiveSecondsLaterLosesNoCallAndRepeatsNoRecord) {
  SKIP_WITHOUT_BROKER();
  TempDir dir;
  std::vector<std::string> calls;
  for (int i = 0; i < 30; ++i) calls.push_back(std::to_string(100 + i));
  writeFile(dir.path() / "calls.script", scriptOf(calls, 20, 300));
  Broker broker(dir.path());
  Subscriber subscriber(broker, dir.path(), "restart");
  std::this_thread::sleep_for(1500ms);  // the subscription saved
  Background run(TONALOG_BINARY,
                 {"--unattended", "--port", "1", "--delay", "100", "--pace", "1000", "--receiver",
                  "script:calls.script", "--mqtt", broker.url("restart"), "--mqtt-discovery", "off"},
                 dir.path(), "tonalog");
  ASSERT_TRUE(subscriber.waitForCalls(3)) << run.err();
  broker.kill();
  const auto lines = static_cast<std::size_t>(std::ranges::count(run.out(), '\n'));
  ASSERT_TRUE(run.waitForLines(lines + 2, 10s));  // calls go on meanwhile
  std::this_thread::sleep_for(5s);
  broker.start();
  ASSERT_TRUE(run.waitForLines(calls.size(), 60s)) << run.out();
  EXPECT_TRUE(subscriber.waitForCalls(calls.size(), 60s)) << subscriber.out();
  run.signal(SIGTERM);
  EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(0));

  // Every call once in DTMF.DAT, in order.
  std::istringstream records(readFile(dir.path() / "DTMF.DAT"));
  std::vector<std::string> keys;
  for (std::string record; std::getline(records, record);) keys.push_back(record.substr(0, record.find(' ')));
  EXPECT_EQ(keys, calls);
  // Every call at the subscriber, first arrivals in order; a repeat only of a call that was out when the
  // broker went.
  const std::vector<nlohmann::json> published = subscriber.calls();
  const std::vector<std::string> ids = Subscriber::distinctIds(published);
  ASSERT_EQ(ids.size(), calls.size());
  std::vector<std::string> firstKeys;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_TRUE(ids[i].ends_with("-" + std::to_string(i + 1))) << ids[i];
    for (const nlohmann::json& call : published)
      if (call["id"] == ids[i]) {
        firstKeys.push_back(call["keys"]);
        break;
      }
  }
  EXPECT_EQ(firstKeys, calls);
  EXPECT_LE(published.size() - ids.size(), 20u);
  const std::string err = run.err();
  EXPECT_NE(err.find("tonalog: lost the MQTT broker at mqtt://127.0.0.1:" + std::to_string(broker.port())),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("again; publishing"), std::string::npos) << err;
}

}  // namespace
}  // namespace tonalog::test
