// The PC text screen: video memory of columns x rows cells (character byte, attribute byte),
// the hardware cursor with its shape, the video mode, the BIOS video operations and a pixel
// plane for the graphics modes. It records which rows changed and which window scrolls happened
// since the renderer last took them, so the live terminal can draw only what changed.
//
// The screen takes its size from the terminal (FitTerminal) within the limits its user sets:
// the editor takes the terminal whole, a DOS program an 80-column text mode. A screen starts at
// 80 x 25, the size it keeps without a terminal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A BIOS scroll of a window (0-based, inclusive corners). lines > 0 scrolls up, < 0 down;
// the uncovered rows are blank in fill_attr. A scroll by the window's height or more clears it.
struct ScrollRecord {
  int top = 0, left = 0, bottom = 0, right = 0;
  int lines = 0;
  std::uint8_t fill_attr = 0x07;
};

// The sizes a screen may take for a terminal; a terminal outside them gives the nearest.
struct ScreenLimits {
  int min_columns, max_columns, min_rows, max_rows;
  bool operator==(const ScreenLimits&) const = default;
};

// What a terminal too small for the screen does with the keys typed while its notice shows:
// drops them; passes the editor's ways out (^K^Q, F2, Alt-X) only; passes every key, a
// question being asked on the cursor's row, which the notice then shows; or passes every key
// to a program that runs meanwhile (its Ctrl-C presses too, which can stop it).
enum class SmallTerminalKeys : std::uint8_t { kNone, kExitKeys, kQuestion, kProgram };

class Screen {
 public:
  static constexpr int kDefaultColumns = 80;
  static constexpr int kDefaultRows = 25;
  // The smallest screen that works, and the largest one kept: the editor's window corners are
  // bytes.
  static constexpr int kMinColumns = 80;
  static constexpr int kMinRows = 24;
  static constexpr int kMaxColumns = 255;
  static constexpr int kMaxRows = 255;
  static constexpr ScreenLimits kWholeTerminal = {kMinColumns, kMaxColumns, kMinRows, kMaxRows};
  // The text modes: 0 and 1 are 40 columns (grey and colour), 2 and 3 80 (grey and colour).
  static constexpr std::uint8_t kGrey40Mode = 0;
  static constexpr std::uint8_t kColour40Mode = 1;
  static constexpr std::uint8_t kColourMode = 3;
  static constexpr std::uint8_t kMonoMode = 7;
  // The graphics modes: 4 and 5 are 320 x 200 in four colours, 6 is 640 x 200 and 11h is
  // 640 x 480 in two.
  static constexpr std::uint8_t kGraphics320Mode = 4;
  static constexpr std::uint8_t kGraphics320GreyMode = 5;
  static constexpr std::uint8_t kGraphics640Mode = 6;
  static constexpr std::uint8_t kGraphics640x480Mode = 0x11;
  // The EGA and VGA modes: 0Dh 320 x 200, 0Eh 640 x 200, 10h 640 x 350 and 12h 640 x 480 in
  // 16 colours, 0Fh 640 x 350 monochrome (4 attributes), 13h 320 x 200 in 256.
  static constexpr std::uint8_t kVga256Mode = 0x13;

  Screen();

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // A new size: the cells the two sizes share are kept (with fewer rows than the cursor's, the
  // top rows go and the rest move up), the others are blank; the cursor stays inside; everything
  // is drawn again. Sizes are cut to 1 .. kMax.
  void Resize(int columns, int rows);
  // The terminal's size (as the frontend measured it) and the size the screen takes for it
  // within the limits. A screen never given a terminal keeps its own size.
  void FitTerminal(int columns, int rows);
  bool has_terminal() const { return terminal_columns_ > 0; }
  int terminal_columns() const { return terminal_columns_; }
  int terminal_rows() const { return terminal_rows_; }
  // The limits the size follows the terminal in; setting them fits the screen again.
  const ScreenLimits& limits() const { return limits_; }
  void set_limits(const ScreenLimits& limits);
  // The terminal is smaller than the smallest screen the limits allow.
  bool terminal_too_small() const {
    return has_terminal() &&
           (terminal_columns_ < limits_.min_columns || terminal_rows_ < limits_.min_rows);
  }
  // Counts the changes of size.
  std::uint64_t size_generation() const { return size_generation_; }
  SmallTerminalKeys small_terminal_keys() const { return small_terminal_keys_; }
  void set_small_terminal_keys(SmallTerminalKeys keys) { small_terminal_keys_ = keys; }

  // The program's last words: the rows from ending_row() to the cursor's row hold what it
  // wrote as it ended (a closing banner, the message that ended it). A terminal that showed the
  // screen on a screen of its own writes them on the user's screen as it gives it back. -1: none.
  // A scroll of the whole screen moves the mark with its row.
  int ending_row() const { return ending_row_; }
  void set_ending_row(int row) { ending_row_ = row; }

  // Video mode: 3 colour text, 7 monochrome text, or one of the graphics modes, which give a
  // pixel plane of their size. Like the cells, the pixels are kept while the plane's size stays
  // (the BIOS mode set clears what it clears itself); a plane of a new size starts with every
  // pixel 0. A text mode has no pixels.
  std::uint8_t video_mode() const { return video_mode_; }
  void set_video_mode(std::uint8_t mode);
  // A graphics mode is set: the pixel plane is what the screen shows.
  bool graphics_mode() const { return pixel_width_ > 0; }
  // The pixel plane's size in the current mode; 0 x 0 in a text mode.
  int pixel_width() const { return pixel_width_; }
  int pixel_height() const { return pixel_height_; }

