// Num Lock, Caps Lock and Scroll Lock as the Linux virtual console keeps them. A terminal
// emulator or a remote session does not tell a program its lock states, so there they read
// as off; Insert is kept by the keyboard itself (each Ins press toggles it).
#pragma once

#include <cstdint>
#include <optional>

namespace corvane {

// The lock states of the virtual console on fd (the KDGKBLED request) as the lock bits of
// the BIOS keyboard flags byte; nullopt when fd is not a virtual console.
std::optional<std::uint8_t> ReadConsoleLocks(int fd);

// The BIOS lock bits for the console's keyboard flags (K_SCROLLLOCK, K_NUMLOCK, K_CAPSLOCK).
std::uint8_t LockBitsOfConsoleFlags(unsigned console_flags);

}  // namespace corvane
