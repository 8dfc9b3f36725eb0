// The keyboard as the BIOS keeps it in its data area: the key buffer at 40:1Eh-3Dh (head and
// tail at 40:1Ah/1Ch, its bounds at 40:80h/82h), the shift flags at 40:17h/18h (40:17h the one
// record of the lock states) and 40:96h, and the scan code handling of INT 09h that fills
// them. While the DOS machine runs, the machine's Keyboard works on these.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "dos/keyboard_controller.h"
#include "dos/memory.h"
#include "dos/pic.h"
#include "platform/keyboard.h"

namespace corvane::dos {

class BiosKeyboard final : public KeyboardHardware {
 public:
  BiosKeyboard(DosMemory& memory, KeyboardController& controller, InterruptControllers& pic)
      : memory_(memory), controller_(controller), pic_(pic) {}

  // INT 09h's work on one scan code from port 60h; key: the key word it completes (0: none).
  // Returns true when a key went into the buffer.
  bool TakeScanCode(std::uint8_t code, std::uint16_t key, bool pasted);
  // A key put into the buffer (16h 05h); false when it is full.
  bool Store(std::uint16_t key, bool pasted = false);
  bool HasRoom() const;
  // The extended shift flags of 16h 12h (AH).
  std::uint8_t ExtendedShiftState() const;

  // Called when the keyboard was asked for keys while the machine cannot run its interrupts (a
  // service waits): the keys typed are taken in at once, as INT 09h would.
  void set_direct(bool direct) { direct_ = direct; }

  // KeyboardHardware.
  void Type(std::uint16_t key, bool pasted) override;
  std::size_t Buffered() const override;
  std::uint16_t Peek() const override;
  std::uint16_t Take(bool& pasted) override;
  std::uint8_t ShiftState() const override;
  void SetShiftState(std::uint8_t state) override;
  void Clear() override;
  std::size_t InTransit() const override { return controller_.keys_queued(); }
  void Settle() override;
  bool Wait(int wait_ms) override { return waiter && waiter(wait_ms); }

  // What makes a wait with the machine running (the DOS machine, while a service waits).
  std::function<bool(int wait_ms)> waiter;

 private:
  std::uint16_t Start() const;
  std::uint16_t End() const;
  std::uint16_t Next(std::uint16_t at) const;

  DosMemory& memory_;
  KeyboardController& controller_;
  InterruptControllers& pic_;
  std::array<bool, 0x100> pasted_{};  // by buffer offset: the key there was pasted
  bool direct_ = false;
};

}  // namespace corvane::dos
