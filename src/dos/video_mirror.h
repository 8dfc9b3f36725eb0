// The text page of video memory as the Screen's cells: the 4,000 bytes at B800h (B000h in mode
// 7) are compared with a shadow copy, so a program's direct writes reach the screen (Pull), and
// what the BIOS and the services drew is written back (Push), so reads give the cells.
#pragma once

#include <array>
#include <cstdint>

#include "dos/memory.h"
#include "platform/screen.h"

namespace corvane::dos {

class VideoMirror {
 public:
  static constexpr std::size_t kPageBytes = Screen::kColumns * Screen::kRows * 2;

  VideoMirror(DosMemory& memory, Screen& screen) : memory_(memory), screen_(screen) {}

  // Program's writes since the last call -> screen.
  void Pull();
  // Screen -> video memory (when it changed since the last Push).
  void Push();
  // After a mode change: the page is written whole at the next Push.
  void Reset() { valid_ = false; }

 private:
  std::uint32_t Base() const;

  DosMemory& memory_;
  Screen& screen_;
  std::array<std::uint8_t, kPageBytes> shadow_{};
  std::uint32_t base_ = 0;
  std::uint64_t generation_ = 0;
  bool valid_ = false;
};

}  // namespace corvane::dos
