// The two 8259 interrupt controllers of the AT: the master at 20h/21h (IRQ 0-7, vectors 08h-0Fh
// as the BIOS leaves them) and the slave at A0h/A1h (IRQ 8-15, vectors 70h-77h) cascaded on the
// master's IRQ 2. Devices raise and lower their lines; the CPU takes the highest request that is
// unmasked and above everything in service (fully nested), and the handler's EOI ends it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace corvane::dos {

class InterruptControllers {
 public:
  InterruptControllers();

  // A device's interrupt line (0-15). A rising edge requests the interrupt (in level-triggered
  // mode the request follows the line).
  void RaiseIrq(int irq);
  void LowerIrq(int irq);
  // Raise and lower at once: one edge, as the timer's output gives one per period.
  void PulseIrq(int irq) {
    RaiseIrq(irq);
    LowerIrq(irq);
  }

  // Whether an interrupt waits for the CPU (the INTR line).
  bool Pending() const;
  // The CPU takes it: its vector, in service from now; none when the request went away.
  std::optional<std::uint8_t> Acknowledge();
  // Takes back a request not yet taken (its device was served another way).
  void Cancel(int irq);
  // Whether irq is requested and not yet taken.
  bool Requested(int irq) const;
  bool InService(int irq) const;

  // The ports 20h, 21h, A0h and A1h.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);
  // The vector of irq as the controllers are set up now.
  std::uint8_t VectorOf(int irq) const;

 private:
  struct Chip {
    std::uint8_t request = 0;  // IRR
    std::uint8_t service = 0;  // ISR
    std::uint8_t mask = 0xFF;  // IMR
    std::uint8_t lines = 0;    // the input lines as the devices hold them
    std::uint8_t base = 0;     // vector of IR0
    int init_step = 0;         // 0: ready; 2, 3, 4: the ICW expected next
    bool needs_icw4 = false;
    bool single = false;
    bool level = false;
    bool auto_eoi = false;
    bool read_service = false;  // OCW3: reads of the even port give ISR, not IRR
    bool poll = false;          // OCW3: the next read of the even port is a poll

    // The highest-priority request that may interrupt now, or -1.
    int Best(std::uint8_t extra_request) const;
    void EndOfInterrupt(std::uint8_t command);
  };
  std::uint8_t ReadEven(int chip);
  std::uint8_t SlaveOutput() const;

  std::array<Chip, 2> chips_;
};

}  // namespace corvane::dos
