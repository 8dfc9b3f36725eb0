// The two CPU cores side by side: a program run on a machine of its own on one core, with a
// fixed list of keys and a fake clock, and what it left (the return code, how it ended, the
// registers at its end, its memory image, the screen and the files); and programs of random
// instructions whose results are all defined, so that both cores must give the same ones.
// Shared by the side-by-side test and the fuzz program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/cpu.h"
#include "dos/registers.h"

namespace corvane::testing {

struct CoreOutcome {
  int dos_error = 0, return_code = 0;
  bool stopped = false, ended_by_break = false;
  bool bounded = false;  // stopped by the bound on its instructions
  dos::Registers registers;
  std::string image;   // the PSP and the program file's bytes as they are at the end
  std::string data;    // the bytes at data_offset in the program's segment (see RunOnCore)
  std::string screen;  // character and attribute of every cell
  std::map<std::string, std::string> files;  // the files the run made or changed in dir
};

// Runs dir/program (with the tail " alpha beta") on the core, in dir as drive C:, stopped
// after instruction_limit instructions. data_size bytes at data_offset in the first program's
// segment are kept in data.
CoreOutcome RunOnCore(dos::CpuKind kind, const std::string& dir, const std::string& program,
                      std::uint64_t instruction_limit, std::uint16_t data_offset = 0,
                      std::size_t data_size = 0);

// The flags compared at the end by default: carry, parity, auxiliary, zero, sign, trap,
// interrupt, direction and overflow.
constexpr std::uint16_t kComparedFlags = 0x0FD5;

// The first difference between the outcomes, or an empty string; flags outside flags_mask
// are not compared.
std::string CoreDifference(const CoreOutcome& a, const CoreOutcome& b,
                           std::uint16_t flags_mask = kComparedFlags);

// Where DefinedCode programs keep their data, in their segment.
constexpr std::uint16_t kDefinedDataOffset = 0x7000;
constexpr std::size_t kDefinedDataSize = 0x200;

// A .COM program of random instructions whose results are defined on any 386 (flags an
// instruction leaves undefined are never used before they are defined again), built from
// the input, ending with INT 21h 4Ch. undefined_flags: the flags undefined at its end.
std::vector<std::uint8_t> DefinedCode(const std::uint8_t* input, std::size_t size,
                                      std::uint16_t& undefined_flags);

}  // namespace corvane::testing
