/*
 * Keeps request, service, mask and line bits for two chips and works out from them, each time it
 * is asked, which interrupt the CPU may take. RaiseIrq records a request, Pending tests for one,
 * Acknowledge turns it into a service bit and a vector, and an EOI written through Out clears that
 * bit so that lower priorities get through again. The slave's request is derived by SlaveOutput
 * and handed to the master's Best, not stored in the master.
 */
#include "dos/pic.h"

namespace corvane::dos {

namespace {
constexpr int kMaster = 0, kSlave = 1;
constexpr int kCascadeIrq = 2;
}  // namespace

InterruptControllers::InterruptControllers() {
  // As the BIOS leaves them: vectors 08h and 70h, the timer, the keyboard and the cascade
  // enabled, everything else masked until a program unmasks it.
  chips_[kMaster].base = 0x08;
  chips_[kMaster].mask = 0xF8;
  chips_[kSlave].base = 0x70;
  chips_[kSlave].mask = 0xFF;
}

int InterruptControllers::Chip::Best(std::uint8_t extra_request) const {
  // Bit 0 has the highest priority. Service is tested before the request, so a level in service
  // holds back itself and everything below it: with requests 0x0A and service 0x04 the result is
  // 1, with service 0x02 it is -1.
  const auto requests = static_cast<std::uint8_t>((request | extra_request) & ~mask);
  for (int b = 0; b < 8; ++b) {
    if (service & (1 << b)) return -1;  // something of this priority or higher is in service
    if (requests & (1 << b)) return b;
  }
  return -1;
}

void InterruptControllers::Chip::EndOfInterrupt(std::uint8_t command) {
  switch (command & 0xE0) {
    case 0x20:  // non-specific EOI
    case 0xA0:  // the same with rotation (priorities stay fixed here)
      // The lowest set bit is the highest priority in service, under full nesting the handler
      // entered last: 0x06 becomes 0x04.
      for (int b = 0; b < 8; ++b) {
        if (service & (1 << b)) {
          service = static_cast<std::uint8_t>(service & ~(1 << b));
          return;
        }
      }
      return;
    case 0x60:  // specific EOI
    case 0xE0:
      service = static_cast<std::uint8_t>(service & ~(1 << (command & 7)));
      return;
    default:  // rotation and priority commands: fixed priorities are kept
      return;
  }
}

std::uint8_t InterruptControllers::SlaveOutput() const {
  return chips_[kSlave].Best(0) >= 0 ? static_cast<std::uint8_t>(1 << kCascadeIrq) : 0;
}

void InterruptControllers::RaiseIrq(int irq) {
  Chip& chip = chips_[irq >> 3 & 1];
  const auto bit = static_cast<std::uint8_t>(1 << (irq & 7));
  // A line already up gives no second request; it has to fall first.
  if (!(chip.lines & bit)) chip.request |= bit;  // the rising edge
  chip.lines |= bit;
}

void InterruptControllers::LowerIrq(int irq) {
  Chip& chip = chips_[irq >> 3 & 1];
  const auto bit = static_cast<std::uint8_t>(1 << (irq & 7));
  chip.lines = static_cast<std::uint8_t>(chip.lines & ~bit);
  // In edge mode the request outlives the line, which PulseIrq relies on.
  if (chip.level) chip.request = static_cast<std::uint8_t>(chip.request & ~bit);
}

void InterruptControllers::Cancel(int irq) {
  Chip& chip = chips_[irq >> 3 & 1];
  chip.request = static_cast<std::uint8_t>(chip.request & ~(1 << (irq & 7)));
}

bool InterruptControllers::Pending() const { return chips_[kMaster].Best(SlaveOutput()) >= 0; }

bool InterruptControllers::Requested(int irq) const {
  return (chips_[irq >> 3 & 1].request >> (irq & 7)) & 1;
}

bool InterruptControllers::InService(int irq) const {
  return (chips_[irq >> 3 & 1].service >> (irq & 7)) & 1;
}

std::uint8_t InterruptControllers::VectorOf(int irq) const {
  return static_cast<std::uint8_t>(chips_[irq >> 3 & 1].base + (irq & 7));
}

std::optional<std::uint8_t> InterruptControllers::Acknowledge() {
  Chip& master = chips_[kMaster];
  const int b = master.Best(SlaveOutput());
  if (b < 0) return std::nullopt;
  auto take = [](Chip& chip, int bit) {
    // A level-triggered request stays until its line falls. With automatic EOI no service bit is
    // set, so nothing is held back afterwards.
    if (!chip.level) chip.request = static_cast<std::uint8_t>(chip.request & ~(1 << bit));
    if (!chip.auto_eoi) chip.service |= static_cast<std::uint8_t>(1 << bit);
  };
  // SlaveOutput tells a slave's request from one raised on the master's own IR2. Without automatic
  // EOI both chips then have a bit in service, and each needs its own EOI.
  if (b == kCascadeIrq && !master.single && SlaveOutput()) {
    Chip& slave = chips_[kSlave];
    const int s = slave.Best(0);
    take(slave, s);
    if (!master.auto_eoi) master.service |= static_cast<std::uint8_t>(1 << kCascadeIrq);
    return static_cast<std::uint8_t>(slave.base + s);
  }
  take(master, b);
  return static_cast<std::uint8_t>(master.base + b);
}

std::uint8_t InterruptControllers::ReadEven(int index) {
  Chip& chip = chips_[index];
  if (chip.poll) {
    // A poll acknowledges the best request as the CPU would, and names it.
    chip.poll = false;
    // Polling the master when only the slave has a request gives 0x82 and leaves that request for
    // a poll of the slave.
    const int b = chip.Best(index == kMaster ? SlaveOutput() : 0);
    if (b < 0) return 0;
    if (!chip.level) chip.request = static_cast<std::uint8_t>(chip.request & ~(1 << b));
    chip.service |= static_cast<std::uint8_t>(1 << b);
    return static_cast<std::uint8_t>(0x80 | b);
  }
  if (chip.read_service) return chip.service;
  return static_cast<std::uint8_t>(chip.request | (index == kMaster ? SlaveOutput() : 0));
}

std::uint8_t InterruptControllers::In(std::uint16_t port) {
  const int index = (port & 0x80) ? kSlave : kMaster;
  if ((port & 1) == 0) return ReadEven(index);
  return chips_[index].mask;
}

void InterruptControllers::Out(std::uint16_t port, std::uint8_t value) {
  Chip& chip = chips_[(port & 0x80) ? kSlave : kMaster];
  if ((port & 1) == 0) {
    // Bit 4 has to be tested before bit 3, which in ICW1 selects level triggering.
    if (value & 0x10) {  // ICW1: the chip starts again
      chip.needs_icw4 = value & 0x01;
      chip.single = value & 0x02;
      chip.level = value & 0x08;
      chip.mask = 0;
      chip.service = 0;
      // In edge mode, lines already up request nothing until they fall and rise again.
      chip.request = chip.level ? chip.lines : 0;
      chip.auto_eoi = false;
      chip.read_service = false;
      chip.poll = false;
      chip.init_step = 2;
      return;
    }
    if (value & 0x08) {  // OCW3
      if (value & 0x02) chip.read_service = value & 0x01;
      chip.poll = value & 0x04;
      return;
    }
    chip.EndOfInterrupt(value);  // OCW2
    return;
  }
  switch (chip.init_step) {
    case 2:  // ICW2: the vector base
      chip.base = static_cast<std::uint8_t>(value & 0xF8);
      // After an ICW1 of 0x11 the steps are 2, 3, 4, 0; after 0x13, a single chip, step 3 is left
      // out.
      chip.init_step = chip.single ? (chip.needs_icw4 ? 4 : 0) : 3;
      return;
    case 3:  // ICW3: the cascade wiring, fixed here
      chip.init_step = chip.needs_icw4 ? 4 : 0;
      return;
    case 4:  // ICW4
      chip.auto_eoi = value & 0x02;
      chip.init_step = 0;
      return;
    default:  // OCW1: the mask
      // Requests masked here are kept and can be taken once unmasked.
      chip.mask = value;
  }
}

}  // namespace corvane::dos
