// Sound files as the line: conversion of any rate and channel count, the
// silence after the end, and the files that cannot be used.
#include "decoder/AudioFileSource.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "DtmfSignal.h"
#include "ScratchFolder.h"
#include "decoder/DtmfDetector.h"

namespace tonalog {
namespace {

using namespace dtmfsignal;

using testing::Scratch;

// The first `count` samples the source delivers, in 10 ms blocks.
std::vector<float> readSamples(AudioFileSource& source, std::size_t count) {
  std::vector<float> samples;
  std::vector<float> block(80);
  // Whole 80-sample blocks are appended, so the result can run past `count` by up to 79 samples.
  // Callers that compare lengths must ask for a multiple of 80.
  while (samples.size() < count) {
    const AudioRead got = source.read(block);
    // A lost read fails the test but its samples are still kept, so the loop goes on to `count`.
    EXPECT_FALSE(got.lost);
    samples.insert(samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got.count));
  }
  return samples;
}

// The tone starts the detector finds in `samples`, as (key, sample).
std::vector<std::pair<char, std::int64_t>> toneStarts(const std::vector<float>& samples) {
  std::vector<DtmfEvent> changes;
  // A fresh default detector for each call, so sample numbers count from the start of `samples`
  // and two calls can be compared.
  makeDtmfDetector({})->process(samples, changes);
  std::vector<std::pair<char, std::int64_t>> starts;
  for (const DtmfEvent& change : changes) {
    // Only tone starts are kept; the detector's other changes, such as tone ends, are dropped.
    if (change.kind == DtmfEvent::Kind::ToneOn) starts.emplace_back(change.key, change.sample);
  }
  return starts;
}

TEST(AudioFileSource, AnyRateAndChannelCountBecomesTheSameLine) {
  Scratch scratch;
  const Signal signal = makeDialling(tonesForKeys("1A*#", KeyPress{}), LineConditions{});
  const auto expected = toneStarts(signal.samples);
  // Without all four keys in the reference itself, the per-rate comparisons below would prove
  // nothing.
  ASSERT_EQ(expected.size(), 4u);
  for (const auto& [rate, channels] :
       std::vector<std::pair<int, int>>{{8000, 1}, {44100, 2}, {48000, 1}, {11025, 3}}) {
    // One path for every case, overwritten each time round.
    const std::string path = scratch.file("line.wav");
    writeWav(path, resampled(signal.samples, rate), rate, channels);
    AudioFileSource source(path);
    // As many samples as the reference, so tone starts fall at comparable sample numbers.
    const auto heard = toneStarts(readSamples(source, signal.samples.size()));
    ASSERT_EQ(heard.size(), expected.size()) << rate << " Hz, " << channels << " channels";
    for (std::size_t i = 0; i < heard.size(); ++i) {
      EXPECT_EQ(heard[i].first, expected[i].first);
      // 40 samples is 5 ms in the 10 ms blocks of 80, room for the shift a rate converter adds.
      EXPECT_NEAR(static_cast<double>(heard[i].second), static_cast<double>(expected[i].second), 40.0)
          << rate << " Hz, tone " << i;
    }
  }
}

// With `lines`, each channel is a line of its own, each block holding one
// part a line: different keys on three channels, at a rate that is
// converted (a converter for each line), are each heard on their own line
// only, at the same samples as on a line alone.
TEST(AudioFileSource, WithLinesEachChannelIsALineOfItsOwn) {
  Scratch scratch;
  const std::vector<std::string> keys{"12", "A*", "#90"};
  std::vector<std::vector<float>> channels;
  std::vector<std::vector<std::pair<char, std::int64_t>>> expected;
  std::size_t longest = 0;
  for (const std::string& k : keys) {
    const Signal signal = makeDialling(tonesForKeys(k, KeyPress{}), LineConditions{});
    // Every channel is at 16000 Hz, so each line must pass through its own converter.
    channels.push_back(resampled(signal.samples, 16000));
    expected.push_back(toneStarts(signal.samples));
    longest = std::max(longest, signal.samples.size());
  }
  const std::string path = scratch.file("lines.wav");
  writeWavChannels(path, channels, 16000);
  AudioForm form;
  form.lines = true;
  AudioFileSource source(path, form);
  ASSERT_EQ(source.lineCount(), 3u);
  std::vector<std::vector<float>> heard(3);
  // One 80-sample part for each of the three lines.
  std::vector<float> block(3 * 80);
  while (heard.front().size() < longest) {
    const AudioRead got = source.read(block);
    ASSERT_FALSE(got.lost);
    // `count` is the samples per line, 80 here, not the 240 in the whole block.
    ASSERT_EQ(got.count, 80u);
    for (std::size_t l = 0; l < 3; ++l)
      heard[l].insert(heard[l].end(), block.begin() + static_cast<std::ptrdiff_t>(l * 80),
                      block.begin() + static_cast<std::ptrdiff_t>(l * 80 + 80));
  }
  for (std::size_t l = 0; l < 3; ++l) {
    const auto starts = toneStarts(heard[l]);
    ASSERT_EQ(starts.size(), expected[l].size()) << keys[l];
    for (std::size_t i = 0; i < starts.size(); ++i) {
      EXPECT_EQ(starts[i].first, expected[l][i].first) << keys[l];
      EXPECT_NEAR(static_cast<double>(starts[i].second), static_cast<double>(expected[l][i].second), 40.0)
          << keys[l];
    }
  }
}

TEST(AudioFileSource, ChannelsAreMixedByTheirMean) {
  Scratch scratch;
  const std::string path = scratch.file("opposed.wav");
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  // Three interleaved stereo frames; their means are (0.5-0.5)/2=0, (0.25+0.75)/2=0.5 and
  // (-1+0)/2=-0.5.
  const float frames[] = {0.5f, -0.5f, 0.25f, 0.75f, -1.0f, 0.0f};
  sf_writef_float(file, frames, 3);
  sf_close(file);
  AudioFileSource source(path);
  // A block of three takes exactly the three frames. The file is already 8000 Hz, so the values
  // arrive unconverted and can be compared exactly.
  std::vector<float> block(3);
  source.read(block);
  EXPECT_EQ(block, (std::vector<float>{0.0f, 0.5f, -0.5f}));
}

// The same three frames written as headerless audio in each sample format,
// read back in the form given: one channel picked, or all mixed.
TEST(AudioFileSource, HeadlessAudioInTheFormGivenAndOneChannelAlone) {
  Scratch scratch;
  struct Case {
    RawSampleFormat format;
    std::string bytes;  // the frames (left, right): (0.5, -0.5), (0.25, 0.75), (-1.0, 0.0)
  };
  const auto f32 = [](std::initializer_list<float> values) {
    // Copies each float's bytes as they lie in memory, which gives F32LE only on a little-endian
    // machine.
    std::string bytes;
    for (float v : values)
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);  // little-endian machine
    return bytes;
  };
  const Case cases[] = {
      {RawSampleFormat::S16LE, std::string("\x00\x40\x00\xC0\x00\x20\x00\x60\x00\x80\x00\x00", 12)},
      {RawSampleFormat::S8, std::string("\x40\xC0\x20\x60\x80\x00", 6)},
      {RawSampleFormat::U8, std::string("\xC0\x40\xA0\xE0\x00\x80", 6)},
      {RawSampleFormat::F32LE, f32({0.5f, -0.5f, 0.25f, 0.75f, -1.0f, 0.0f})},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.file("line.raw");
    std::ofstream(path, std::ios::binary) << c.bytes;
    for (const auto& [channel, expected] : std::vector<std::pair<int, std::vector<float>>>{
             {0, {0.0f, 0.5f, -0.5f}}, {1, {0.5f, 0.25f, -1.0f}}, {2, {-0.5f, 0.75f, 0.0f}}}) {
      AudioFileSource source(path, AudioForm{RawAudioForm{8000, c.format, 2}, channel});
      std::vector<float> block(3);
      source.read(block);
      EXPECT_EQ(block, expected) << "format " << static_cast<int>(c.format) << ", channel " << channel;
    }
  }
  // The file is rewritten with the S16LE bytes so that the out-of-range check below reads a
  // well-formed two-channel file.
  std::ofstream(scratch.file("line.raw"), std::ios::binary) << cases[0].bytes;
  try {
    AudioFileSource source(scratch.file("line.raw"),
                           AudioForm{RawAudioForm{8000, RawSampleFormat::S16LE, 2}, 3});
    // Reached only if the constructor accepted a channel the file does not have.
    ADD_FAILURE() << "channel 3 of 2 was opened";
  } catch (const AudioOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "audio file '" + scratch.file("line.raw") +
                                             "' has 2 channels, so option channel=3 names none of them");
  }
}

