// ALSA capture without sound hardware: a device of ALSA's `file` type whose
// samples come from a file of raw 16-bit samples, defined in an ALSA
// configuration of the test's own. ALSA reads its configuration path from
// the environment once per process, so each of these runs in a child
// process with ALSA_CONFIG_PATH pointing there; the child reports what the
// register showed. The device's `null` slave has no clock, so the child
// hears the samples faster than real time, which the register does not mind.
#include "decoder/AudioAlsaSource.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "DtmfSignal.h"
#include "ScratchFolder.h"
#include "base/RunTimeError.h"
#include "decoder/AudioOpen.h"

namespace tonalog {
namespace {

using namespace dtmfsignal;

using testing::Scratch;

// Writes the samples as raw native 16-bit values, as the `file` device reads them.
void writeRaw(const std::string& path, const std::vector<float>& samples) {
  std::vector<std::int16_t> pcm;
  for (float s : samples) pcm.push_back(static_cast<std::int16_t>(std::lrint(s * 32767.0f)));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
}

// An ALSA configuration with one capture device, `tonalogline`, reading `input` and writing a copy to
// `output`.
void writeConfiguration(const std::string& path, const std::string& input, const std::string& output) {
  std::ofstream(path) << "pcm.tonalogline {\n"
                      << "  type file\n"
                      << "  slave.pcm { type null }\n"
                      << "  infile \"" << input << "\"\n"
                      << "  file \"" << output << "\"\n"
                      << "  format \"raw\"\n"
                      << "}\n";
}

// Runs `body` in a child process with ALSA configured from `configuration`; what it returned, or why it did
// not.
std::string inChild(const std::string& configuration, const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::setenv("ALSA_CONFIG_PATH", configuration.c_str(), 1);
    std::string report;
    try {
      report = body();
    } catch (const std::exception& error) {
      report = std::string("exception: ") + error.what();
    }
    const ssize_t written = ::write(channel[1], report.data(), report.size());
    ::_exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + report;
  return report;
}

// Opens `device` as the program would and polls it as the decoder loop does,
// until `keys` pulses have been seen or the register raised its error:
// the keys seen, then the error if one came.
std::string pollDevice(const std::string& device, std::size_t keys) {
  const std::unique_ptr<PortReader> receiver = openAlsaDevice(device);
  receiver->acquire(889);
  const std::string names = "D1234567890*#ABC";
  std::string seen;
  bool low = false;
  try {
    for (long i = 0; i < 200000000 && seen.size() < keys;
         ++i) {  // bounded only so that a fault cannot hang the suite
      const std::uint8_t value = receiver->readPortByte(889);
      if (!low && (value & 128) == 0) seen += names[value >> 3];
      low = (value & 128) == 0;
    }
  } catch (const RunTimeError& error) {
    seen += std::string(" | ") + error.what() + " " + error.place();
  }
  return seen;
}

TEST(AudioAlsaSource, ACaptureDeviceIsHeardThroughTheRegister) {
  Scratch scratch;
  writeRaw(scratch.file("line.raw"),
           makeDialling(tonesForKeys("1*7#", KeyPress{}), LineConditions{}).samples);
  writeConfiguration(scratch.file("asound.conf"), scratch.file("line.raw"), "/dev/null");
  EXPECT_EQ(inChild(scratch.file("asound.conf"), [] { return pollDevice("tonalogline,dialtone", 4); }),
            "1*7#");
}

TEST(AudioAlsaSource, ADeviceThatFailsWhileListeningEndsTheRunNamingIt) {
  Scratch scratch;
  // The device copies what it captures to /dev/full: once its buffer (half a
  // second) is to be written out, the write fails and so does the capture.
  writeRaw(scratch.file("line.raw"), makeDialling(tonesForKeys("5", KeyPress{}), LineConditions{}).samples);
  writeConfiguration(scratch.file("asound.conf"), scratch.file("line.raw"), "/dev/full");
  EXPECT_EQ(inChild(scratch.file("asound.conf"), [] { return pollDevice("tonalogline", 99); }),
            "5 | Device I/O error in audio device tonalogline");
}

TEST(AudioAlsaSource, ADeviceThatCannotBeOpenedIsRefusedWithItsName) {
  Scratch scratch;
  writeConfiguration(scratch.file("asound.conf"), scratch.file("line.raw"), "/dev/null");
  const std::string report = inChild(scratch.file("asound.conf"), [] {
    try {
      AudioAlsaSource source("default");
      return std::string("opened");
    } catch (const AudioOpenError& error) {
      return std::string(error.what());
    }
  });
  EXPECT_EQ(report.substr(0, 35), "cannot open audio device 'default':");
}

}  // namespace
}  // namespace tonalog
