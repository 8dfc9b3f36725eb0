/*
 * Reads the system clocks through clock_gettime and reduces each result to the unit or record the
 * caller wants. The counts come from monotonic clocks, so setting the wall time does not move
 * them, while date and time of day come from the realtime clock converted to local time.
 */
#include "platform/clock.h"

#include <ctime>

namespace corvane {

namespace {
std::tm LocalNow(long* nanoseconds) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  if (nanoseconds) *nanoseconds = now.tv_nsec;
  return local;
}
}  // namespace

std::uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

std::uint64_t CoarseMonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

std::uint64_t SystemClock::NowMs() const { return MonotonicMs(); }

std::uint64_t SystemClock::NowUs() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
         static_cast<std::uint64_t>(now.tv_nsec / 1000);
}

DosDate SystemClock::Date() const {
  const std::tm t = LocalNow(nullptr);
  return DosDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
}

DosTime SystemClock::Time() const {
  long ns = 0;
  const std::tm t = LocalNow(&ns);
  // Nanoseconds to hundredths, cut and not rounded: 987654321 gives 98, so the result stays within
  // 0 to 99.
  return DosTime{t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(ns / 10000000)};
}

}  // namespace corvane
