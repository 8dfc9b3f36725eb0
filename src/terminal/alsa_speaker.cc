#include "terminal/alsa_speaker.h"

#include <alsa/asoundlib.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

namespace {

constexpr unsigned kRate = 48000;
constexpr unsigned kLatencyUs = 60000;   // the card's buffer
constexpr unsigned kChunkFrames = 240;   // 5 ms written at a time
constexpr std::int64_t kLeadUs = 20000;  // how far the writer runs ahead of the clock
constexpr std::int16_t kAmplitude = 0x2000;

// alsa-lib writes its own messages to stderr, which would land on the editor's screen.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

class AlsaSpeaker final : public Speaker {
 public:
  explicit AlsaSpeaker(snd_pcm_t* pcm) : pcm_(pcm) {
    // The writer takes no signals: they stay with the thread that handles the terminal.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    thread_ = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  ~AlsaSpeaker() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_one();
    thread_.join();
    snd_pcm_close(pcm_);
  }
  AlsaSpeaker(const AlsaSpeaker&) = delete;
  AlsaSpeaker& operator=(const AlsaSpeaker&) = delete;

  void StartTone(std::uint32_t hz) override {
    // Below the lowest tone nothing sounds; above half the sample rate it cannot be played.
    SetTone(hz < kLowestHz || hz > kRate / 2 ? 0 : hz);
  }
  void StopTone() override { SetTone(0); }
  bool audible() const override { return !failed_.load(); }

 private:
  void SetTone(std::uint32_t hz) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hz_ = hz;
    }
    changed_.notify_one();
  }

  // The writer: while a tone is on, keeps the card about kLeadUs ahead with the square wave;
  // when it stops, drops what the card still holds, so a tone ends when it is stopped.
  void Run() {
    using Clock = std::chrono::steady_clock;
    std::vector<std::int16_t> chunk(kChunkFrames);
    bool playing = false;
    double phase = 0;  // position within the wave's period, 0 to 1
    Clock::time_point started;
    std::uint64_t frames = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || hz_ != 0 || playing; });
      if (quit_) break;
      const std::uint32_t hz = hz_;
      // The device is called without the lock, so StartTone and StopTone never wait for it.
      if (hz == 0) {
        lock.unlock();
        snd_pcm_drop(pcm_);
        lock.lock();
        playing = false;
        continue;
      }
      if (!playing) {
        lock.unlock();
        snd_pcm_prepare(pcm_);
        lock.lock();
        playing = true;
        started = Clock::now();
        frames = 0;
        phase = 0;
        continue;
      }
      const auto elapsed =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
      const auto written = static_cast<std::int64_t>(frames * 1000000 / kRate);
      if (written - elapsed > kLeadUs) {
        changed_.wait_for(lock, std::chrono::microseconds(written - elapsed - kLeadUs),
                          [&] { return quit_ || hz_ != hz; });
        continue;
      }
      lock.unlock();
      const double step = static_cast<double>(hz) / kRate;
      for (std::int16_t& sample : chunk) {
        sample = phase < 0.5 ? kAmplitude : static_cast<std::int16_t>(-kAmplitude);
        phase += step;
        if (phase >= 1) phase -= 1;
      }
      snd_pcm_sframes_t done = snd_pcm_writei(pcm_, chunk.data(), chunk.size());
      if (done < 0) done = snd_pcm_recover(pcm_, static_cast<int>(done), 1);
      lock.lock();
      if (done < 0) {
        // The device is gone: silent from here on.
        failed_ = true;
        break;
      }
      frames += static_cast<std::uint64_t>(done);
    }
  }

  snd_pcm_t* pcm_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t hz_ = 0;
  bool quit_ = false;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// Opens the device for 16-bit mono at kRate, starting playback as soon as one chunk is there.
snd_pcm_t* OpenDevice(const std::string& device) {
  snd_lib_error_set_handler(&IgnoreAlsaError);
  snd_pcm_t* pcm = nullptr;
  // Opened without blocking, so a device another program holds fails at once.
  if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
    return nullptr;
  snd_pcm_sw_params_t* sw = nullptr;
  bool ok = snd_pcm_nonblock(pcm, 0) == 0 &&
            snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1,
                               kLatencyUs) == 0 &&
            snd_pcm_sw_params_malloc(&sw) == 0;
  if (ok) {
    ok = snd_pcm_sw_params_current(pcm, sw) == 0 &&
         snd_pcm_sw_params_set_start_threshold(pcm, sw, kChunkFrames) == 0 &&
         snd_pcm_sw_params(pcm, sw) == 0;
    snd_pcm_sw_params_free(sw);
  }
  if (!ok) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

}  // namespace

std::unique_ptr<Speaker> MakeSpeaker(std::string_view setting) {
  if (setting == "off") return std::make_unique<SilentSpeaker>();
  snd_pcm_t* pcm = OpenDevice(setting.empty() ? "default" : std::string(setting));
  if (!pcm) return std::make_unique<SilentSpeaker>();
  return std::make_unique<AlsaSpeaker>(pcm);
}

}  // namespace corvane
