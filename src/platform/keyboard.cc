/*
 * Keeps typed keys in a ring buffer, or passes them to the attached hardware, which then holds the
 * buffer and shift state. Waiting alternates between checking for a key and letting time pass: the
 * hardware waits if it can, otherwise the frontend is pumped and handed this keyboard to push
 * into.
 */
#include "platform/keyboard.h"

#include "platform/frontend.h"
#include "platform/scan_codes.h"
#include "platform/screen.h"

namespace corvane {

bool Keyboard::Push(std::uint16_t key, bool pasted) {
  if (hardware_) {
    if ((key & 0xFF) == 0x03) ++break_presses_;
    hardware_->Type(key, pasted);
    return true;
  }
  if (count_ == kCapacity) return false;
  if (key == KeyWord(scan::kIns)) shift_state_ ^= kInsert;
  if ((key & 0xFF) == 0x03) ++break_presses_;
  // The tail is derived from head_ and count_ and wraps: with head_ 4095 and count_ 2, the key
  // goes to slot 1.
  keys_[(head_ + count_) % kCapacity] = key;
  pasted_[(head_ + count_) % kCapacity] = pasted;
  ++count_;
  return true;
}

void Keyboard::Requeue(std::uint16_t key, bool pasted) {
  if (hardware_) {
    hardware_->Type(key, pasted);
    return;
  }
  if (count_ == kCapacity) return;
  keys_[(head_ + count_) % kCapacity] = key;
  pasted_[(head_ + count_) % kCapacity] = pasted;
  ++count_;
}

void Keyboard::Attach(KeyboardHardware* hardware) {
  if (hardware) {
    // Must precede setting hardware_, since shift_state() would then ask the new hardware instead
    // of giving the state kept here.
    hardware->SetShiftState(shift_state());
    hardware_ = hardware;
    while (count_ > 0) {
      hardware->Type(keys_[head_], pasted_[head_]);
      head_ = (head_ + 1) % kCapacity;
      --count_;
    }
    return;
  }
  // Keeps only bits 4-7; the low bits, for keys held down, are dropped.
  if (hardware_) shift_state_ = hardware_->ShiftState() & (kLockBits | kInsert);
  hardware_ = nullptr;
}

void Keyboard::SyncLocks() {
  if (!lock_source_) return;
  const std::uint8_t locks = lock_source_(lock_context_) & kLockBits;
  // Compares with the source's last value, not the hardware's, so a lock the program changed
  // stands until the source changes. The initial -1 makes the first call write.
  if (locks == synced_locks_) return;
  synced_locks_ = locks;
  if (hardware_)
    hardware_->SetShiftState(
        static_cast<std::uint8_t>((hardware_->ShiftState() & ~kLockBits) | locks));
}

bool Keyboard::KeyPending() {
  if (hardware_) hardware_->Settle();
  if (buffered() == 0) {
    if (!WaitOnHardware(0)) frontend_.Poll(screen_, *this);
    if (hardware_) hardware_->Settle();
  }
  return buffered() != 0;
}

void Keyboard::WaitPending() {
  for (;;) {
    if (hardware_) hardware_->Settle();  // keys typed before, on their way to the buffer
    if (buffered() != 0) return;
    if (!WaitOnHardware(-1)) frontend_.Pump(screen_, *this, -1);
  }
}

bool Keyboard::WaitPendingOrResize() {
  const std::uint64_t size = screen_.size_generation();
  while (count_ == 0 && screen_.size_generation() == size) frontend_.Pump(screen_, *this, -1);
  return count_ != 0;
}

std::uint16_t Keyboard::ReadKey() {
  WaitPending();
  if (hardware_) return hardware_->Take(last_key_pasted_);
  const std::uint16_t key = keys_[head_];
  last_key_pasted_ = pasted_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

}  // namespace corvane
