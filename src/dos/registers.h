// The register image the DOS machine's handlers work on: read from the CPU when an interrupt is
// served, written back when the handler returns (segments through the CPU's segment loads).
#pragma once

#include <cstdint>

namespace corvane::dos {

struct Registers {
  static constexpr std::uint16_t kCarry = 0x0001, kParity = 0x0004, kAux = 0x0010, kZero = 0x0040,
                                 kSign = 0x0080, kTrap = 0x0100, kInterrupt = 0x0200,
                                 kDirection = 0x0400, kOverflow = 0x0800;
  // The flags a service reports results in (the rest belong to the caller).
  static constexpr std::uint16_t kResultFlags = kCarry | kParity | kAux | kZero | kSign | kOverflow;

  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, sp = 0, ip = 0;
  std::uint16_t flags = 0x0202;
  std::uint16_t cs = 0, ds = 0, es = 0, ss = 0;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
  static std::uint16_t High(std::uint16_t r, std::uint8_t v) {
    return static_cast<std::uint16_t>((r & 0x00FF) | (v << 8));
  }
  static std::uint16_t Low(std::uint16_t r, std::uint8_t v) {
    return static_cast<std::uint16_t>((r & 0xFF00) | v);
  }
  void set_ah(std::uint8_t v) { ax = High(ax, v); }
  void set_al(std::uint8_t v) { ax = Low(ax, v); }
  void set_bh(std::uint8_t v) { bx = High(bx, v); }
  void set_bl(std::uint8_t v) { bx = Low(bx, v); }
  void set_ch(std::uint8_t v) { cx = High(cx, v); }
  void set_cl(std::uint8_t v) { cx = Low(cx, v); }
  void set_dh(std::uint8_t v) { dx = High(dx, v); }
  void set_dl(std::uint8_t v) { dx = Low(dx, v); }

  bool flag(std::uint16_t mask) const { return (flags & mask) != 0; }
  void set_flag(std::uint16_t mask, bool on) {
    flags = static_cast<std::uint16_t>(on ? (flags | mask) : (flags & ~mask));
  }
  bool carry() const { return flag(kCarry); }
  // The DOS way of reporting: CF clear, or CF set with the error code in AX.
  void Succeed() { set_flag(kCarry, false); }
  void Fail(std::uint16_t error) {
    set_flag(kCarry, true);
    ax = error;
  }
};

}  // namespace corvane::dos
