#include "publish/MqttSink.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "base/ThreadSignals.h"
#include "calls/CallText.h"
#include "publish/MqttTopics.h"
#include "publish/PublishQueue.h"

namespace tonalog {

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr int kLoopWaitMilliseconds = 1000;  // the network thread's longest wait: its keep-alive work
constexpr int kQos = 1;

void initialiseLibrary() {
  static std::once_flag done;
  std::call_once(done, [] { mosquitto_lib_init(); });  // kept for the process's life
}

// Eight hex digits that tell this run's calls from another run's.
std::string runTag() {
  std::random_device random;
  char tag[16];
  std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
  return tag;
}

// What a library error code means; errno for a system call's failure.
std::string errorText(int code, int savedErrno) {
  if (code == MOSQ_ERR_ERRNO) return std::strerror(savedErrno);
  return mosquitto_strerror(code);
}

// A CONNACK's refusal without the library's "Connection Refused: " and final full stop.
std::string refusalText(int code) {
  std::string text = mosquitto_connack_string(code);
  if (const std::size_t colon = text.find(": "); colon != std::string::npos) text = text.substr(colon + 2);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

// The client and what its network thread and the caller share, guarded by `mutex`.
struct MqttSink::Client {
  enum class Answer : std::uint8_t { None, Connected, Refused, Unreachable };

  Client(MqttSettings s, Notices& n) : settings(std::move(s)), notices(n) {}

  // The library's callbacks, on the network thread; `object` is the client.
  static void onConnect(mosquitto*, void* object, int code) { static_cast<Client*>(object)->connected(code); }
  static void onDisconnect(mosquitto*, void* object, int) { static_cast<Client*>(object)->disconnected(); }
  static void onPublish(mosquitto*, void* object, int messageId) {
    static_cast<Client*>(object)->acknowledged(messageId);
  }
  void connected(int code);
  void disconnected();
  void acknowledged(int messageId);

  // Sets the library up; a message when it cannot be.
  std::optional<std::string> setUp();
  // The network thread: runs the connection, and tries again with backoff whenever it fails.
  void runNetwork();
  // Waits for the socket or a wake-up and lets the library read, write and keep the connection alive.
  int serviceConnection();
  // Moves the calls taken since the last look into the queue, as messages (mutex not held).
  void queueTaken();
  // Wakes the network thread.
  void wake();
  // Waits before the next try; false when the client is stopping.
  bool waitBeforeRetry(int failures);
  // Hands queued messages to the library while connected (mutex held).
  void feed();
  // Publishes a retained message (mutex held); its message id, or nothing.
  std::optional<int> publishRetained(const std::string& topic, const std::string& payload);
  // Stops the network thread (after a clean disconnect when connected).
  void stop();

  const std::string& title() const { return titleText; }

  MqttSettings settings;
  Notices& notices;
  std::string titleText = settings.broker.title();
  std::string tag = runTag();
  std::uint64_t callsTaken = 0;  // the caller's thread only
  mosquitto* mosq = nullptr;     // used by the network thread only, once it runs
  std::thread network;
  int wakeFd = -1;  // an eventfd: readable when the network thread has work

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, Call>> taken;  // calls and their ids, not yet in the queue
  PublishQueue queue{kQueueCapacity, kWindow};
  Answer answer = Answer::None;  // the broker's first answer
  std::string answerText;
  bool isConnected = false;
  bool everConnected = false;
  bool stopping = false;
  bool refusalSaid = false;    // since the last connection
  int failures = 0;            // tries that failed since the last connection
  std::size_t dropped = 0;     // calls dropped since the last connection
  bool offlineWanted = false;  // the clean end asked for "offline"
  std::optional<int> offlineId;
  bool offlineAcknowledged = false;
};

std::optional<std::string> MqttSink::Client::setUp() {
  initialiseLibrary();
  const std::string clientId = "tonalog-" + tag;
  mosq = mosquitto_new(clientId.c_str(), true, this);
  if (mosq == nullptr) return "the MQTT client cannot be created: " + std::string(std::strerror(errno));
  wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) return "the MQTT client cannot be created: " + std::string(std::strerror(errno));
  mosquitto_connect_callback_set(mosq, onConnect);
  mosquitto_disconnect_callback_set(mosq, onDisconnect);
  mosquitto_publish_callback_set(mosq, onPublish);
  mosquitto_max_inflight_messages_set(mosq, kWindow + 8);  // the window, the status and discovery
  const MqttBroker& broker = settings.broker;
  if (settings.password && broker.user.empty())
    return "a password needs a user: name it in the URL, mqtt://USER@HOST";
  if (!broker.user.empty()) {
    const char* password = settings.password ? settings.password->c_str() : nullptr;
    if (mosquitto_username_pw_set(mosq, broker.user.c_str(), password) != MOSQ_ERR_SUCCESS)
      return "the MQTT user or password cannot be used";
  }
  const std::string status = MqttTopics::statusTopic(broker.prefix);
  const std::string offline = MqttTopics::kOffline;
  mosquitto_will_set(mosq, status.c_str(), static_cast<int>(offline.size()), offline.data(), kQos, true);
  if (broker.transport == MqttTransport::Tls) {
    int code = MOSQ_ERR_SUCCESS;
    if (settings.caFile) {
      code = mosquitto_tls_set(mosq, settings.caFile->c_str(), nullptr, nullptr, nullptr, nullptr);
      if (code != MOSQ_ERR_SUCCESS)
        return "--mqtt-ca " + *settings.caFile + ": the certificates cannot be read (" +
               errorText(code, errno) + ")";
    } else {
      code = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
      if (code != MOSQ_ERR_SUCCESS)
        return "TLS cannot use the system's certificates: " + errorText(code, errno);
    }
  }
  return std::nullopt;
}

void MqttSink::Client::runNetwork() {
  const MqttBroker& broker = settings.broker;
  int code = mosquitto_connect_async(mosq, broker.host.c_str(), broker.port, kKeepAliveSeconds);
  while (true) {
    if (code == MOSQ_ERR_SUCCESS) code = serviceConnection();
    const int savedErrno = errno;
    queueTaken();
    std::unique_lock lock(mutex);
    if (stopping) {
      lock.unlock();               // the disconnection's callback takes the lock
      mosquitto_disconnect(mosq);  // clean: the broker forgets the will
      return;
    }
    if (offlineWanted && isConnected && queue.empty() && taken.empty() && !offlineId) {
      offlineId = publishRetained(MqttTopics::statusTopic(settings.broker.prefix), MqttTopics::kOffline);
      if (!offlineId) offlineAcknowledged = true;  // nothing more can be done
      changed.notify_all();
    }
    feed();
    if (code == MOSQ_ERR_SUCCESS) continue;
    if (answer == Answer::None) {
      answer = Answer::Unreachable;
      answerText = errorText(code, savedErrno);
      changed.notify_all();
    }
    lock.unlock();
    if (!waitBeforeRetry(failures++)) continue;  // stopping: said above
    code = mosquitto_reconnect_async(mosq);
  }
}

int MqttSink::Client::serviceConnection() {
  pollfd watched[2] = {{mosquitto_socket(mosq), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  if (mosquitto_want_write(mosq)) watched[0].events |= POLLOUT;
  if (::poll(watched, 2, kLoopWaitMilliseconds) < 0 && errno != EINTR) return MOSQ_ERR_ERRNO;
  if ((watched[1].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    if (::read(wakeFd, &count, sizeof count) < 0) count = 0;  // a wake-up already taken
  }
  int code = MOSQ_ERR_SUCCESS;
  if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) code = mosquitto_loop_read(mosq, 1);
  if (code == MOSQ_ERR_SUCCESS && (watched[0].revents & POLLOUT) != 0) code = mosquitto_loop_write(mosq, 1);
  if (code == MOSQ_ERR_SUCCESS) code = mosquitto_loop_misc(mosq);
  return code;
}

void MqttSink::Client::queueTaken() {
  std::vector<std::pair<std::string, Call>> calls;
  {
    const std::lock_guard lock(mutex);
    calls.swap(taken);
  }
  if (calls.empty()) return;
  std::vector<Outgoing> messages;
  messages.reserve(calls.size());
  for (const auto& [id, call] : calls) {
    nlohmann::ordered_json message;
    message["id"] = id;
    const nlohmann::ordered_json fields = CallText::json(call);
    for (const auto& [field, value] : fields.items()) message[field] = value;
    messages.push_back(
        Outgoing{MqttTopics::callTopic(settings.broker.prefix, call.source.line),
                 message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                 "call " + call.storedKeys + " (id " + id + ")"});
  }
  const std::lock_guard lock(mutex);
  for (Outgoing& message : messages) {
    const std::optional<Outgoing> gone = queue.push(std::move(message));
    if (gone && dropped++ == 0) {
      notices.say("the queue for the MQTT broker at " + title() + " is full (" +
                  std::to_string(queue.capacity()) + " calls); dropping the oldest, from " + gone->label +
                  " on, until the broker answers; " + settings.logTitle + " has them");
    }
  }
  changed.notify_all();
}

void MqttSink::Client::wake() {
  const std::uint64_t one = 1;
  if (::write(wakeFd, &one, sizeof one) < 0) return;  // the counter is full: a wake-up is pending anyway
}

bool MqttSink::Client::waitBeforeRetry(int failed) {
  const auto wait =
      std::min<std::chrono::seconds>(std::chrono::seconds(1 << std::min(failed, 5)), kLongestRetryWait);
  std::unique_lock lock(mutex);
  changed.wait_for(lock, wait, [this] { return stopping; });
  return !stopping;
}

void MqttSink::Client::connected(int code) {
  const std::lock_guard lock(mutex);
  if (code != 0) {
    if (answer == Answer::None) {
      answer = Answer::Refused;
      answerText = refusalText(code);
      changed.notify_all();
    } else if (!refusalSaid) {
      refusalSaid = true;
      notices.say("the MQTT broker at " + title() + " refused the login (" + refusalText(code) +
                  "); trying again, calls are queued");
    }
    return;
  }
  isConnected = true;
  failures = 0;
  refusalSaid = false;
  publishRetained(MqttTopics::statusTopic(settings.broker.prefix), MqttTopics::kOnline);
  if (settings.discoveryPrefix) {
    for (const std::string& line : settings.lines) {
      for (const MqttTopics::Retained& message :
           MqttTopics::discovery(*settings.discoveryPrefix, settings.broker.prefix, line))
        publishRetained(message.topic, message.payload);
    }
  }
  if (everConnected) {
    std::string text = "connected to the MQTT broker at " + title() + " again; publishing " +
                       std::to_string(queue.size()) + " queued calls";
    if (dropped > 0)
      text +=
          " (" + std::to_string(dropped) + " older ones were dropped; " + settings.logTitle + " has them)";
    notices.say(text);
  }
  everConnected = true;
  dropped = 0;
  if (answer == Answer::None) answer = Answer::Connected;
  feed();
  changed.notify_all();
}

void MqttSink::Client::disconnected() {
  const std::lock_guard lock(mutex);
  const bool wasConnected = isConnected;
  isConnected = false;
  queue.connectionLost();
  if (wasConnected && !stopping) {
    notices.say("lost the MQTT broker at " + title() + "; calls are queued (up to " +
                std::to_string(queue.capacity()) + ") and published in order when it is back");
  }
  changed.notify_all();
}

void MqttSink::Client::acknowledged(int messageId) {
  const std::lock_guard lock(mutex);
  if (offlineId == messageId) {
    offlineAcknowledged = true;
  } else {
    queue.acknowledged(messageId);
    feed();
  }
  changed.notify_all();
}

void MqttSink::Client::feed() {
  if (!isConnected) return;
  while (const Outgoing* message = queue.nextToHand()) {
    int messageId = 0;
    const int code =
        mosquitto_publish(mosq, &messageId, message->topic.c_str(), static_cast<int>(message->payload.size()),
                          message->payload.data(), kQos, false);
    // A failure means the connection is going: the disconnection hands it again after reconnection.
    if (code != MOSQ_ERR_SUCCESS) return;
    queue.handed(messageId);
  }
}

std::optional<int> MqttSink::Client::publishRetained(const std::string& topic, const std::string& payload) {
  int messageId = 0;
  const int code = mosquitto_publish(mosq, &messageId, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), kQos, true);
  if (code != MOSQ_ERR_SUCCESS) return std::nullopt;
  return messageId;
}

void MqttSink::Client::stop() {
  {
    const std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  if (wakeFd >= 0) wake();
  if (network.joinable()) network.join();
}

MqttSink::MqttSink(MqttSettings settings, Notices& notices)
    : client_(std::make_unique<Client>(std::move(settings), notices)) {}

MqttSink::~MqttSink() {
  if (client_->mosq == nullptr) return;
  client_->stop();
  mosquitto_destroy(client_->mosq);
  if (client_->wakeFd >= 0) ::close(client_->wakeFd);
}

std::optional<std::string> MqttSink::start() {
  Client& client = *client_;
  if (std::optional<std::string> problem = client.setUp()) return problem;
  {
    // The network thread takes no signal: a write to a broker that went away
    // fails with EPIPE instead of ending the program, and every other signal
    // goes to the main thread, which acts on it.
    const SignalsBlockedForNewThreads quiet;
    client.network = std::thread([&client] { client.runNetwork(); });
  }
  std::unique_lock lock(client.mutex);
  client.changed.wait_for(lock, kStartWait, [&client] { return client.answer != Client::Answer::None; });
  switch (client.answer) {
    case Client::Answer::Connected: return std::nullopt;
    case Client::Answer::Refused: {
      const std::string who =
          client.settings.broker.user.empty() ? "with no user" : "of user " + client.settings.broker.user;
      std::string text = "the MQTT broker at " + client.title() + " refused the login " + who + " (" +
                         client.answerText +
                         "): check the user in --mqtt and the password in --mqtt-password-file or "
                         "TONALOG_MQTT_PASSWORD";
      lock.unlock();
      client.stop();
      return text;
    }
    case Client::Answer::Unreachable:
      client.notices.say("the MQTT broker at " + client.title() + " cannot be reached yet (" +
                         client.answerText + "); calls are queued and published when it answers");
      return std::nullopt;
    case Client::Answer::None: break;
  }
  client.notices.say("the MQTT broker at " + client.title() + " has not answered yet; calls are queued and " +
                     "published when it answers");
  return std::nullopt;
}

void MqttSink::take(const Call& call) {
  Client& client = *client_;
  std::string id = client.tag + "-" + std::to_string(++client.callsTaken);
  bool first = false;
  {
    const std::lock_guard lock(client.mutex);
    first = client.taken.empty();
    client.taken.emplace_back(std::move(id), call);
  }
  if (first) client.wake();  // later ones find the network thread already woken
}

void MqttSink::close() {
  Client& client = *client_;
  if (client.mosq == nullptr || !client.network.joinable()) return;
  std::size_t unpublished = 0;
  {
    std::unique_lock lock(client.mutex);
    client.offlineWanted = true;
    lock.unlock();
    client.wake();
    lock.lock();
    const auto deadline = std::chrono::steady_clock::now() + kFlushLimit;
    client.changed.wait_until(lock, deadline, [&client] {
      return client.taken.empty() && client.queue.empty() &&
             (client.offlineAcknowledged || !client.isConnected);
    });
    unpublished = client.queue.size() + client.taken.size();
  }
  client.stop();
  if (unpublished > 0) {
    client.notices.say(std::to_string(unpublished) + " calls were not published to the MQTT broker at " +
                       client.title() + " before the end; " + client.settings.logTitle + " has them");
  }
}

}  // namespace tonalog
