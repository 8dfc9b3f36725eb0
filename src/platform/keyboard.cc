/*
 * Keeps key words in a ring buffer that the frontend fills when polled or pumped; the blocking
 * readers pump until count_ is nonzero.
 */
#include "platform/keyboard.h"

#include "platform/frontend.h"
#include "platform/scan_codes.h"

namespace corvane {

bool Keyboard::Push(std::uint16_t key, bool pasted) {
  // A key dropped here changes neither the Insert bit nor break_presses_.
  if (count_ == kCapacity) return false;
  if (key == KeyWord(scan::kIns)) shift_state_ ^= kInsert;
  if ((key & 0xFF) == 0x03) ++break_presses_;
  // With head_ 4095 and count_ 2, the key wraps to slot 1.
  keys_[(head_ + count_) % kCapacity] = key;
  pasted_[(head_ + count_) % kCapacity] = pasted;
  ++count_;
  return true;
}

bool Keyboard::KeyPending() {
  if (count_ == 0) frontend_.Poll(screen_, *this);
  return count_ != 0;
}

void Keyboard::WaitPending() {
  while (count_ == 0) frontend_.Pump(screen_, *this, -1);
}

std::uint16_t Keyboard::ReadKey() {
  while (count_ == 0) frontend_.Pump(screen_, *this, -1);
  const std::uint16_t key = keys_[head_];
  last_key_pasted_ = pasted_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

}  // namespace corvane
