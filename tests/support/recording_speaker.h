// A speaker for tests: records each tone as (frequency, start, duration) on the machine's
// clock. A tone still sounding has no duration yet.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/clock.h"
#include "platform/speaker.h"

namespace corvane::testing {

struct ToneEvent {
  std::uint32_t hz = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t duration_ms = 0;
  bool operator==(const ToneEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ToneEvent& e) {
  return out << e.hz << " Hz at " << e.start_ms << " ms for " << e.duration_ms << " ms";
}

class RecordingSpeaker final : public Speaker {
 public:
  explicit RecordingSpeaker(const Clock& clock, bool audible = true)
      : clock_(clock), audible_(audible) {}

  void StartTone(std::uint32_t hz) override {
    StopTone();
    if (hz < kLowestHz) return;
    current_ = ToneEvent{hz, clock_.NowMs(), 0};
  }
  void StopTone() override {
    if (!current_) return;
    current_->duration_ms = clock_.NowMs() - current_->start_ms;
    events.push_back(*current_);
    current_.reset();
  }
  bool audible() const override { return audible_; }
  bool sounding() const { return current_.has_value(); }

  std::vector<ToneEvent> events;  // the tones that ended, in order

 private:
  const Clock& clock_;
  bool audible_;
  std::optional<ToneEvent> current_;
};

}  // namespace corvane::testing
