/*
 * Opens an ALSA PCM for capture, negotiates format, channels, rate and period in configure, then
 * feeds an AudioLines one period at a time. read captures only when the lines hold nothing;
 * capture waits, reads interleaved bytes into raw_, converts them to floats and adds them to the
 * lines. Errors go through recover, and ALSA's library messages land in a thread-local string used
 * by explain.
 */
#include "decoder/AudioAlsaSource.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "base/MessageText.h"

namespace tonalog {

namespace {

constexpr int kWaitMs = 100;
// Twenty waits of 100 ms make the two seconds without a sample after which capture reports
// failure.
constexpr int kMaxEmptyWaits = 20;                // two seconds without a sample
constexpr unsigned kBufferMicroseconds = 500000;  // covers a listening thread held up for a while
// 10 ms is 80 frames at 8000 Hz, the starting value of periodFrames_.
constexpr unsigned kPeriodMicroseconds = 10000;

// The first message ALSA's library gave on this thread since the last clear.
thread_local std::string alsaMessage;

// Keeps ALSA's library messages off the terminal, remembering the first one for an error message.
void keepAlsaMessage(const char*, int, const char*, int, const char* format, ...) {
  // Only the first message is kept; explain clears it after use, so the next failure records its
  // own.
  if (!alsaMessage.empty()) return;
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  alsaMessage = text;
}

// Installs the quiet handler once for the process.
void quietAlsa() {
  static std::once_flag once;
  // call_once keeps a second source, also on another thread, from installing the handler again.
  std::call_once(once, [] { snd_lib_error_set_handler(&keepAlsaMessage); });
}

// ALSA's explanation of `error`, with the library's own message when it gave one.
std::string explain(int error) {
  std::string text = snd_strerror(error);
  if (!alsaMessage.empty() && alsaMessage != text) text += " (" + alsaMessage + ")";
  alsaMessage.clear();
  return text;
}

// One sample of `format` at `at` as a float, full scale 1.0.
float sampleAt(const unsigned char* at, snd_pcm_format_t format) {
  if (format == SND_PCM_FORMAT_S16_LE) {
    std::int16_t v;
    std::memcpy(&v, at, sizeof v);
    // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
    return static_cast<float>(v) / 32768.0f;
  }
  if (format == SND_PCM_FORMAT_S32_LE) {
    std::int32_t v;
    std::memcpy(&v, at, sizeof v);
    return static_cast<float>(static_cast<double>(v) / 2147483648.0);
  }
  float v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

AudioAlsaSource::AudioAlsaSource(const std::string& device, const AudioForm& form)
    : channels_(static_cast<unsigned>(std::max(form.channel, 1))),
      form_(form),
      place_("in audio device " + device) {
  quietAlsa();
  alsaMessage.clear();
  snd_pcm_t* pcm = nullptr;
  const int opened = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, 0);
  if (opened < 0)
    throw AudioOpenError("cannot open audio device '" + MessageText::escaped(device) +
                         "': " + explain(opened));
  pcm_ = pcm;
  std::string problem = configure();
  if (problem.empty()) {
    try {
      lines_ = std::make_unique<AudioLines>(static_cast<int>(rate_), static_cast<int>(channels_), form_);
    } catch (const AudioOpenError& error) {
      problem = error.what();
    }
  }
  if (!problem.empty()) {
    // The constructor throws, so the destructor never runs; the PCM is closed here instead.
    snd_pcm_close(pcm_);
    throw AudioOpenError("cannot use audio device '" + MessageText::escaped(device) + "': " + problem);
  }
  // raw_ holds one period: frames times channels times bytes per sample, e.g. 80 x 1 x 2 = 160
  // bytes for mono 16-bit.
  raw_.resize(
      periodFrames_ * channels_ *
      static_cast<unsigned>(snd_pcm_format_physical_width(static_cast<snd_pcm_format_t>(format_)) / 8));
}

AudioAlsaSource::~AudioAlsaSource() { snd_pcm_close(pcm_); }

std::string AudioAlsaSource::configure() {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return "out of memory";
  const std::unique_ptr<snd_pcm_hw_params_t, void (*)(snd_pcm_hw_params_t*)> owned(hw,
                                                                                   snd_pcm_hw_params_free);
  int error = snd_pcm_hw_params_any(pcm_, hw);
  if (error >= 0) error = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (error < 0) return explain(error);
  const snd_pcm_format_t formats[] = {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE};
  const auto usable = std::find_if(std::begin(formats), std::end(formats), [&](snd_pcm_format_t f) {
    return snd_pcm_hw_params_test_format(pcm_, hw, f) == 0;
  });
  if (usable == std::end(formats))
    return "it offers no 16-bit, 32-bit or float samples (try its plughw: name)";
  format_ = *usable;
  unsigned periodUs = kPeriodMicroseconds;
  unsigned bufferUs = kBufferMicroseconds;
  error = snd_pcm_hw_params_set_format(pcm_, hw, *usable);
  const unsigned channel = static_cast<unsigned>(std::max(form_.channel, 0));
  // With a channel named, e.g. channel=2, the device must offer at least two; channels_ was set to
  // 2 in the constructor.
  if (error >= 0 && channel > 0 && snd_pcm_hw_params_set_channels_min(pcm_, hw, &channels_) < 0) {
    return "it has fewer than " + std::to_string(channel) +
           " channels, so option channel=" + std::to_string(channel) + " names none of them";
  }
  // Every channel a line: as many as the device has, up to the most a source may have.
  if (error >= 0 && form_.lines && snd_pcm_hw_params_get_channels_max(hw, &channels_) >= 0)
    channels_ = std::min(channels_, static_cast<unsigned>(kMostAudioChannels));
  // Settles on the nearest count the device allows, e.g. asking 1 of a stereo-only device gives 2;
  // that count is what the lines are built with.
  if (error >= 0) error = snd_pcm_hw_params_set_channels_near(pcm_, hw, &channels_);
  // rate_ starts at 8000 and comes back as the rate the device settled on.
  if (error >= 0) error = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate_, nullptr);
  if (error >= 0) error = snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferUs, nullptr);
  if (error >= 0) error = snd_pcm_hw_params_set_period_time_near(pcm_, hw, &periodUs, nullptr);
  if (error >= 0) error = snd_pcm_hw_params(pcm_, hw);
  snd_pcm_uframes_t period = 0;
  if (error >= 0) error = snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
  if (error < 0) return explain(error);
  periodFrames_ = std::max<snd_pcm_uframes_t>(period, 1);
  return {};
}

