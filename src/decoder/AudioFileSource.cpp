#include "decoder/AudioFileSource.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tonalog {

namespace {

constexpr sf_count_t kFramesPerRead = 1024;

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
  if (const std::string why = unreadable(path); !why.empty()) {
    throw AudioOpenError("cannot read audio file '" + path + "': " + why);
  }
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (file_ == nullptr) {
    throw AudioOpenError("audio file '" + path + "' is in no format that can be read (" + sf_strerror(nullptr) + ")");
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file_);
    throw AudioOpenError("audio file '" + path + "' has no sound in it");
  }
  channels_ = info.channels;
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
