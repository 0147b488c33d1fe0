#include "decoder/AudioFileSource.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace tonalog {

namespace {

constexpr sf_count_t kFramesPerRead = 1024;
constexpr std::uint64_t kUnknownLength = 0x80000000u;  // stated lengths from here on are placeholders

// A little- or big-endian 32-bit number from four bytes.
std::uint32_t number32(const unsigned char* bytes, bool bigEndian) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[bigEndian ? 3 - i : i]) << (8 * i);
  return value;
}

// Whether the RIFF or FORM container at the start of `path` states a length
// that runs past the end of the file of `size` bytes.
bool containerRunsPastEnd(const std::string& path, std::uint64_t size) {
  unsigned char head[8];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool complete = ::read(fd, head, sizeof head) == static_cast<ssize_t>(sizeof head);
  ::close(fd);
  if (!complete) return false;
  const bool riff = std::memcmp(head, "RIFF", 4) == 0;
  if (!riff && std::memcmp(head, "FORM", 4) != 0) return false;
  const std::uint64_t stated = number32(head + 4, !riff);
  return stated < kUnknownLength && stated + 8 > size;
}

// Why `path` cannot be opened at all, or empty when it can be.
std::string unreadable(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "it is a directory";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

}  // namespace

AudioFileSource::AudioFileSource(const std::string& path) : place_("in audio file " + path) {
  const bool standardInput = path == "-";
  if (const std::string why = standardInput ? std::string() : unreadable(path); !why.empty()) {
    throw AudioOpenError("cannot read audio file '" + path + "': " + why);
  }
  SF_INFO info{};
  file_ = standardInput ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE) : sf_open(path.c_str(), SFM_READ, &info);
  if (file_ == nullptr) {
    throw AudioOpenError("audio file '" + path + "' is in no format that can be read (" + sf_strerror(nullptr) + ")");
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file_);
    throw AudioOpenError("audio file '" + path + "' has no sound in it");
  }
  channels_ = info.channels;
  rate_ = info.samplerate;
  const std::uint64_t frameBytes = static_cast<std::uint64_t>(info.channels) * 2;  // at 16 bits, the least a frame has
  if (info.frames > 0 && static_cast<std::uint64_t>(info.frames) * frameBytes < kUnknownLength) declaredFrames_ = info.frames;
  if (!standardInput) {
    std::error_code sizeUnknown;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeUnknown);
    if (!sizeUnknown) {
      bytes_ = static_cast<std::int64_t>(size);
      truncatedOnDisk_ = containerRunsPastEnd(path, size);
    }
  }
  try {
    resampler_ = std::make_unique<AudioResampler>(info.samplerate);
  } catch (const AudioOpenError& error) {
    sf_close(file_);
    throw AudioOpenError("audio file '" + path + "': " + error.what());
  }
  frames_.resize(static_cast<std::size_t>(kFramesPerRead * channels_));
}

AudioFileSource::~AudioFileSource() { sf_close(file_); }

AudioRead AudioFileSource::read(std::span<float> block) {
  std::size_t filled = 0;
  while (filled < block.size()) {
    if (readyAt_ == ready_.size() && !refill()) break;
    const std::size_t n = std::min(block.size() - filled, ready_.size() - readyAt_);
    std::copy_n(ready_.begin() + static_cast<std::ptrdiff_t>(readyAt_), n, block.begin() + static_cast<std::ptrdiff_t>(filled));
    readyAt_ += n;
    filled += n;
  }
  if (failed_) return {filled, true};
  std::fill(block.begin() + static_cast<std::ptrdiff_t>(filled), block.end(), 0.0f);  // after the end: silence
  return {block.size(), false};
}

bool AudioFileSource::refill() {
  ready_.clear();
  readyAt_ = 0;
  while (ready_.empty() && !ended_) {
    const sf_count_t got = sf_readf_float(file_, frames_.data(), kFramesPerRead);
    framesRead_ += got;
    if (got < kFramesPerRead && sf_error(file_) != SF_ERR_NO_ERROR) failed_ = true;
    ended_ = got < kFramesPerRead;
    mono_.assign(static_cast<std::size_t>(got), 0.0f);
    for (std::size_t i = 0; i < mono_.size(); ++i) {
      float sum = 0;
      for (int c = 0; c < channels_; ++c) sum += frames_[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)];
      mono_[i] = sum / static_cast<float>(channels_);
    }
    resampler_->convert(mono_, ended_, ready_);
  }
  return !ready_.empty();
}

}  // namespace tonalog
