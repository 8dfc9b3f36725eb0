// How the live terminal shows the pixel plane while a graphics mode is set: as a sixel image of
// the whole plane (two colours, a set pixel white on black) where the terminal has sixel, or
// else as Unicode braille cells for the 240 x 64 image area at the top left: 2 x 4 pixels a
// cell (120 x 16 cells) on a terminal of at least 120 columns, and on a narrower one 4 x 8
// pixels a cell (60 x 8 cells), a dot for each 2 x 2 pixels with any of them set; in the EGA
// and VGA modes each cell in the terminal's colour nearest to its set pixels' most common one.
// Both are exact: no pixel is resampled or blended. Pure apart from QueryDeviceAttributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace corvane {

enum class GraphicsKind : std::uint8_t { kSixel, kSymbols };

// The kind for the CORVANE_GRAPHICS setting ("sixel", "symbols"; null or anything else: ask)
// and, when asked, whether the terminal said it has sixel. ask is called only when needed.
template <typename Ask>
GraphicsKind ChooseGraphicsKind(const char* setting, Ask ask) {
  const std::string_view chosen = setting != nullptr ? setting : "";
  if (chosen == "sixel") return GraphicsKind::kSixel;
  if (chosen == "symbols") return GraphicsKind::kSymbols;
  return ask() ? GraphicsKind::kSixel : GraphicsKind::kSymbols;
}

// Finds the terminal's answer to the primary device-attribute query (ESC [ ? Ps ; ... c) in
// input and takes it out, leaving the other bytes (keys typed meanwhile) in place. nullopt
// while input holds no complete answer; otherwise whether its attributes include sixel (4).
std::optional<bool> TakeDeviceAttributes(std::string& input);

// Asks the terminal on out_fd for its device attributes and waits up to timeout_ms for the
// answer on in_fd. Other bytes read meanwhile are appended to input. False without an answer.
bool QueryDeviceAttributes(int in_fd, int out_fd, std::string& input, int timeout_ms);

// The pixels width x height from the top left of the plane as a sixel image (DCS ... ST),
// drawn where the terminal's cursor stands. A pixel of any colour but 0 is set.
std::string SixelImage(const Screen& screen, int width, int height);

// The image area as rows of braille characters, a blank for a cell without dots. halved: one
// dot for each 2 x 2 pixels.
std::vector<std::u32string> BrailleRows(const Screen& screen, bool halved);

// The colour each of those cells is drawn in: in the EGA and VGA modes the PC colour (0-15)
// nearest to the palette's colour of the value most of the cell's set pixels have (the lowest
// of equally many); kBrailleDefaultColour in the other modes and for a cell without dots.
constexpr std::uint8_t kBrailleDefaultColour = 0xFF;
std::vector<std::vector<std::uint8_t>> BrailleColours(const Screen& screen, bool halved);

// Appends a code point below 10000h (the braille cells) to out in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

class GraphicsView {
 public:
  explicit GraphicsView(GraphicsKind kind) : kind_(kind) {}
  GraphicsKind kind() const { return kind_; }

  // The bytes that bring the terminal from what it shows to the screen's pixel plane, at its
  // top left; "" when it shows that already. whole: the terminal's contents are unknown (also
  // taken when the screen asks for a full repaint, after a mode change). Takes the damage.
  std::string Frame(Screen& screen, int terminal_columns, bool whole);

 private:
  GraphicsKind kind_;
  std::vector<std::uint8_t> shown_;                 // the plane as last drawn (sixel)
  std::vector<std::u32string> rows_;                // the braille rows as last drawn
  std::vector<std::vector<std::uint8_t>> colours_;  // and their colours
  int shown_width_ = 0, shown_height_ = 0;
  bool halved_ = false;
};

}  // namespace corvane
