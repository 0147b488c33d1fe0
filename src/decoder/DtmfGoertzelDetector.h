// The receiver's own DTMF detector, on the card's model.
//
// Every 4 ms (32 samples) it looks at the last 20 ms through eight Goertzel
// bins, one per DTMF frequency (complex sums against a phase that runs on
// from the start). For the strongest row and column bin, the phase turn
// between the window's early and late part (Hann-tapered, so the other
// group's tone stays out) tells the tone's true frequency; its power is then
// corrected for the bin's response at that offset. A look is a hit for a key
// when both tones lie within 2.2% of their frequencies (the card takes 1.5%
// and refuses 3.5%), are at least -36 dBm0, are within 10 dB of each other,
// stand 6 dB above the other bins of their group, together hold 85% of the
// window's power (speech spreads its power over many harmonics), and have no
// harmonic within 18 dB of the stronger tone (an instrument's notes do; a
// telephone's tones do not).
//
// Like the card's steering circuit, whose capacitor charges while the tone is
// valid and discharges while it is not, a key starts once its hits, less one
// for each look without a hit, reach 4: a tone of 24 ms or less (20 ms is the
// card's figure) never gets there, one of 30 ms or more (40 ms) always does,
// even with a look lost to noise. A hit for another key starts the charge
// anew. The key ends after 8 looks in a row without it, so a dropout of up to
// 16 ms (10 ms) is bridged and a pause of 16 ms or more (40 ms) is not. Dial
// tone, when asked, is notched out first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "decoder/DtmfDetector.h"

namespace tonalog {

class DtmfGoertzelDetector final : public DtmfDetector {
 public:
  explicit DtmfGoertzelDetector(const DtmfSettings& settings);

  void process(std::span<const float> samples, std::vector<DtmfEvent>& changes) override;

 private:
  static constexpr int kBins = 8;
  static constexpr int kBlockLength = 32;
  static constexpr int kBlocksPerWindow = 5;
  static constexpr std::size_t kWindowLength = kBlockLength * kBlocksPerWindow;
  static constexpr std::size_t kLag = 2 * kBlockLength;  // between the early and the late part
  static constexpr std::size_t kPartLength = kWindowLength - kLag;

  // One complex value per DTMF frequency.
  struct Bins {
    std::array<float, kBins> re{};
    std::array<float, kBins> im{};
  };

  // A second-order notch at one frequency.
  struct Notch {
    float b1 = 0;  // -2 cos w
    float a1 = 0;  // -2 r cos w
    float a2 = 0;  // r * r
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    // The next output sample.
    float filter(float x);
  };

  // Adds one sample to the current block's sums.
  void accumulate(float x);
  // Closes a block: moves the window on, looks at it and steers.
  void endBlock(std::vector<DtmfEvent>& changes);
  // A tone as measured: its frequency and its power corrected for the bin's response.
  struct Tone {
    float hz;
    float power;
  };

  // The key the current window holds, or 0.
  char classify() const;
  // Each bin's power over the window (a sine's A*A/2, full scale 1.0).
  std::array<float, kBins> binPowers() const;
  // The window's mean power, everything in it.
  float windowPower() const;
  // The tone near `bin`, whose bin power is `power`; none when it lies beyond the deviation allowed.
  std::optional<Tone> measure(int bin, float power) const;
  // How far (Hz) the tone near `bin` lies from it, by the phase turn between
  // the window's early and late parts, each tapered to keep the other
  // group's tone out.
  float frequencyOffset(std::size_t bin) const;
  // The power at `hz` over the window, Hann-tapered (in the Goertzel's own units).
  float taperedPower(float hz) const;
  // Whether the 2nd and 3rd harmonic of the row tone and the 2nd of the
  // column tone are weak enough for a telephone's tones. They are judged
  // against the stronger tone, so that line noise near a weak tone's
  // harmonic does not count as one.
  bool harmonicsClean(float rowHz, float columnHz) const;
  // The card's steering: guard times before a key starts and before it ends.
  void steer(char hit, std::vector<DtmfEvent>& changes);

  bool dialToneFilter_;
  std::array<Notch, 2> notches_;
  Bins phasor_;  // e^{-j w n} for each frequency, n counted from the start
  Bins step_;    // e^{-j w}
  Bins sums_;    // the current block's sums
  float energy_ = 0;
  std::array<Bins, kBlocksPerWindow> blocks_;
  std::array<float, kBlocksPerWindow> blockEnergy_{};
  Bins window_;  // sums over the last kBlocksPerWindow blocks
  std::array<float, kWindowLength> recent_{};  // the window's samples, oldest at `recentAt_`
  std::size_t recentAt_ = 0;
  struct Turn {
    float re, im;
  };
  std::array<std::array<Turn, kWindowLength>, kBins> turn_{};  // e^{-j w i} over a window
  std::array<float, kPartLength> taper_{};                      // Hann, over a part
  std::array<float, kWindowLength> windowTaper_{};              // Hann, over the window
  int inBlock_ = 0;
  std::size_t nextSlot_ = 0;  // where the next block goes in `blocks_`
  int blocksSeen_ = 0;        // counted up to a window's worth
  std::int64_t sample_ = 0;
  char candidate_ = 0;  // the key the last hit was for
  int charge_ = 0;      // hits for `candidate_`, less one for each look without a hit
  char held_ = 0;       // the key announced and not yet ended
  int misses_ = 0;      // looks in a row without `held_`
};

}  // namespace tonalog
