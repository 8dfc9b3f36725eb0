// The bytes with a meaning of their own in the text: line ends, the end-of-file mark, tabs and
// blanks.
#pragma once

#include <cstdint>

namespace corvane {

constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kCtrlZ = 0x1A;  // the end-of-file mark of DOS text files
constexpr std::uint8_t kBlank = 0x20;

}  // namespace corvane