// 16-bit samples are scaled by the source itself: they must be the very
// floats libsndfile gives, every value from -32768 to 32767, in each
// container read that way, whatever the length of a read.
TEST(AudioFileSource, SixteenBitSamplesAreTheFloatsLibsndfileGives) {
  Scratch scratch;
  std::vector<std::int16_t> every(65600);  // a whole number of 10 ms blocks
  // The product wraps modulo 65536 in the cast to int16.
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = static_cast<std::int16_t>(i * 40503);
  for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                           SF_FORMAT_WAVEX | SF_FORMAT_PCM_16}) {
    const std::string path = scratch.file("every.snd");
    // Fields in libsndfile's SF_INFO order: frames, samplerate, channels, format, sections,
    // seekable.
    SF_INFO info{0, 8000, 1, format, 0, 0};
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    sf_write_short(out, every.data(), static_cast<sf_count_t>(every.size()));
    sf_close(out);
    // The expected floats are libsndfile's own conversion of the same file, read back in one call.
    SF_INFO readInfo{};
    SNDFILE* in = sf_open(path.c_str(), SFM_READ, &readInfo);
    ASSERT_NE(in, nullptr);
    std::vector<float> expected(every.size());
    ASSERT_EQ(sf_readf_float(in, expected.data(), static_cast<sf_count_t>(expected.size())),
              static_cast<sf_count_t>(expected.size()));
    sf_close(in);
    AudioFileSource source(path);
    // 65600 samples are 820 blocks of 80, so readSamples returns exactly expected.size() and the
    // vectors can be equal.
    EXPECT_EQ(readSamples(source, expected.size()), expected) << std::hex << format;
  }
}

