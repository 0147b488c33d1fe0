// The receiver's own DTMF detector, on the card's model.
//
// Every 4 ms (32 samples) it looks at the last 20 ms through eight Goertzel
// bins, one per DTMF frequency (complex sums, each block's against its own
// start, turned into place in the window). For the strongest row and column
// bin, the phase turn between the window's early and late part
// (Hann-tapered, so the other group's tone stays out) tells the tone's true
// frequency; its power is then corrected for the bin's response at that
// offset. A look is a hit for a key when both tones lie within 2.2% of their
// frequencies (the card takes 1.5% and refuses 3.5%), are at least -36 dBm0,
// are within 10 dB of each other, stand 6 dB above the other bins of their
// group, together hold 85% of the window's power (speech spreads its power
// over many harmonics), and have no harmonic within 18 dB of the stronger
// tone (an instrument's notes do; a telephone's tones do not).
//
// Like the card's steering circuit, whose capacitor charges while the tone is
// valid and discharges while it is not, a key starts once its hits, less one
// for each look without a hit, reach 4: a tone of 24 ms or less (20 ms is the
// card's figure) never gets there, one of 30 ms or more (40 ms) always does,
// even with a look lost to noise. A hit for another key starts the charge
// anew. The key ends after 8 looks in a row without it, so a dropout of up to
// 16 ms (10 ms) is bridged and a pause of 16 ms or more (40 ms) is not. Dial
// tone, when asked, is notched out first.
//
// Every look at a new key makes all the checks. Once the key has started, a
// look that shows it again in its bins, with its levels and its share of the
// power met before any correction (which only ever adds power), confirms it
// without measuring frequencies or harmonics again: those are properties of
// the sound, which was already judged; the uncorrected share still falls as
// soon as the tone leaves the window, so the key ends as it would otherwise.
// A look that does not confirm the held key cheaply makes all the checks.
//
// A window too quiet to hold any key (its mean power below what both tones
// together need to reach -36 dBm0, after the largest correction allowed)
// is not looked at: the look would certainly find no key, so the steering
// takes a look without a hit, as it would. Its blocks' sums are worked out
// only when a window holding them is looked at, from the same samples, so
// every look that is made sees exactly the sums it would otherwise. Silence
// then costs the copy, the filter and the block's power. A listener may hear
// the line in larger steps while it is quiet (quiet()).
//
// Speed: samples go into a straight buffer (moved back when it is full, so
// the window is always one run of memory), and the inner loops work on four
// floats at once in the compiler's generic vectors, which become vector
// instructions wherever the machine has them: the four bins of a group, four
// samples of a window, or the four interleaved recurrences of a Goertzel.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "decoder/DtmfDetector.h"

namespace tonalog {

class DtmfGoertzelDetector final : public DtmfDetector {
 public:
  // Whether windows too quiet for any key are passed over (always, but in the
  // tests and benchmarks that show it changes nothing).
  enum class QuietWindows : std::uint8_t { Skipped, Looked };

  explicit DtmfGoertzelDetector(const DtmfSettings& settings,
                                QuietWindows quietWindows = QuietWindows::Skipped);

  void process(std::span<const float> samples, std::vector<DtmfEvent>& changes) override;
  bool quiet() const override { return quietWindow_ && held_ == 0 && charge_ == 0; }
  // Full windows passed over as too quiet, so far.
  std::int64_t quietWindows() const { return quietWindows_; }

 private:
  static constexpr int kBins = 8;
  static constexpr std::size_t kBlockLength = 32;
  static constexpr std::size_t kBlocksPerWindow = 5;
  static constexpr std::size_t kWindowLength = kBlockLength * kBlocksPerWindow;
  static constexpr std::size_t kLag = 2 * kBlockLength;  // between the early and the late part
  static constexpr std::size_t kPartLength = kWindowLength - kLag;
  static constexpr std::size_t kHistory =
      32 * kBlockLength;  // the buffer: the window and the blocks after it

  // Four floats handled as one vector (the vector extension of GCC and Clang).
  using Float4 = float __attribute__((vector_size(16)));
  using Float8 = float __attribute__((vector_size(32)));

  // One value per DTMF frequency: the row group's four, then the column group's.
  struct Lanes {
    Float4 low{}, high{};
    float operator[](int bin) const { return bin < 4 ? low[bin] : high[bin - 4]; }
  };

  // One complex value per DTMF frequency.
  struct Bins {
    Lanes re, im;
  };

  // A tone as measured: its frequency and its power corrected for the bin's response.
  struct Tone {
    float hz;
    float power;
  };

