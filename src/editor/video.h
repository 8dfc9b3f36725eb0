// The editor's video output: set-up by video mode, the palette entries, the BIOS cursor in
// console-window cells, and the console writer in the current colour.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/engine.h"

namespace corvane {

// At InitEditor: mode, palette and console window from the video set-up.
void SetUpVideo(Engine& e);
// The screen width of the video mode and the console window between runs (all columns, the
// rows above the last) for the screen's size.
void FitVideoToScreen(Engine& e);

// Palette entries.
constexpr int kTextColour = 1, kStatusColour = 2, kBlockColour = 3, kMessageColour = 4;
// The attribute of a palette entry, and of the entry in use (inline: rows compose per cell).
inline std::uint8_t PaletteAttribute(const DisplaySetup& display, int entry) {
  return display.palette[entry - 1];
}
inline std::uint8_t CurrentAttribute(const DisplaySetup& display) {
  return PaletteAttribute(display, display.colour_entry);
}
// The palette entry the console writer uses from now on; ignored while the screen output is off.
void SelectColour(DisplaySetup& display, int entry);

// The console writer: the screen and the display set-up it writes with, and nothing else of the
// engine.
struct ConsoleWriter {
  Screen& screen;
  DisplaySetup& display;
};
ConsoleWriter ConsoleOf(Engine& e);

// The BIOS cursor to a 0-based row and column of the console window (the editor window during
// a run); ignored while the screen output is off.
void PlaceCursor(ConsoleWriter console, int row, int column);

// One character at the BIOS cursor in the current colour.
void ConsoleChar(ConsoleWriter console, std::uint8_t ch);
void ConsoleText(ConsoleWriter console, std::string_view text);
// n in decimal (seven digits at most): PrintNumberField pads it with blanks behind to width,
// PrintNumber in front.
void PrintNumberField(ConsoleWriter console, std::uint32_t n, int width);
void PrintNumber(ConsoleWriter console, std::uint32_t n, int width);
void RingBell(ConsoleWriter console);

}  // namespace corvane