  // Direct video-memory access, 0-based. Out-of-range cells are ignored / read as blank.
  Cell cell(int row, int column) const;
  void SetCell(int row, int column, Cell value);
  const Cell* RowCells(int row) const {
    return &cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_)];
  }
  // Fills the whole screen with one cell value.
  void Fill(Cell value);

  // Hardware cursor, 0-based. Shape is the start and end scan line; bit 5 of start hides it.
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  void SetCursor(int row, int column);
  std::uint8_t cursor_start() const { return cursor_start_; }
  std::uint8_t cursor_end() const { return cursor_end_; }
  void SetCursorShape(std::uint8_t start, std::uint8_t end);
  bool cursor_visible() const { return (cursor_start_ & 0x20) == 0; }

  // BIOS INT 10h operations.
  // 09h: writes ch with attr count times from the cursor on; the cursor does not move.
  void WriteCharAttr(std::uint8_t ch, std::uint8_t attr, int count = 1);
  // 0Eh: teletype output at the cursor; BEL rings, BS/CR/LF move, other bytes are written
  // keeping the cell's attribute; the bottom row scrolls the screen up.
  void Teletype(std::uint8_t ch);
  // 06h / 07h: scroll a window (0-based, inclusive) up or down; lines 0 clears the window.
  void ScrollUp(int lines, std::uint8_t fill_attr, int top, int left, int bottom, int right);
  void ScrollDown(int lines, std::uint8_t fill_attr, int top, int left, int bottom, int right);
  // 08h: the cell under the cursor.
  Cell CellAtCursor() const { return cell(cursor_row_, cursor_column_); }

  // 0Dh / 0Ch: a pixel's colour, and writing one: the colour is cut to the mode's colours
  // (0-3, 0-1, 0-15), and with bit 7 set it is combined with the pixel by exclusive or (not in
  // the 256-colour mode, where bit 7 is part of the colour). Pixels outside the plane, and
  // every pixel in a text mode, read as 0 and are not written.
  std::uint8_t Pixel(int x, int y) const;
  void SetPixel(int x, int y, std::uint8_t colour);
  // The colours the pixel values stand for in the EGA and VGA modes (RGB, 8 bits each, by
  // value), as the palette and the DAC give them; nullptr in the other modes, whose pixels are
  // drawn as on or off.
  const std::uint8_t* pixel_palette() const {
    return colour_mask_ >= 0x0F ? pixel_palette_.data() : nullptr;
  }
  void SetPaletteColour(std::uint8_t value, std::uint8_t red, std::uint8_t green,
                        std::uint8_t blue);

  // Damage since the renderer last took it.
  bool row_dirty(int row) const { return row_dirty_[static_cast<std::size_t>(row)]; }
  const std::vector<ScrollRecord>& scrolls() const { return scrolls_; }
  int bells() const { return bells_; }
  // True when the renderer must repaint everything (mode change).
  bool full_repaint() const { return full_repaint_; }
  void ClearDamage();
  // Marks everything for a full repaint (after a resize or a return from suspension).
  void TouchAll();
  // Counts every change; lets pollers see whether a frame is due.
  std::uint64_t generation() const { return generation_; }
  // Counts the changes of pixels (and of the pixel plane's size) only.
  std::uint64_t pixel_generation() const { return pixel_generation_; }

 private:
  void Scroll(int lines, std::uint8_t fill_attr, int top, int left, int bottom, int right);
  void MarkRow(int row);

  Cell& At(int row, int column) {
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                  static_cast<std::size_t>(column)];
  }

  int columns_ = kDefaultColumns, rows_ = kDefaultRows;
  std::vector<Cell> cells_;
  std::vector<bool> row_dirty_;
  int terminal_columns_ = 0, terminal_rows_ = 0;  // 0: no terminal
  ScreenLimits limits_ = kWholeTerminal;
  std::uint64_t size_generation_ = 0;
  SmallTerminalKeys small_terminal_keys_ = SmallTerminalKeys::kNone;
  int ending_row_ = -1;
  std::vector<ScrollRecord> scrolls_;
  std::vector<std::uint8_t> pixels_;  // one byte per pixel, rows from the top
  int pixel_width_ = 0, pixel_height_ = 0;
  std::uint8_t colour_mask_ = 0;
  std::array<std::uint8_t, 256 * 3> pixel_palette_{};
  int cursor_row_ = 0, cursor_column_ = 0;
  std::uint8_t cursor_start_ = 6, cursor_end_ = 7;
  std::uint8_t video_mode_ = kColourMode;
  int bells_ = 0;
  bool full_repaint_ = true;
  std::uint64_t generation_ = 0;
  std::uint64_t pixel_generation_ = 0;
};

// Sets what a terminal too small for the screen does with keys for a scope, and puts back what
// it did before.
class SmallTerminalKeysScope {
 public:
  SmallTerminalKeysScope(Screen& screen, SmallTerminalKeys keys)
      : screen_(screen), saved_(screen.small_terminal_keys()) {
    screen.set_small_terminal_keys(keys);
  }
  ~SmallTerminalKeysScope() { screen_.set_small_terminal_keys(saved_); }
  SmallTerminalKeysScope(const SmallTerminalKeysScope&) = delete;
  SmallTerminalKeysScope& operator=(const SmallTerminalKeysScope&) = delete;

 private:
  Screen& screen_;
  SmallTerminalKeys saved_;
};

}  // namespace corvane
