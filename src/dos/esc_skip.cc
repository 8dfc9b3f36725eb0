/*
 * Works out how many bytes an ESC instruction takes by walking its prefixes, opcode, ModR/M byte
 * and any SIB byte, then adding the displacement size.
 */
#include "dos/esc_skip.h"

namespace corvane::dos {

std::size_t EscInstructionLength(const std::uint8_t* code) {
  std::size_t at = 0;
  bool address32 = false;
  // Prefixes: segment overrides, operand and address size, lock, repeat, WAIT.
  for (; at < 8; ++at) {
    const std::uint8_t b = code[at];
    if (b == 0x67) {
      address32 = true;
      continue;
    }
    if (b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 ||
        b == 0xF0 || b == 0xF2 || b == 0xF3 || b == 0x9B)
      continue;
    break;
  }
  if (code[at] < 0xD8 || code[at] > 0xDF) return 0;
  ++at;
  const std::uint8_t modrm = code[at++];
  const int mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return at;
  if (!address32) {
    // Direct address: a 16-bit displacement with no base, so 9B D9 06 34 12 gives 3 + 2 = 5.
    if (mod == 0 && rm == 6) return at + 2;
    return at + (mod == 1 ? 1 : mod == 2 ? 2 : 0);
  }
  if (rm == 4) {
    const std::uint8_t sib = code[at++];
    // No base here: a 32-bit displacement follows although mod is 0.
    if (mod == 0 && (sib & 7) == 5) return at + 4;
  } else if (mod == 0 && rm == 5) {
    return at + 4;
  }
  return at + (mod == 1 ? 1 : mod == 2 ? 4 : 0);
}

}  // namespace corvane::dos
