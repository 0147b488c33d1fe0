// Fuzz target for the audio path: arbitrary bytes as a sound file (read by
// libsndfile from a memory file, mixed and converted to 8000 samples a
// second), and the same bytes taken as raw float samples, NaN and infinities
// included, straight into the resampler and both detectors. Nothing may
// crash, hang or report a tone that does not end in order.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "decoder/AudioFileSource.h"
#include "decoder/AudioSource.h"
#include "decoder/AudioResampler.h"
#include "decoder/DtmfDetector.h"

namespace {

using tonalog::fuzz::check;

using namespace tonalog;

// Tone changes must alternate, starting with a start.
void checkOrder(const std::vector<DtmfEvent>& changes, bool& toneOn) {
  for (const DtmfEvent& change : changes) {
    const bool on = change.kind == DtmfEvent::Kind::ToneOn;
    check(on != toneOn, "tone starts and ends alternate");
    toneOn = on;
  }
}

// Runs samples through both detectors in blocks of uneven length.
void detect(const std::vector<float>& samples) {
  for (const DtmfDetectorKind kind : {DtmfDetectorKind::Goertzel, DtmfDetectorKind::Spandsp}) {
    const std::unique_ptr<DtmfDetector> detector =
        makeDtmfDetector(DtmfSettings{kind, kind == DtmfDetectorKind::Goertzel});
    std::vector<DtmfEvent> changes;
    bool toneOn = false;
    for (std::size_t at = 0, block = 1; at < samples.size(); at += block, block = block * 3 % 401 + 1) {
      const std::size_t n = std::min(block, samples.size() - at);
      detector->process(std::span(samples.data() + at, n), changes);
      checkOrder(changes, toneOn);
      changes.clear();
    }
  }
}

// The bytes as a sound file, through the file source as the program reads it.
void asSoundFile(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("fuzz-audio", MFD_CLOEXEC);
  if (fd < 0) return;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    try {
      AudioFileSource source("/proc/self/fd/" + std::to_string(fd));
      std::vector<float> samples;
      std::vector<float> block(512);
      for (int reads = 0; reads < 64; ++reads) {
        const AudioRead got = source.read(block);
        check(got.count <= block.size(), "a read fills at most its block");
        samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got.count));
        if (got.lost) break;
      }
      detect(samples);
    } catch (const AudioOpenError&) {}
  }
  ::close(fd);
}

// The bytes as float samples at a rate taken from the first two bytes.
void asSamples(const std::uint8_t* data, std::size_t size) {
  if (size < 2 + sizeof(float)) return;
  const int rate = 4000 + (data[0] << 8 | data[1]) % 44000;
  std::vector<float> raw((size - 2) / sizeof(float));
  std::memcpy(raw.data(), data + 2, raw.size() * sizeof(float));
  detect(raw);
  try {
    AudioResampler resampler(rate);
    std::vector<float> converted;
    resampler.convert(raw, true, converted);
    detect(converted);
  } catch (const AudioOpenError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  asSoundFile(data, size);
  asSamples(data, size);
  return 0;
}
