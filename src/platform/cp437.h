// The 256 glyphs of code page 437 as Unicode code points. The bytes 01h-1Fh and 7Fh are glyphs
// on the PC screen (smileys, arrows, the house), not control codes.
#pragma once

#include <cstdint>
#include <optional>

namespace corvane {

// The glyph shown for a screen byte (00h shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t byte);
// The byte whose glyph is the code point, or nullopt when code page 437 has none. Code points
// below 80h map to themselves (the control codes are left to the key decoder).
std::optional<std::uint8_t> UnicodeToCp437(char32_t code_point);

}  // namespace corvane
