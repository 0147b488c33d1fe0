#include "decoder/AudioFileSource.h"

#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "base/BreakRequest.h"
#include "base/MessageText.h"

namespace tonalog {

namespace {

// Frames read at a time: little from a stream, so that what a pipe sends is
// heard soon; more from a file, so that a fast reading takes few calls.
constexpr sf_count_t kStreamFramesPerRead = 1024;
constexpr sf_count_t kFileFramesPerRead = 8192;
constexpr std::uint64_t kUnknownLength = 0x80000000u;  // stated lengths from here on are placeholders
// libsndfile's scale from 16-bit samples to floats (a power of two, so every sample converts exactly).
constexpr float kShortScale = 1.0f / 32768;

// Whether the samples are 16-bit PCM in a container whose samples libsndfile
// turns into floats by kShortScale alone.
bool plainShorts(const SF_INFO& info) {
  const int container = info.format & SF_FORMAT_TYPEMASK;
  return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 &&
         (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RAW ||
          container == SF_FORMAT_AIFF);
}

// A little- or big-endian 32-bit number from four bytes.
std::uint32_t number32(const unsigned char* bytes, bool bigEndian) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes[bigEndian ? 3 - i : i]) << (8 * i);
  return value;
}

// Whether the RIFF or FORM container at the start of `path` states a length
// that runs past the end of the file, `size` bytes long.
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

// libsndfile's format code of a headerless sample format.
int rawFormat(RawSampleFormat format) {
  switch (format) {
    case RawSampleFormat::S8: return SF_FORMAT_RAW | SF_FORMAT_PCM_S8;
    case RawSampleFormat::U8: return SF_FORMAT_RAW | SF_FORMAT_PCM_U8;
    case RawSampleFormat::F32LE: return SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    case RawSampleFormat::S16LE: break;
  }
  return SF_FORMAT_RAW | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
}

// Bytes a second of headerless audio; for audio with a header, of 16-bit samples (a guess that only sets
// how far a stream may run ahead before it is read without pacing).
std::int64_t bytesPerSecond(const SF_INFO& info, const AudioForm& form) {
  int width = 2;
  if (form.raw && form.raw->format == RawSampleFormat::F32LE) width = 4;
  if (form.raw && (form.raw->format == RawSampleFormat::S8 || form.raw->format == RawSampleFormat::U8))
    width = 1;
  return static_cast<std::int64_t>(info.samplerate) * info.channels * width;
}

}  // namespace

AudioFileSource::AudioFileSource(const std::string& path, const AudioForm& form, BreakEndsWait breakEndsWait)
    : place_(path == kStandardInput ? "in audio from standard input" : "in audio file " + path) {
  const std::string shownName =
      path == kStandardInput ? "standard input" : "audio file '" + MessageText::escaped(path) + "'";
  SF_INFO info{};
  if (form.raw) {
    info.format = rawFormat(form.raw->format);
    info.samplerate = form.raw->rate;
    info.channels = form.raw->channels;
  }
  open(path, shownName, info, breakEndsWait);
  prepare(shownName, info, form);
  bytesPerSecond_ = bytesPerSecond(info, form);
  noteLength(path, info);
}

void AudioFileSource::noteLength(const std::string& path, const SF_INFO& info) {
  rate_ = info.samplerate;
  const auto frameBytes = static_cast<std::uint64_t>(info.channels) * 2;  // at 16 bits, the least a frame has
  if (info.frames > 0 && static_cast<std::uint64_t>(info.frames) * frameBytes < kUnknownLength)
    declaredFrames_ = info.frames;
  if (stream_) return;
  std::error_code sizeUnknown;
  const std::uintmax_t size = std::filesystem::file_size(path, sizeUnknown);
  if (sizeUnknown) return;
  bytes_ = static_cast<std::int64_t>(size);
  containerRunsPastEnd_ = containerRunsPastEnd(path, size);
}

bool AudioFileSource::truncated() const {
  return finished() && (containerRunsPastEnd_ || (declaredFrames_ > 0 && framesRead_ < declaredFrames_));
}

AudioFileSource::~AudioFileSource() { sf_close(file_); }

