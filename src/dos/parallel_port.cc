#include "dos/parallel_port.h"

namespace corvane::dos {

std::uint8_t ParallelPort::In(int offset) {
  switch (offset) {
    case 0:
      // Output: the latch as written; input: what the device drives.
      return (control_ & 0x20) ? link_.ReadData() : data_;
    case 1:
      return link_.ReadStatus();
    default:
      return static_cast<std::uint8_t>(control_ | 0xC0);
  }
}

void ParallelPort::Out(int offset, std::uint8_t value) {
  switch (offset) {
    case 0:
      data_ = value;
      link_.WriteData(value);
      return;
    case 2:
      control_ = value & 0x3F;
      link_.WriteControl(control_);
      return;
    default:
      return;  // the status register takes no writes
  }
}

int ParallelPort::TakeInterrupts() {
  const int count = link_.TakeInterrupts();
  return (control_ & 0x10) ? count : 0;
}

}  // namespace corvane::dos
