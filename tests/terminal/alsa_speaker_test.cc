// Tests of the sound-card speaker without a sound card: the settings that give silence, the
// sound library kept off the terminal, and real tones written to a WAV file through the ALSA
// file plugin, measured by their zero crossings.
#include "terminal/alsa_speaker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace corvane {
namespace {

using testing::TempDir;

// The samples of a 16-bit mono WAV file.
std::vector<std::int16_t> ReadWav(const std::string& path, unsigned& rate) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples;
  rate = 0;
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return samples;
  std::memcpy(&rate, bytes.data() + 24, 4);
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {  // find the data chunk
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const std::size_t end = std::min(bytes.size(), at + 8 + size);
      samples.resize((end - at - 8) / 2);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
      break;
    }
    at += 8 + size;
  }
  return samples;
}

// The frequency of a square wave from its sign changes.
double Frequency(const std::vector<std::int16_t>& samples, unsigned rate) {
  std::size_t first = 0, last = 0, changes = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if ((samples[i] > 0) == (samples[i - 1] > 0)) continue;
    if (changes++ == 0) first = i;
    last = i;
  }
  if (changes < 3) return 0;
  return (changes - 1) / 2.0 * rate / static_cast<double>(last - first);
}

TEST(AlsaSpeakerTest, OffAndDevicesThatDoNotOpenAreSilentAndQuiet) {
  TempDir dir;
  const std::string log = dir.path() + "/stderr";
  const int saved = dup(STDERR_FILENO);
  const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, STDERR_FILENO);
  const char* settings[] = {"off", "no-such-device", "hw:42,7", "file:'/no/such/dir/x.wav',wav"};
  std::vector<bool> audible;
  for (const char* setting : settings) {
    auto speaker = MakeSpeaker(setting);
    audible.push_back(speaker->audible());
    speaker->StartTone(440);
    speaker->StopTone();
  }
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(audible[i]) << settings[i];
  std::ifstream in(log);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "");
}

TEST(AlsaSpeakerTest, PlaysASquareWaveOfTheToneForAsLongAsItSounds) {
  TempDir dir;
  const std::string path = dir.path() + "/tone.wav";
  {
    auto speaker = MakeSpeaker("file:'" + path + "',wav");
    ASSERT_TRUE(speaker->audible());
    speaker->StartTone(1046);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    speaker->StopTone();
    speaker->StartTone(12);  // below the lowest tone: nothing sounds
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    speaker->StopTone();
  }
  unsigned rate = 0;
  const std::vector<std::int16_t> samples = ReadWav(path, rate);
  ASSERT_GT(rate, 0u);
  EXPECT_NEAR(Frequency(samples, rate), 1046.0, 5.0);
  // The writer runs up to 20 ms ahead of the clock; allow for a loaded machine.
  const double ms = samples.size() * 1000.0 / rate;
  EXPECT_GT(ms, 250.0);
  EXPECT_LT(ms, 400.0);
}

TEST(AlsaSpeakerTest, ManyChangesAndAnEndWhileATonePlays) {
  TempDir dir;
  const std::string path = dir.path() + "/changes.wav";
  {
    auto speaker = MakeSpeaker("file:'" + path + "',wav");
    ASSERT_TRUE(speaker->audible());
    // As a program driving the timer chip does: a new frequency at every write.
    for (std::uint32_t hz = 100; hz < 5100; hz += 5) speaker->StartTone(hz);
    speaker->StartTone(880);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }  // destroyed while the tone still sounds
  unsigned rate = 0;
  const std::vector<std::int16_t> samples = ReadWav(path, rate);
  EXPECT_NEAR(
      Frequency(std::vector<std::int16_t>(
                    samples.end() - std::min<std::size_t>(samples.size(), 2400), samples.end()),
                rate),
      880.0, 5.0);
}

}  // namespace
}  // namespace corvane
