// `--decode`: the calls in recordings, found as fast as the processor
// allows, with no dialogue and no screen.
//
// Each recording is named as the audio receiver takes it, FILE[,OPTION]...
// ("-" for standard input), and is heard the same way: the same source (any
// format, rate and channel count, or headerless audio of a given form), the
// same detector with the same options (which decides the same however the
// samples are cut into blocks), its decisions read through the card's status
// byte and key table. The keys are grouped into calls by the live call loop
// itself, run over the recording one pass a sample (see RecordingRegister):
// a call ends once the silence after its last key reaches `gap` seconds, as
// a live run with a delay of that length tags it, and is stamped then. Only
// the pace differs. Calls go out as they are found (with several jobs, once
// the recordings before theirs have gone out): to standard output, or
// appended to a log file by the same rules as DTMF.DAT (opened, written,
// closed per call).
//
// When a recording began: the --start moment for the first recording, each
// later one following the one before without a pause; otherwise a file's
// modification time less its length (the recording ended when the file was
// last written), and for standard input the moment decoding began.
//
// Calls name the recording as it was named, without its options, and the
// line they were heard on: the channel's number with `,channel=N`, else 1.
//
// With `lines` (FILE,lines) each channel of the file is decoded as a line of
// its own, its calls naming the channel's number as their line: the
// channels' calls come one channel after the other, in channel order, and
// the file counts as one recording.
//
// Recordings (and the channels of a recording with `lines`) are decoded side
// by side on `jobs` threads, each into its own relay (CallRelay), and one
// writer, the calling thread, sends them out strictly in the order of the
// command line: the calls, the messages, the closing line and the status are
// byte for byte those of one job. Threads rather than processes: the calls
// stay in memory, the writer needs no pipes or files between processes, and
// a break is one flag that every job sees. Jobs run at most a window of
// recordings ahead of the one being written, which bounds what waits in
// memory to the calls of that window. With --start, a recording decoded
// before the one ahead of it has ended is decoded from a stand-in start and
// its calls moved to the true one when it is written (CallRelay), so any
// recording, standard input too, can run side by side.
//
// A recording that cannot be opened, breaks off with a read error or is
// truncated gets a message naming it on standard error, the calls found
// before are kept, and the run goes on with the next recording. The run ends
// with one line on standard error that sums it up: the recordings, the calls
// found, the recordings not read to the end, and those read with no call in
// them. The exit status is 0 when every recording was read to its end, 1
// when not, or when the log could not be written (which ends the run). A
// break (SIGTERM, SIGINT, ...) stops the run where it is, also in a wait for
// standard input or in the open of a FIFO: the call still open is tagged with that moment, a message
// names the recording and how far it was heard, the closing line follows,
// and the status is 1. With several jobs, the break stops every job; the
// recordings before the first one it stopped (in the order of the command
// line) are kept whole, that one up to where it was heard, and nothing after
// it, though later ones may have been decoded already: the output is what
// one job would have given. Signals reach the writer alone, so the writer
// decodes a FIFO itself, where a break ends the wait in its open for a sender.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "batch/BatchProgress.h"
#include "calls/CallLog.h"
#include "calls/CallSink.h"
#include "calls/IdleGap.h"

namespace tonalog {

class CallRelay;

struct BatchSettings {
  std::vector<std::string> recordings;           // FILE[,OPTION]... or -[,OPTION]...
  double gapSeconds = IdleGap::kDefaultSeconds;  // the silence that ends a call
  std::optional<Moment> start;                   // of the first recording
  int jobs = 1;                                  // recordings decoded side by side
};

class BatchDecode {
 public:
  static constexpr int kAllReadStatus = 0;
  static constexpr int kNotAllReadStatus = 1;
  // The decoder loop's passes a second of audio: one a sample.
  static constexpr double kPassesPerSecond = 8000;
  // The longest gap: the idle count of one pass a sample reaches no further than 2^24.
  static constexpr double kLongestGapSeconds = IdleGap::longestSeconds(kPassesPerSecond);
  // The most jobs --jobs takes.
  static constexpr int kMostJobs = 1024;

  // `sinks` take the calls; `messages` the messages; `progress` the progress line.
  BatchDecode(CallSinks sinks, std::ostream& messages, BatchProgress& progress);
  ~BatchDecode();
  BatchDecode(const BatchDecode&) = delete;
  BatchDecode& operator=(const BatchDecode&) = delete;

  // Decodes every recording, on `settings.jobs` threads; returns the exit status.
  int run(const BatchSettings& settings);

  // The idle delay, in passes of one sample, that stands for a gap of `seconds`.
  static float tagDelay(double seconds);
  // The processors this process may run on (at least 1): the default number of jobs.
  static int availableProcessors();

 private:
  struct Unit;   // a recording, or one channel of a recording heard as lines
  struct Heard;  // what decoding a unit gave
  class Jobs;    // the threads that decode units ahead of the writer
  // What became of one recording.
  struct Outcome {
    bool readToEnd = false;
    float calls = 0;      // calls found in it
    bool broken = false;  // a break stopped it, and the run
  };
  // What the whole run did, for its closing line.
  struct Tally {
    int recordings = 0;
    double calls = 0;
    int notReadToEnd = 0;
    int withoutCalls = 0;  // read to the end, no call found
  };
  // How a unit tells how far it has come, after each block it reads.
  using ProgressReport = std::function<void(const BatchProgress::Done&)>;

  // The units of the recordings, in order: one a recording, one a channel for `lines`.
  std::vector<Unit> plan(const std::vector<std::string>& recordings);
  // How the writer has unit i decoded: its relay opened with the shift of its calls, and the unit
  // decoded (or found decoded) by the time it returns.
  using Await = std::function<void(std::size_t, std::chrono::microseconds)>;
  // Writes the units in order, awaiting each; the exit status.
  int writeInOrder(std::vector<Unit>& units, const std::optional<Moment>& firstStart, const Await& await);
  // The unit's relay, made when first asked for.
  CallRelay& relayOf(Unit& unit);
  // The unit as messages name it.
  static std::string shownName(const Unit& unit);
  // Decodes one unit from `start` (none: as its file says) into its relay, which is made.
  std::unique_ptr<Heard> decode(const Unit& unit, const std::optional<Moment>& start, float tagDelay,
                                const ProgressReport& report);
  // The closing line: "tonalog: 3 recordings, 7 calls, 1 not read to the end, 1 with no calls".
  static std::string summary(const Tally& tally);
  // Says `message` on standard error, the progress line taken away first.
  void say(const std::string& message);

  CallSinks sinks_;
  std::ostream& messages_;
  BatchProgress& progress_;
};

}  // namespace tonalog
