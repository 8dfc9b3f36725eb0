// The PC speaker: a tone at a frequency until stopped. Tones below 19 Hz are not sounded. The
// machine starts with a silent speaker; the live program puts in one that plays on the sound
// card, tests one that records what was played.
#pragma once

#include <cstdint>

namespace corvane {

class Speaker {
 public:
  static constexpr std::uint32_t kLowestHz = 19;
  virtual ~Speaker() = default;
  // Starts (or changes) the tone; returns at once, the tone plays until StopTone.
  virtual void StartTone(std::uint32_t hz) = 0;
  virtual void StopTone() = 0;
  // True when tones are really heard; a beep falls back to the terminal bell otherwise.
  virtual bool audible() const { return false; }
};

class SilentSpeaker final : public Speaker {
 public:
  void StartTone(std::uint32_t) override {}
  void StopTone() override {}
};

}  // namespace corvane
