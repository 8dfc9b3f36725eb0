// The 16 colours of the PC text screen: their CGA red, green and blue, and their order in the
// ANSI palette, which differs (PC 1 is blue, ANSI 1 is red). The order of the eight base colours
// is its own inverse: it maps PC to ANSI and ANSI to PC alike.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

struct Rgb {
  std::uint8_t red, green, blue;
};

// PC colour 0-15 -> CGA red, green, blue.
inline constexpr std::array<Rgb, 16> kCgaColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// PC colour 0-7 (black blue green cyan red magenta brown white) <-> ANSI colour index.
inline constexpr std::array<std::uint8_t, 8> kPcAnsiOrder = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace corvane
