// The editor's video output: the video mode and palette at set-up, the palette entry in use, the
// BIOS cursor in console-window cells and the console writer with its numbers and bell.
//
// The video memory here is the machine's cell array, which has no retrace to wait for: cells
// are written at once whatever SnowCheck says.
#include "editor/video.h"

#include <algorithm>

#include "editor/key_input.h"
#include "platform/machine.h"

namespace corvane {

namespace {

constexpr std::uint8_t kBell = 0x07;
constexpr std::uint8_t kKeepMode = 0xFF;

enum class PaletteChoice : std::uint8_t { kMono, kGrey, kColour };
struct VideoModeInfo {
  std::uint8_t mode;
  PaletteChoice palette;
  int columns;
};
// Text mode, palette used in it, screen columns (0: as many as the screen has). Other modes are
// run as mode 3.
constexpr VideoModeInfo kVideoModes[] = {
    {0, PaletteChoice::kGrey, 40},  {1, PaletteChoice::kColour, 40}, {2, PaletteChoice::kGrey, 0},
    {3, PaletteChoice::kColour, 0}, {7, PaletteChoice::kMono, 0},
};
constexpr VideoModeInfo kDefaultVideoMode = kVideoModes[3];

// The number buffer: the decimal digits of n without leading zeros, seven at most.
struct NumberText {
  char digits[8] = {};
  int count = 0;
};
NumberText DecimalDigits(std::uint32_t n) {
  NumberText text;
  char reversed[8];
  n %= 10000000;
  do {
    reversed[text.count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  for (int i = 0; i < text.count; ++i) text.digits[i] = reversed[text.count - 1 - i];
  return text;
}

Screen& ScreenOf(Engine& e) { return e.machine->screen; }

VideoModeInfo ModeInfo(std::uint8_t mode) {
  VideoModeInfo info = kDefaultVideoMode;
  for (const VideoModeInfo& m : kVideoModes)
    if (m.mode == mode) info = m;
  return info;
}

// The columns of the mode on the screen.
int ModeColumns(const VideoModeInfo& info, const Screen& screen) {
  return info.columns == 0 ? screen.columns() : std::min(info.columns, screen.columns());
}

}  // namespace

// ---- Set-up ----

void FitVideoToScreen(Engine& e) {
  const Screen& screen = ScreenOf(e);
  DisplaySetup& d = e.display;
  d.screen_columns = ModeColumns(ModeInfo(d.video_mode), screen);
  ConsoleWindow& between_runs = e.store.in_run ? d.saved_console_window : d.console_window;
  between_runs.right = d.screen_columns - 1;
  between_runs.bottom = screen.rows() - 2;
  e.video.console_right = static_cast<std::uint8_t>(d.screen_columns - 1);
  e.video.console_rows = static_cast<std::uint8_t>(screen.rows() - 1);
}

void SetUpVideo(Engine& e) {
  Screen& screen = ScreenOf(e);
  e.display.console_window.bottom = e.video.console_rows - 1;
  ResetKeyInput(e);
  const std::uint8_t wanted =
      e.video.VideoMode == kKeepMode ? screen.video_mode() : e.video.VideoMode;
  const VideoModeInfo info = ModeInfo(wanted);
  e.display.console_window.left = e.display.console_window.top = 0;
  e.video.console_left = e.video.console_top = 0;
  const Palette* palette = &e.video.ColourPalette;
  if (info.palette == PaletteChoice::kMono) palette = &e.video.MonoPalette;
  if (info.palette == PaletteChoice::kGrey) palette = &e.video.GreyPalette;
  std::copy(std::begin(*palette), std::end(*palette), e.display.palette);
  if (screen.video_mode() != info.mode) screen.set_video_mode(info.mode);
  e.display.video_mode = info.mode;
  e.display.screen_columns = ModeColumns(info, screen);
  e.display.console_window.right = e.display.screen_columns - 1;
  e.video.console_right = static_cast<std::uint8_t>(e.display.screen_columns - 1);
  FitVideoToScreen(e);
  e.display.colour_entry = kTextColour;
  e.display.snow_check = e.video.SnowCheck == 0xFF && info.mode != Screen::kMonoMode;
}

// ---- Colour and cursor ----

void SelectColour(DisplaySetup& display, int entry) {
  if (!display.ScreenOutput) return;
  display.colour_entry = entry;
}

ConsoleWriter ConsoleOf(Engine& e) { return {ScreenOf(e), e.display}; }

void PlaceCursor(ConsoleWriter console, int row, int column) {
  if (!console.display.ScreenOutput) return;
  const ConsoleWindow& window = console.display.console_window;
  console.screen.SetCursor(window.top + row, window.left + column);
}

// ---- The console writer ----

void ConsoleChar(ConsoleWriter console, std::uint8_t ch) {
  WriteConsoleByte(console.screen, console.display.console_window,
                   CurrentAttribute(console.display), ch);
}

void ConsoleText(ConsoleWriter console, std::string_view text) {
  for (const char ch : text) ConsoleChar(console, static_cast<std::uint8_t>(ch));
}

void PrintNumberField(ConsoleWriter console, std::uint32_t n, int width) {
  const NumberText text = DecimalDigits(n);
  ConsoleText(console, std::string_view(text.digits, static_cast<std::size_t>(text.count)));
  for (int i = text.count; i < width; ++i) ConsoleChar(console, ' ');
}

void PrintNumber(ConsoleWriter console, std::uint32_t n, int width) {
  const NumberText text = DecimalDigits(n);
  for (int i = text.count; i < width; ++i) ConsoleChar(console, ' ');
  ConsoleText(console, std::string_view(text.digits, static_cast<std::size_t>(text.count)));
}

void RingBell(ConsoleWriter console) { ConsoleChar(console, kBell); }

}  // namespace corvane
