// The software receiver: a line of audio heard by a DTMF detector and shown
// through the card's status byte.
//
// Listening starts when the register is acquired (when decoding starts): a
// thread of its own takes 10 ms blocks from the source (sleeping until each
// block of a file is due, so that the file plays in real time; a device
// keeps its own pace; a stream on a pipe is paced too, but read 1% faster
// while more than half a second of it waits, so a sender whose clock runs a
// little fast never fills the pipe), runs them through the detector and publishes each
// tone's start and end on a lock-free queue. Reading the register applies at
// most one queued change per read, so every tone the detector accepted is
// seen low by at least one read and its end by a later one, however late or
// slow the reads are: no pulse is lost or merged with the next. A read costs
// a load and a compare when nothing is queued. When the line fails, the
// reads deliver everything heard before it and then raise the source's
// error ("Device I/O error" with the line's place; "The audio ended on
// standard input" when a sender stopped), which ends the run. After each block that queued a
// change, the thread signals an eventfd, so a loop waiting between its reads
// wakes at once instead of at its next pass.
//
// A source of several lines (the option `lines`) is heard by the one thread
// with a detector for each line, and each line is a register of its own
// (`line`), with its own queue: its keys and its call are its own. They
// share the wake descriptor, and a failure of the source is every line's.
// The receiver as a register is its first line.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "decoder/AudioClock.h"
#include "decoder/AudioPump.h"
#include "decoder/AudioSource.h"
#include "decoder/DtmfDetector.h"
#include "decoder/DtmfEventQueue.h"
#include "decoder/DtmfRegister.h"
#include "decoder/PortReader.h"

namespace tonalog {

class AudioReceiver final : public PortReader {
 public:
  AudioReceiver(std::unique_ptr<AudioSource> source, std::unique_ptr<DtmfDetector> detector,
                std::unique_ptr<AudioClock> clock);
  // One detector for each of the source's lines.
  AudioReceiver(std::unique_ptr<AudioSource> source, std::vector<std::unique_ptr<DtmfDetector>> detectors,
                std::unique_ptr<AudioClock> clock);
  // Stops listening and waits for the thread.
  ~AudioReceiver() override;
  AudioReceiver(const AudioReceiver&) = delete;
  AudioReceiver& operator=(const AudioReceiver&) = delete;

  // Starts listening (once; later calls change nothing).
  void acquire(std::uint16_t port) override;
  // The status byte of the first line, after applying at most one queued change.
  std::uint8_t readPortByte(std::uint16_t port) override { return lines_.front()->readPortByte(port); }
  int wakeDescriptor() const override { return wake_; }
  void takeWake() override;
  bool changesAnnounced() const override { return lines_.front()->changesAnnounced(); }
  std::size_t lineCount() const override { return lines_.size(); }
  PortReader& line(std::size_t index) override { return *lines_[index]; }

 private:
  // One line's register, read by the decoding thread.
  class Line final : public PortReader {
   public:
    Line(AudioReceiver& receiver, std::unique_ptr<DtmfDetector> detector)
        : receiver_(receiver), detector_(std::move(detector)) {}
    void acquire(std::uint16_t port) override { receiver_.acquire(port); }
    // The status byte, after applying at most one queued change.
    std::uint8_t readPortByte(std::uint16_t port) override;
    int wakeDescriptor() const override { return receiver_.wake_; }
    void takeWake() override { receiver_.takeWake(); }
    // No event waits: the pump announces each one on the wake descriptor after queueing it.
    bool changesAnnounced() const override { return receiver_.wake_ >= 0 && !lost_ && queue_.empty(); }
    AudioPump::Line pumped() { return {detector_.get(), &queue_}; }
    std::uint64_t pushedCount() const { return queue_.pushed(); }
    // Whether the line's detector heard it too quiet for any tone (listening thread only).
    bool quiet() const { return detector_->quiet(); }

   private:
    AudioReceiver& receiver_;
    std::unique_ptr<DtmfDetector> detector_;
    DtmfEventQueue queue_;
    DtmfRegister register_;
    bool lost_ = false;
  };

  // The listening thread: blocks from the source into the queue until stopped or the line
  // fails; a paced source's block n is due at `start` + n * 10 ms.
  void listen(std::chrono::nanoseconds start);
  // After a failure: keeps offering held-back events to the queue until all are in or listening stops.
  void drain();
  // Whether every line was too quiet for any tone at the detectors' last look.
  bool quiet() const;
  // Signals the wake descriptor when changes were queued since the last signal.
  void signalNews();

  std::unique_ptr<AudioSource> source_;
  std::unique_ptr<AudioClock> clock_;
  std::vector<std::unique_ptr<Line>> lines_;
  std::unique_ptr<AudioPump> pump_;
  std::atomic<bool> stopping_{false};
  std::thread listener_;
  int wake_ = -1;             // an eventfd; -1 when none could be made
  std::uint64_t pushed_ = 0;  // changes queued on every line, as last counted (listener's own)
};

}  // namespace tonalog
