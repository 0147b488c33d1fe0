// Calls sent to the systemd journal with structured fields, so that
// `journalctl -u tonalog TONALOG_LINE=1` finds a line's calls and
// `journalctl TONALOG_KEYS=5550142` a number. Only where systemd started the
// program (it sets INVOCATION_ID for every unit it runs); elsewhere there is
// no journal sink and nothing changes.
//
// The fields are the call fields of --format jsonl, each as TONALOG_ and its
// name in capitals (TONALOG_LINE, TONALOG_FILE, TONALOG_START, TONALOG_END,
// TONALOG_KEYS, TONALOG_POSITION; the tones are left out), with MESSAGE
// "call KEYS on line LINE", PRIORITY 6 (info) and SYSLOG_IDENTIFIER tonalog.
// A journal that cannot be written never stops the run: it is said once.
#pragma once

#include <string>
#include <vector>

#include "calls/CallSink.h"
#include "publish/Notices.h"

namespace tonalog {

// Where journal entries go: the journal itself, or a test's record of them.
class JournalWriter {
 public:
  virtual ~JournalWriter() = default;
  // Sends one entry of FIELD=value texts; 0, or a negative errno.
  virtual int send(const std::vector<std::string>& fields) = 0;
};

// The systemd journal, through libsystemd.
class SystemJournal final : public JournalWriter {
 public:
  int send(const std::vector<std::string>& fields) override;
};

class JournalSink final : public CallSink {
 public:
  JournalSink(JournalWriter& journal, Notices& notices) : journal_(journal), notices_(notices) {}
  void take(const Call& call) override;

  // The fields of a call's entry.
  static std::vector<std::string> fields(const Call& call);
  // Whether systemd started this program, so its journal is the place for calls.
  static bool underSystemd();

 private:
  JournalWriter& journal_;
  Notices& notices_;
  bool failureSaid_ = false;
};

}  // namespace tonalog
