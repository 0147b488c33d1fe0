// A small program around spandsp's dtmf_rx, the peer that `tonalog --decode`
// is measured against as a whole process: it reads a sound file of 8000
// samples a second with libsndfile as 16-bit samples, runs them through
// dtmf_rx with its default settings, and prints the keys heard, one line.
//
//   spandsp_decode FILE
#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/logging.h>
#include <spandsp/super_tone_rx.h>
#include <spandsp/dtmf.h>
}

namespace {

// Adds the digits spandsp reports to the keys heard.
void collect(void* user, const char* digits, int length) {
  static_cast<std::string*>(user)->append(digits, static_cast<std::size_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: spandsp_decode FILE\n");
    return 2;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (file == nullptr || info.samplerate != 8000 || info.channels != 1) {
    std::fprintf(stderr, "spandsp_decode: %s is no mono file of 8000 samples a second\n", argv[1]);
    return 1;
  }
  std::string keys;
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, collect, &keys);
  std::vector<short> block(4096);
  for (sf_count_t got;
       (got = sf_read_short(file, block.data(), static_cast<sf_count_t>(block.size()))) > 0;) {
    dtmf_rx(rx, block.data(), static_cast<int>(got));
  }
  dtmf_rx_free(rx);
  sf_close(file);
  std::printf("%s\n", keys.c_str());
  return 0;
}
