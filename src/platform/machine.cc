/*
 * Swaps the machine's output devices, putting a discarding or silent one in place of null, and
 * runs timed pauses that keep input served.
 */
#include "platform/machine.h"

namespace corvane {

void Machine::SetPrinter(std::unique_ptr<Printer> printer) {
  printer_ = printer ? std::move(printer) : std::make_unique<DiscardPrinter>();
  files.AttachPrinter(printer_.get());
}

void Machine::SetSpeaker(std::unique_ptr<Speaker> speaker) {
  if (speaker_) speaker_->StopTone();
  speaker_ = speaker ? std::move(speaker) : std::make_unique<SilentSpeaker>();
}

void Machine::PauseMs(std::uint32_t ms) {
  const std::uint64_t deadline = clock.NowMs() + ms;
  // A wait may end early, on a key for instance, so the time left is recomputed each round.
  for (std::uint64_t now = clock.NowMs(); now < deadline; now = clock.NowMs()) {
    const auto left = static_cast<int>(deadline - now);
    if (!keyboard.WaitOnHardware(left)) frontend.Pump(screen, keyboard, left);
  }
}

}  // namespace corvane