void AudioFileSource::open(const std::string& path, const std::string& shownName, SF_INFO& info,
                           BreakEndsWait breakEndsWait) {
  if (path == kStandardInput) {
    stream_ = std::make_unique<AudioStreamInput>(STDIN_FILENO, breakEndsWait);
    file_ = sf_open_virtual(&AudioStreamInput::callbacks(), SFM_READ, &info, stream_.get());
  } else {
    // The open of a FIFO waits for its sender; a break asked for before it is not waited on.
    if (BreakRequest::pending()) throw AudioOpenError(shownName + ": not opened, as a break was asked for");
    if (const std::string why = unreadable(path); !why.empty()) {
      throw AudioOpenError("cannot read audio file '" + MessageText::escaped(path) + "': " + why);
    }
    file_ = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (file_ == nullptr) {
    const std::string why = sf_strerror(nullptr);
    throw AudioOpenError(shownName + " is in no format that can be read (" + why +
                         "); headerless audio needs its form: ,raw,rate=HZ");
  }
  if (stream_) stream_->keepLittle();
}

void AudioFileSource::prepare(const std::string& shownName, const SF_INFO& info, const AudioForm& form) {
  const int channel = form.channel;
  std::string problem;
  if (info.channels < 1 || info.samplerate < 1) problem = "has no sound in it";
  if (problem.empty() && channel > info.channels) {
    problem = "has " + std::to_string(info.channels) + " channel" + (info.channels == 1 ? "" : "s") +
              ", so option channel=" + std::to_string(channel) + " names none of them";
  }
  if (problem.empty()) {
    try {
      lines_ = std::make_unique<AudioLines>(info.samplerate, info.channels, form);
    } catch (const AudioOpenError& error) {
      problem = std::string(": ") + error.what();
    }
  }
  if (!problem.empty()) {
    sf_close(file_);
    file_ = nullptr;
    throw AudioOpenError(shownName + (problem.front() == ':' ? "" : " ") + problem);
  }
  channels_ = info.channels;
  framesPerRead_ = stream_ ? kStreamFramesPerRead : kFileFramesPerRead;
  frames_.resize(static_cast<std::size_t>(framesPerRead_ * channels_));
  if (plainShorts(info)) shorts_.resize(frames_.size());
}

void AudioFileSource::interrupt() {
  if (stream_) stream_->interrupt();
}

RunTimeError AudioFileSource::lossError() const {
  if (stream_ && !failed()) return RunTimeError("The audio ended", "on standard input");
  return AudioSource::lossError();
}

bool AudioFileSource::behind() const { return stream_ && stream_->waiting() > bytesPerSecond_ / 2; }

AudioRead AudioFileSource::read(std::span<float> block) {
  const std::size_t part = block.size() / lines_->count();
  std::size_t filled = 0;
  while (filled < part) {
    if (lines_->waiting() == 0 && !refill()) break;
    filled += lines_->deliver(block, filled);
  }
  if (failed_ || (ended_ && stream_ && filled < part)) return {filled, true};
  for (std::size_t l = 0; l < lines_->count(); ++l) {  // after the end: silence
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(l * part + filled),
              block.begin() + static_cast<std::ptrdiff_t>((l + 1) * part), 0.0f);
  }
  return {part, false};
}

sf_count_t AudioFileSource::readFrames() {
  if (shorts_.empty()) return sf_readf_float(file_, frames_.data(), framesPerRead_);
  const sf_count_t got = sf_readf_short(file_, shorts_.data(), framesPerRead_);
  using Short4 = std::int16_t __attribute__((vector_size(8)));
  using Float4 = float __attribute__((vector_size(16)));
  const auto count = static_cast<std::size_t>(std::max<sf_count_t>(got, 0) * channels_);
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {  // four at a time, in the compiler's generic vectors
    Short4 in;
    std::memcpy(&in, &shorts_[i], sizeof in);
    const Float4 out = __builtin_convertvector(in, Float4) * kShortScale;
    std::memcpy(&frames_[i], &out, sizeof out);
  }
  for (; i < count; ++i) frames_[i] = static_cast<float>(shorts_[i]) * kShortScale;
  return got;
}

bool AudioFileSource::refill() {
  while (lines_->waiting() == 0 && !ended_) {
    const sf_count_t got = readFrames();
    framesRead_ += got;
    if (got < framesPerRead_ && sf_error(file_) != SF_ERR_NO_ERROR) failed_ = true;
    ended_ = got < framesPerRead_;
    lines_->add(std::span<const float>(frames_.data(), static_cast<std::size_t>(got * channels_)), ended_);
  }
  return lines_->waiting() > 0;
}

}  // namespace tonalog
