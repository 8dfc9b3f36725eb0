#include "terminal/console_locks.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <array>

#include "platform/keyboard.h"

namespace corvane {

namespace {

struct LockBit {
  unsigned console_flag;
  std::uint8_t bios_bit;
};
// Console keyboard flag, BIOS keyboard flags bit.
constexpr std::array<LockBit, 3> kLockBits = {{
    {K_SCROLLLOCK, Keyboard::kScrollLock},
    {K_NUMLOCK, Keyboard::kNumLock},
    {K_CAPSLOCK, Keyboard::kCapsLock},
}};

}  // namespace

std::uint8_t LockBitsOfConsoleFlags(unsigned console_flags) {
  std::uint8_t bits = 0;
  for (const LockBit& lock : kLockBits)
    if (console_flags & lock.console_flag) bits |= lock.bios_bit;
  return bits;
}

std::optional<std::uint8_t> ReadConsoleLocks(int fd) {
  char flags = 0;
  if (ioctl(fd, KDGKBLED, &flags) != 0) return std::nullopt;
  // The low three bits are the present states; the bits above them the defaults.
  return LockBitsOfConsoleFlags(static_cast<unsigned char>(flags) & 0x07u);
}

}  // namespace corvane
