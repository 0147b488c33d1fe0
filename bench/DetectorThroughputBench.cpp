// How fast the detectors hear a busy line, side by side in one run: the
// receiver's own detector (without and with its dial-tone filter), its
// spandsp option, and spandsp's dtmf_rx on its own (its default settings,
// and with its own dial-tone filter; fed the 16-bit samples it takes,
// without our conversion from floats). Every run hears the same ten minutes of calls at
// an SNR of 15 dB (about 4,300 keys) in the receiver's 10 ms blocks.
//
// "audio_s/cpu_s" is seconds of audio heard per second of processor time;
// "keys" is the number of keys each one heard, to show all of them did the work.
//
//   tonalog_detector_bench [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/logging.h>
#include <spandsp/super_tone_rx.h>
#include <spandsp/dtmf.h>
}
// spandsp's header replaces these with truncating macros in C++; the standard ones are meant here.
#undef lrint
#undef lrintf

#include "DtmfSignal.h"
#include "decoder/DtmfDetector.h"

namespace {

using namespace tonalog;

constexpr double kSeconds = 600;
constexpr std::size_t kBlock = 80;  // the receiver's 10 ms

// The busy line every benchmark hears, made once.
const dtmfsignal::Signal& busySignal() {
  static const dtmfsignal::Signal signal = dtmfsignal::makeBusyLine(kSeconds, 15, 1);
  return signal;
}

const std::vector<float>& busyLine() { return busySignal().samples; }

// The same line as 16-bit samples, rounded as a sound card would deliver them.
const std::vector<std::int16_t>& busyLinePcm() {
  static const std::vector<std::int16_t> pcm = [] {
    std::vector<std::int16_t> out;
    out.reserve(busyLine().size());
    for (float s : busyLine())
      out.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    return out;
  }();
  return pcm;
}

// Sets the counters every benchmark reports.
void report(benchmark::State& state, std::size_t samples, std::int64_t keys) {
  state.counters["audio_s/cpu_s"] = benchmark::Counter(
      static_cast<double>(samples) / kDtmfSampleRate * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["keys"] = static_cast<double>(keys);
  state.counters["sent"] = static_cast<double>(busySignal().tones.size());
}

// One of our detectors, as the receiver drives it.
void ourDetector(benchmark::State& state, DtmfSettings settings) {
  const std::vector<float>& samples = busyLine();
  std::int64_t keys = 0;
  std::vector<DtmfEvent> changes;
  changes.reserve(16);
  for (auto _ : state) {
    const std::unique_ptr<DtmfDetector> detector = makeDtmfDetector(settings);
    keys = 0;
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
      changes.clear();
      detector->process(std::span<const float>(samples).subspan(at, std::min(kBlock, samples.size() - at)),
                        changes);
      keys += std::count_if(changes.begin(), changes.end(),
                            [](const DtmfEvent& e) { return e.kind == DtmfEvent::Kind::ToneOn; });
    }
  }
  report(state, samples.size(), keys);
}

void goertzel(benchmark::State& state) { ourDetector(state, {DtmfDetectorKind::Goertzel, false}); }
void goertzelDialTone(benchmark::State& state) { ourDetector(state, {DtmfDetectorKind::Goertzel, true}); }
void spandspOption(benchmark::State& state) { ourDetector(state, {DtmfDetectorKind::Spandsp, false}); }

// Counts the digits spandsp reports.
void countDigits(void* user, const char*, int length) { *static_cast<std::int64_t*>(user) += length; }

// spandsp's dtmf_rx alone, with its defaults, and with its dial-tone filter when the argument is 1.
void spandspAlone(benchmark::State& state) {
  const std::vector<std::int16_t>& pcm = busyLinePcm();
  std::int64_t keys = 0;
  for (auto _ : state) {
    keys = 0;
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, countDigits, &keys);
    if (state.range(0) == 1) dtmf_rx_parms(rx, 1, -1, -1, -99);
    for (std::size_t at = 0; at < pcm.size(); at += kBlock) {
      dtmf_rx(rx, pcm.data() + at, static_cast<int>(std::min(kBlock, pcm.size() - at)));
    }
    dtmf_rx_free(rx);
  }
  report(state, pcm.size(), keys);
}

BENCHMARK(goertzel)->Unit(benchmark::kMillisecond);
BENCHMARK(goertzelDialTone)->Unit(benchmark::kMillisecond);
BENCHMARK(spandspOption)->Unit(benchmark::kMillisecond);
BENCHMARK(spandspAlone)->ArgName("dialtone")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
