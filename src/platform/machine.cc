#include "platform/machine.h"

namespace corvane {

void Machine::PauseMs(std::uint32_t ms) {
  const std::uint64_t deadline = clock.NowMs() + ms;
  for (std::uint64_t now = clock.NowMs(); now < deadline; now = clock.NowMs())
    frontend.Pump(screen, keyboard, static_cast<int>(deadline - now));
}

}  // namespace corvane
