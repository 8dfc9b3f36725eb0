// Date, time and a monotonic millisecond count. The live clock reads the system; tests use a
// clock that moves only when told to.
#pragma once

#include <cstdint>

namespace corvane {

struct DosDate {
  int year = 1980, month = 1, day = 1, weekday = 2;  // weekday 0 = Sunday
};
struct DosTime {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

// Milliseconds of the system's monotonic clock, from an arbitrary start.
std::uint64_t MonotonicMs();
// The same clock in steps of the kernel's tick (a few milliseconds), at a fraction of the cost:
// for the checks made many times a millisecond. Its values are compared only with its own.
std::uint64_t CoarseMonotonicMs();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t NowMs() const = 0;
  // The same clock in microseconds, for the DOS machine's timer and CMOS clock.
  virtual std::uint64_t NowUs() const { return NowMs() * 1000; }
  virtual DosDate Date() const = 0;
  virtual DosTime Time() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t NowMs() const override;
  std::uint64_t NowUs() const override;
  DosDate Date() const override;
  DosTime Time() const override;
};

class FakeClock final : public Clock {
 public:
  std::uint64_t NowMs() const override { return now_ms_; }
  DosDate Date() const override { return date_; }
  DosTime Time() const override { return time_; }
  void Advance(std::uint64_t ms) { now_ms_ += ms; }
  void set_date(DosDate date) { date_ = date; }
  void set_time(DosTime time) { time_ = time; }

 private:
  std::uint64_t now_ms_ = 0;
  DosDate date_{};
  DosTime time_{};
};

}  // namespace corvane