  // e^{-j w i} of one bin over a window's early or late part, Hann-tapered, four samples to a vector.
  struct PartTurns {
    std::array<Float4, kPartLength / 4> earlyRe, earlyIm, lateRe, lateIm;
  };

  // The constant tables of every detector, worked out once for the process
  // (a batch decoder makes a detector per recording).
  struct Tables {
    // Notches at 350 and 440 Hz (second order: zeros on the unit circle, poles just inside),
    // worked eight samples at a time: each output a fixed sum of the eight inputs and of the
    // two inputs and two outputs before them (lane j: output j for a unit in x0 to x7, x[-1],
    // x[-2], y[-1] or y[-2]).
    std::array<std::array<Float8, 12>, 2> notchResponses{};
    // e^{-j w i} at each sample of a block in turn: the eight real parts, then the eight imaginary parts.
    std::array<float, kBlockLength * 2 * kBins> blockTurns{};
    std::array<Bins, kBlocksPerWindow> windowTurns{};  // e^{-j w i} at the start of each block of a window
    std::array<PartTurns, kBins> partTurns{};
    std::array<Float4, kWindowLength / 4> windowTaper{};  // Hann, over the window
  };
  // The tables, made on first use.
  static const Tables& tables();
  // Works the tables out.
  static Tables makeTables();

  // Notches dial tone out of the block at `block`, in place.
  void filterDialTone(float* block);
  // Closes a block: moves the window on, looks at it unless it is too quiet, and steers.
  void endBlock(std::vector<DtmfEvent>& changes);
  // Sums the window from its blocks' sums, working out those not yet summed.
  void sumWindow();
  // The sums of the block at `block`, against its first sample.
  Bins blockSums(const float* block) const;
  // The power of the block at `block`, summed.
  static float blockEnergy(const float* block);
  // The window's samples, oldest first.
  const float* window() const { return history_.data() + blockStart_ - kWindowLength; }

  // The key the window holds, or 0.
  char look() const;
  // Whether the held key's tones, as the bins show them, still meet the levels and the share of power.
  bool confirmsHeld(float rowPower, float columnPower) const;
  // Whether the strongest row and column bins make a hit under all the checks.
  bool passesAllChecks(int row, int column, const Lanes& power) const;
  // Each bin's power over the window (a sine's A*A/2, full scale 1.0).
  Lanes binPowers() const;
  // The window's mean power, everything in it.
  float windowPower() const;
  // The tone `offsetHz` from `bin`, whose bin power is `power`; none when it lies beyond the deviation
  // allowed.
  static std::optional<Tone> measure(int bin, float power, float offsetHz);
  // How far (Hz) the tones near bins `row` and `column` lie from them, by
  // the phase turn between the window's early and late parts, each tapered
  // to keep the other group's tone out.
  std::array<float, 2> frequencyOffsets(int row, int column) const;
  // Whether the 2nd and 3rd harmonic of the row tone and the 2nd of the
  // column tone are weak enough for a telephone's tones. They are judged
  // against the stronger tone, so that line noise near a weak tone's
  // harmonic does not count as one.
  bool harmonicsClean(float rowHz, float columnHz) const;
  // The card's steering: guard times before a key starts and before it ends.
  void steer(char hit, std::vector<DtmfEvent>& changes);

  bool dialToneFilter_;
  bool skipQuiet_;
  const Tables& tables_;
  std::array<std::array<float, 4>, 2> notchStates_{};  // each notch's x[-1], x[-2], y[-1], y[-2]
  std::array<Bins, kBlocksPerWindow> blocks_{};        // the window's blocks' sums, a ring from `oldest_`
  std::array<bool, kBlocksPerWindow> summed_{};        // whether a block's sums are in `blocks_` yet
  std::array<float, kBlocksPerWindow> blockEnergy_{};  // the same blocks' power, summed
  std::size_t oldest_ = 0;                             // the oldest block's place, where the next one goes
  Bins window_;                                        // the window's sums
  std::array<float, kHistory> history_{};              // samples; the current block starts at `blockStart_`
  std::size_t blockStart_ = kWindowLength - kBlockLength;
  std::size_t inBlock_ = 0;
  int blocksSeen_ = 0;  // counted up to a window's worth
  std::int64_t sample_ = 0;
  char candidate_ = 0;             // the key the last hit was for
  int charge_ = 0;                 // hits for `candidate_`, less one for each look without a hit
  char held_ = 0;                  // the key announced and not yet ended
  int misses_ = 0;                 // looks in a row without `held_`
  bool quietWindow_ = false;       // the last window was too quiet for any key
  std::int64_t quietWindows_ = 0;  // full windows passed over
};

}  // namespace tonalog