TEST(AudioFileSource, TheLineIsSilentAfterTheFileEnds) {
  Scratch scratch;
  const std::string path = scratch.file("short.wav");
  writeWav(path, std::vector<float>(100, 0.5f));
  AudioFileSource source(path);
  std::vector<float> block(80);
  // The first read takes file samples 0 to 79.
  EXPECT_EQ(source.read(block).count, 80u);
  const AudioRead second = source.read(block);
  // The second read has the file's last 20 samples and then 60 of silence, still a full block that
  // is not lost: block[19] is the last 0.5 and block[20] is the first zero.
  EXPECT_EQ(second.count, 80u);
  EXPECT_FALSE(second.lost);
  EXPECT_EQ(block[19], 0.5f);
  EXPECT_EQ(block[20], 0.0f);
  // A hundred more blocks past the end, and the block is still all silence.
  for (int i = 0; i < 100; ++i) source.read(block);
  EXPECT_EQ(block, std::vector<float>(80, 0.0f));
}

TEST(AudioFileSource, FilesThatCannotBeUsedAreRefusedWithTheirName) {
  Scratch scratch;
  std::ofstream(scratch.file("notes.txt")) << "not a sound\n";
  std::ofstream(scratch.file("empty.wav")).flush();
  // A directory named like a sound file, so the name alone cannot get it accepted.
  std::filesystem::create_directory(scratch.file("folder.wav"));
  // For the last two cases only the text up to the opening parenthesis is given and checked.
  const std::pair<std::string, std::string> cases[] = {
      {scratch.file("missing.wav"),
       "cannot read audio file '" + scratch.file("missing.wav") + "': No such file or directory"},
      {scratch.file("folder.wav"),
       "cannot read audio file '" + scratch.file("folder.wav") + "': it is a directory"},
      {scratch.file("notes.txt"),
       "audio file '" + scratch.file("notes.txt") + "' is in no format that can be read ("},
      {scratch.file("empty.wav"),
       "audio file '" + scratch.file("empty.wav") + "' is in no format that can be read ("},
  };
  for (const auto& [path, message] : cases) {
    try {
      AudioFileSource source(path);
      ADD_FAILURE() << "opened " << path;
    } catch (const AudioOpenError& error) {
      // Only the first message.size() characters are compared, so the parenthesised tail of the
      // format errors is not checked.
      EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
    }
  }
}

TEST(AudioFileSource, NamesItsPlaceForARunTimeError) {
  Scratch scratch;
  writeWav(scratch.file("a.wav"), std::vector<float>(8, 0.0f));
  // The place names the file; a RunTimeError's place is reported after its message, as the ALSA
  // test's expected text shows.
  EXPECT_EQ(AudioFileSource(scratch.file("a.wav")).place(), "in audio file " + scratch.file("a.wav"));
  // A file source asks to be paced, as ScriptedSource does in the receiver tests.
  EXPECT_TRUE(AudioFileSource(scratch.file("a.wav")).needsPacing());
}

}  // namespace
}  // namespace tonalog
