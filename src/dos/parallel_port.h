// A parallel port: the data register, the status register read from the host end, the control
// register (strobe, autofeed, init, select; bit 4 enables the ACK interrupt, bit 5 turns the data
// lines to input), each access passed to the host link as the matching register access.
#pragma once

#include <cstdint>

#include "platform/host_ports.h"

namespace corvane::dos {

class ParallelPort {
 public:
  explicit ParallelPort(ParallelLink& link) : link_(link) {}

  // The registers at offsets 0-2 from the base port.
  std::uint8_t In(int offset);
  void Out(int offset, std::uint8_t value);

  // The ACK interrupts to give since the last call (none while bit 4 is clear).
  int TakeInterrupts();

  std::uint8_t control() const { return control_; }

 private:
  ParallelLink& link_;
  std::uint8_t data_ = 0;
  std::uint8_t control_ = 0x0C;  // selected, not initialising
};

}  // namespace corvane::dos
