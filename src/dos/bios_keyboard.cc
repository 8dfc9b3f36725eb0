/*
 * Keeps the PC's key buffer and shift flags in the emulated machine's own memory, so the bounds,
 * head and tail are read anew for each operation. A typed key goes to the controller first and
 * comes back as scan codes; TakeScanCode turns these into flag changes and, when one completes a
 * key, a Store at the tail. Peek and Take work at the head. Settle runs the same path at once when
 * direct mode is on. Whether a key was pasted is kept outside that memory, by buffer offset.
 */
#include "dos/bios_keyboard.h"

namespace corvane::dos {

namespace {

constexpr std::uint16_t kFlags = 0x17, kFlags2 = 0x18, kHead = 0x1A, kTail = 0x1C;
constexpr std::uint16_t kStart = 0x80, kEnd = 0x82, kKeyboardMode = 0x96;
// Bits of 40:17h here; the next two lines are bits of 40:96h, so equal values such as 04h do not
// clash.
constexpr std::uint8_t kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08;
constexpr std::uint8_t kLastWasE0 = 0x02, kRightCtrl = 0x04, kRightAlt = 0x08;
constexpr std::uint8_t kEnhanced = 0x10;

}  // namespace

std::uint16_t BiosKeyboard::Start() const {
  const std::uint16_t start = memory_.Word(kBiosDataSegment, kStart);
  // A start that is odd or out of range falls back to the usual 1Eh.
  return start >= 0x1E && start < 0xFE && start % 2 == 0 ? start : 0x1E;
}

std::uint16_t BiosKeyboard::End() const {
  const std::uint16_t end = memory_.Word(kBiosDataSegment, kEnd);
  // The end is exclusive. It must leave at least two slots, because one always stays empty.
  return end > Start() + 2 && end <= 0x100 && end % 2 == 0 ? end : 0x3E;
}

std::uint16_t BiosKeyboard::Next(std::uint16_t at) const {
  at = static_cast<std::uint16_t>(at + 2);
  // With the usual bounds, 3Ch steps to 3Eh, which is the end, and so wraps to 1Eh.
  return at >= End() ? Start() : at;
}

bool BiosKeyboard::HasRoom() const {
  // Head equal to tail means empty, so a full buffer keeps one slot free: 16 slots hold 15 keys.
  return Next(memory_.Word(kBiosDataSegment, kTail)) != memory_.Word(kBiosDataSegment, kHead);
}

bool BiosKeyboard::Store(std::uint16_t key, bool pasted) {
  const std::uint16_t tail = memory_.Word(kBiosDataSegment, kTail);
  const std::uint16_t next = Next(tail);
  // The tail is checked before it is used as an address, so a stray value cannot send the key
  // outside the buffer area.
  if (next == memory_.Word(kBiosDataSegment, kHead) || tail < 0x1E || tail >= 0x100) return false;
  memory_.SetWord(kBiosDataSegment, tail, key);
  pasted_[tail & 0xFF] = pasted;
  memory_.SetWord(kBiosDataSegment, kTail, next);
  return true;
}

std::size_t BiosKeyboard::Buffered() const {
  const std::uint16_t head = memory_.Word(kBiosDataSegment, kHead);
  const std::uint16_t tail = memory_.Word(kBiosDataSegment, kTail);
  if (head == tail) return 0;
  const int size = End() - Start();
  // Adding size keeps a wrapped distance positive: head 3Ah, tail 20h, size 32 gives -26, then 6
  // bytes, so 3 keys.
  return static_cast<std::size_t>(((tail - head) % size + size) % size / 2);
}

std::uint16_t BiosKeyboard::Peek() const {
  if (Buffered() == 0) return 0;
  return memory_.Word(kBiosDataSegment, memory_.Word(kBiosDataSegment, kHead));
}

std::uint16_t BiosKeyboard::Take(bool& pasted) {
  pasted = false;
  if (Buffered() == 0) return 0;
  const std::uint16_t head = memory_.Word(kBiosDataSegment, kHead);
  const std::uint16_t key = memory_.Word(kBiosDataSegment, head);
  pasted = pasted_[head & 0xFF];
  memory_.SetWord(kBiosDataSegment, kHead, Next(head));
  return key;
}

std::uint8_t BiosKeyboard::ShiftState() const { return memory_.Byte(kBiosDataSegment, kFlags); }

void BiosKeyboard::SetShiftState(std::uint8_t state) {
  memory_.SetByte(kBiosDataSegment, kFlags, state);
}

std::uint8_t BiosKeyboard::ExtendedShiftState() const {
  const std::uint8_t flags2 = memory_.Byte(kBiosDataSegment, kFlags2);
  const std::uint8_t mode = memory_.Byte(kBiosDataSegment, kKeyboardMode);
  // Bit 2 of 40:18h moves to bit 7, since bits 2 and 3 of the result carry right Ctrl and right
  // Alt.
  return static_cast<std::uint8_t>((flags2 & 0x73) | (mode & kRightCtrl) | (mode & kRightAlt) |
                                   (flags2 & 0x04 ? 0x80 : 0));
}

void BiosKeyboard::Clear() {
  memory_.SetWord(kBiosDataSegment, kHead, memory_.Word(kBiosDataSegment, kTail));
  controller_.Clear();
}

// The key is not in the buffer yet; Buffered() counts it only after TakeScanCode has stored it.
void BiosKeyboard::Type(std::uint16_t key, bool pasted) { controller_.Type(key, pasted); }

void BiosKeyboard::Settle() {
  if (!direct_) return;
  // A byte sent before and not yet taken by an interrupt is taken here, its interrupt with it.
  if (controller_.full() && !pic_.InService(1)) {
    const std::uint16_t key = controller_.data_key();
    const bool pasted = controller_.data_pasted();
    TakeScanCode(controller_.ReadData(), key, pasted);
    pic_.Cancel(1);
  }
  // Room is asked for again each round, as the key just stored may have filled the buffer.
  while (controller_.Feed(HasRoom())) {
    const std::uint16_t key = controller_.data_key();
    const bool pasted = controller_.data_pasted();
    TakeScanCode(controller_.ReadData(), key, pasted);
  }
}

bool BiosKeyboard::TakeScanCode(std::uint8_t code, std::uint16_t key, bool pasted) {
  std::uint8_t flags = memory_.Byte(kBiosDataSegment, kFlags);
  std::uint8_t flags2 = memory_.Byte(kBiosDataSegment, kFlags2);
  std::uint8_t mode = memory_.Byte(kBiosDataSegment, kKeyboardMode) | kEnhanced;
  // The prefix arrived in an earlier call, so it is remembered in 40:96h and holds for one code
  // only.
  const bool grey = mode & kLastWasE0;
  mode = static_cast<std::uint8_t>(mode & ~kLastWasE0);
  const bool release = code & 0x80;
  const auto make = static_cast<std::uint8_t>(code & 0x7F);
  auto set = [](std::uint8_t& byte, std::uint8_t bits, bool on) {
    byte = static_cast<std::uint8_t>(on ? byte | bits : byte & ~bits);
  };
  // A lock key toggles its state when pressed, not again while held.
  auto lock = [&](std::uint8_t bit) {
    // Release clears just the held bit in 40:18h; the toggled state in 40:17h stays.
    if (release) {
      set(flags2, bit, false);
    } else if (!(flags2 & bit)) {
      flags ^= bit;
      set(flags2, bit, true);
    }
  };
  bool stored = false;
  if (code == 0xE0 || code == 0xE1) {
    mode |= kLastWasE0;
  } else {
    switch (make) {
      case 0x2A:  // the shifts (E0h before them: the grey keys' fake shifts)
        if (!grey) set(flags, kLeftShift, !release);
        break;
      case 0x36:
        if (!grey) set(flags, kRightShift, !release);
        break;
      case 0x1D:
        if (grey)
          set(mode, kRightCtrl, !release);
        else
          set(flags2, 0x01, !release);
        set(flags, kCtrl, ((flags2 & 0x01) || (mode & kRightCtrl)));
        break;
      case 0x38:
        if (grey)
          set(mode, kRightAlt, !release);
        else
          set(flags2, 0x02, !release);
        set(flags, kAlt, ((flags2 & 0x02) || (mode & kRightAlt)));
        break;
      case 0x3A:
        lock(Keyboard::kCapsLock);
        break;
      case 0x45:
        lock(Keyboard::kNumLock);
        break;
      case 0x46:
        // After E0h this code is Ctrl+Break, which must not toggle Scroll Lock.
        if (!grey) lock(Keyboard::kScrollLock);
        break;
      case 0x52:
        // Ins as Ins (the grey key, or the key word the terminal typed) toggles the Insert state.
        if (grey || key == 0x5200 || key == 0x52E0) lock(Keyboard::kInsert);
        break;
      default:
        break;
    }
    // A key the terminal gave without its scan code gets that of the key pressed for it.
    if (key != 0 && (key >> 8) == 0 && !release && make <= 0x39)
      key = static_cast<std::uint16_t>(key | make << 8);
    // A key given as 0061h with make code 1Eh is stored as 1E61h. If the buffer is full the key is
    // dropped, but the flags below are still written.
    if (key != 0) stored = Store(key, pasted);
  }
  memory_.SetByte(kBiosDataSegment, kFlags, flags);
  memory_.SetByte(kBiosDataSegment, kFlags2, flags2);
  memory_.SetByte(kBiosDataSegment, kKeyboardMode, mode);
  return stored;
}

}  // namespace corvane::dos
