// The length of a coprocessor (ESC, D8h-DFh) instruction, so that the machine can step over it
// as an 8086 without an 8087 does: the operand is decoded, nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::dos {

// code: the bytes at the instruction (prefixes included), at least 16 of them. Returns the
// instruction's length, or 0 when it is not an ESC instruction.
std::size_t EscInstructionLength(const std::uint8_t* code);

}  // namespace corvane::dos
