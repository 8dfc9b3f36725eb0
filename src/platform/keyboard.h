// The BIOS keyboard: a buffer of 16-bit key words (scan code high, character low) and the
// shift-state byte. Keys come from the frontend, which the keyboard asks whenever the program
// reads or polls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

class Frontend;
class Screen;

// The keyboard hardware of a machine that models the PC's (the DOS machine). While one is
// attached, typed keys go into its keyboard controller, the key buffer and the shift state are
// its BIOS data, and its interrupts bring the keys from the one to the other.
class KeyboardHardware {
 public:
  virtual ~KeyboardHardware() = default;
  virtual void Type(std::uint16_t key, bool pasted) = 0;
  virtual std::size_t Buffered() const = 0;
  virtual std::uint16_t Peek() const = 0;
  virtual std::uint16_t Take(bool& pasted) = 0;
  virtual std::uint8_t ShiftState() const = 0;
  virtual void SetShiftState(std::uint8_t state) = 0;
  virtual void Clear() = 0;
  // Keys typed and not yet in the buffer.
  virtual std::size_t InTransit() const = 0;
  // Waits up to wait_ms (< 0: for the next interrupt, a key perhaps; 0: lets pending ones in)
  // with the machine running; false when it cannot, and the caller asks the frontend.
  virtual bool Wait(int wait_ms) = 0;
  // The frontend was asked for keys: the hardware takes in what was typed if it must.
  virtual void Settle() = 0;
};

class Keyboard {
 public:
  // Shift-state bits of the BIOS flags byte.
  static constexpr std::uint8_t kScrollLock = 0x10;
  static constexpr std::uint8_t kNumLock = 0x20;
  static constexpr std::uint8_t kCapsLock = 0x40;
  static constexpr std::uint8_t kInsert = 0x80;
  static constexpr std::uint8_t kLockBits = kScrollLock | kNumLock | kCapsLock;

  Keyboard(Frontend& frontend, Screen& screen) : frontend_(frontend), screen_(screen) {}

  // Adds a key word to the buffer; pasted marks a character of a pasted text, which the program
  // types as it stands. The Ins key toggles the Insert bit of the shift state. Returns false
  // (key dropped) when the buffer is full. With hardware attached, the key is typed on it.
  bool Push(std::uint16_t key, bool pasted = false);
  // Hands the keyboard to hardware (nullptr: takes it back). The keys buffered here are typed on
  // it and the shift state becomes its; taken back, the keyboard keeps the lock and Insert
  // states (give the hardware's unread keys back with Requeue).
  void Attach(KeyboardHardware* hardware);
  // A key given back unread: buffered again as it was, not counted as a new press.
  void Requeue(std::uint16_t key, bool pasted);
  // Where a lock source changed its states since the last call, writes them into the shift state
  // (the hardware's, where one is attached).
  void SyncLocks();
  // INT 16h 01h: true when a key waits (polls the frontend first).
  bool KeyPending();
  // Waits until a key is buffered, without taking it.
  void WaitPending();
  // A wait of up to wait_ms made by the attached hardware; false when there is none to make it.
  bool WaitOnHardware(int wait_ms) { return hardware_ && hardware_->Wait(wait_ms); }
  // Waits until a key is buffered or the screen's size changed (the program then draws it
  // again); true when a key is buffered.
  bool WaitPendingOrResize();
  // INT 16h 00h: the next key word, waiting for one.
  std::uint16_t ReadKey();
  // Whether the key ReadKey gave last came from a pasted text.
  bool last_key_pasted() const { return last_key_pasted_; }
  // INT 16h 02h: the shift-state byte. With a lock source, its Scroll, Num and Caps Lock bits
  // come from there.
  std::uint8_t shift_state() const {
    if (hardware_) return hardware_->ShiftState();
    if (!lock_source_) return shift_state_;
    return static_cast<std::uint8_t>((shift_state_ & ~kLockBits) |
                                     (lock_source_(lock_context_) & kLockBits));
  }
  // Where the lock states come from when the platform can read them (the Linux console).
  using LockSource = std::uint8_t (*)(void* context);
  void set_lock_source(LockSource source, void* context) {
    lock_source_ = source;
    lock_context_ = context;
  }
  void set_shift_state(std::uint8_t state) {
    if (hardware_)
      hardware_->SetShiftState(state);
    else
      shift_state_ = state;
  }
  std::size_t buffered() const { return hardware_ ? hardware_->Buffered() : count_; }
  // Keys typed and not yet read: those buffered and those on their way to the buffer.
  std::size_t typed() const { return buffered() + (hardware_ ? hardware_->InTransit() : 0); }
  // The next key word without taking it (0 when none is buffered; does not poll).
  std::uint16_t Peek() const {
    if (hardware_) return hardware_->Peek();
    return count_ ? keys_[head_] : 0;
  }
  // How many Ctrl-C keys (character 03h) were ever pushed, for the DOS machine's break rules.
  std::uint32_t break_presses() const { return break_presses_; }
  void Clear() {
    if (hardware_) hardware_->Clear();
    head_ = count_ = 0;
    last_key_pasted_ = false;
  }

 private:
  static constexpr std::size_t kCapacity = 4096;
  Frontend& frontend_;
  Screen& screen_;
  std::array<std::uint16_t, kCapacity> keys_{};
  std::array<bool, kCapacity> pasted_{};
  bool last_key_pasted_ = false;
  std::size_t head_ = 0, count_ = 0;
  std::uint8_t shift_state_ = 0;
  LockSource lock_source_ = nullptr;
  void* lock_context_ = nullptr;
  int synced_locks_ = -1;  // the lock states SyncLocks saw last
  KeyboardHardware* hardware_ = nullptr;
  std::uint32_t break_presses_ = 0;
};

}  // namespace corvane
