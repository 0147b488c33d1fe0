/*
 * Turns each call into one journal entry and sends it through a `JournalWriter`. The entry is a
 * MESSAGE, PRIORITY and SYSLOG_IDENTIFIER followed by one TONALOG_ field per flat JSON field.
 */
#include "publish/JournalSink.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "calls/CallText.h"

namespace tonalog {

int SystemJournal::send(const std::vector<std::string>& fields) {
  std::vector<iovec> parts;
  parts.reserve(fields.size());
  // Each iovec points into the string it was made from, so `fields` must outlive the send.
  for (const std::string& field : fields) parts.push_back({const_cast<char*>(field.data()), field.size()});
  return sd_journal_sendv(parts.data(), static_cast<int>(parts.size()));
}

std::vector<std::string> JournalSink::fields(const Call& call) {
  const nlohmann::ordered_json object = CallText::json(call);
  const std::string keys = object["keys"].get<std::string>();
  const std::string line = object["line"].get<std::string>();
  std::vector<std::string> fields{"MESSAGE=call " + keys + " on line " + line, "PRIORITY=6",
                                  "SYSLOG_IDENTIFIER=tonalog"};
  for (const auto& [name, value] : object.items()) {
    if (value.is_structured()) continue;  // the tones
    std::string field = "TONALOG_";
    for (const char c : name) field += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    field += "=" + (value.is_string() ? value.get<std::string>() : value.dump());
    fields.push_back(std::move(field));
  }
  return fields;
}

bool JournalSink::underSystemd() {
  const char* invocation = std::getenv("INVOCATION_ID");
  return invocation != nullptr && *invocation != '\0';
}

void JournalSink::take(const Call& call) {
  const int result = journal_.send(fields(call));
  // Success, or any failure after the first, says nothing. A negative result is a negated errno,
  // hence strerror(-result).
  if (result >= 0 || failureSaid_) return;
  failureSaid_ = true;
  notices_.say("the systemd journal cannot be written (" + std::string(std::strerror(-result)) +
               "); the calls still go to the log");
}

}  // namespace tonalog