void AudioAlsaSource::start() {
  snd_pcm_start(pcm_);  // a failure shows again, and is handled, at the first read
}

AudioRead AudioAlsaSource::read(std::span<float> block) {
  // A new period is captured only when the lines hold nothing waiting; a failed capture returns no
  // samples with the flag set.
  if (lines_->waiting() == 0 && !capture()) return {0, true};
  return {lines_->deliver(block, 0), false};
}

bool AudioAlsaSource::capture() {
  const int waited = snd_pcm_wait(pcm_, kWaitMs);
  if (waited < 0) return recover(waited);
  // A timeout counts as an empty wait; the twentieth in a row makes capture return false.
  if (waited == 0) return ++emptyWaits_ < kMaxEmptyWaits;
  std::fill(raw_.begin(), raw_.end(), static_cast<unsigned char>(0));
  const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, raw_.data(), periodFrames_);
  if (got < 0) return recover(got);
  if (got == 0) return ++emptyWaits_ < kMaxEmptyWaits;
  emptyWaits_ = 0;
  convertFrames(static_cast<std::size_t>(got));
  return true;
}

bool AudioAlsaSource::recover(long error) {
  // The final 1 keeps snd_pcm_recover silent; a recovered stream is started again, and a start
  // that fails while the stream already runs still counts as success.
  if (snd_pcm_recover(pcm_, static_cast<int>(error), 1) < 0) return false;
  return snd_pcm_start(pcm_) >= 0 || snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING;
}

void AudioAlsaSource::convertFrames(std::size_t frames) {
  const auto format = static_cast<snd_pcm_format_t>(format_);
  const std::size_t width = static_cast<std::size_t>(snd_pcm_format_physical_width(format) / 8);
  frames_.resize(frames * channels_);
  // Samples are interleaved, channels_ to a frame, so sample i starts i times width bytes into
  // raw_.
  for (std::size_t i = 0; i < frames_.size(); ++i) frames_[i] = sampleAt(&raw_[i * width], format);
  lines_->add(frames_, false);
}

}  // namespace tonalog
