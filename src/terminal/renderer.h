// The diff renderer: turns the PC text screen into the bytes that bring a terminal from what it
// shows to what the screen holds. Pure: it keeps a front buffer of what the terminal shows (as
// glyph and pen, so cells that look alike are not redrawn) and never touches a tty.
//
// Attributes: in colour the foreground is bits 0-3, the background bits 4-6 and bit 7 blinks
// (SGR 5), as on a PC with blinking enabled; colours are the terminal's own 16 (30-37, 90-97 /
// 40-47), so the user's colour scheme applies, or the exact CGA values (38;2 / 48;2) when the
// caps ask for direct colour. Only the part of the pen that changes is sent.
// Monochrome (video mode 7, a terminal without colours, or caps.mono) follows the MDA:
// black on black (00h, 08h, 80h, 88h) is invisible, 70h is reverse, foreground 1 on black
// underlines, bit 3 is bold, bit 7 blinks; colours stay the terminal's own.
//
// Only the rows the screen marks as changed are compared. Scrolls recorded by the screen are
// replayed with a scroll region when the window is full width and replaying saves bytes; rows
// that moved by whole lines without a record are found by row hashes and scrolled alike; the
// uncovered rows are then painted like any changed cells. Where the caps allow, trailing blanks
// are erased (EL), a row whose change is a shift of its cells is shifted (ICH / DCH), a scroll
// of several lines is one CSI n S / T, and a frame that paints away from the cursor saves the
// cursor and pen (ESC 7) and restores both at its end (ESC 8). Cells are compared by how they
// look: a blank shows only its background (and reverse / underline).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "terminal/term_caps.h"

namespace corvane {

// The terminal rendition of an attribute. fg / bg are PC colours 0-15, -1 the terminal default.
struct Pen {
  std::int8_t fg = -1, bg = -1;
  bool bold = false, underline = false, blink = false, reverse = false, invisible = false;
  bool operator==(const Pen&) const = default;
};

Pen PenForAttribute(std::uint8_t attr, bool mono);
// The complete SGR sequence that sets attr from any state, e.g. "\x1b[0;1;5m".
std::string AttributeSgr(std::uint8_t attr, bool mono, ColourDepth colours);

class Renderer {
 public:
  explicit Renderer(TerminalCaps caps);

  const TerminalCaps& caps() const { return caps_; }

  // The bytes from what the terminal shows to screen, then takes the screen's damage.
  std::string Frame(Screen& screen);
  // The same bytes without taking the damage; the caller must not draw the same damage twice.
  std::string Draw(const Screen& screen);
  // Forgets what the terminal shows (something else wrote to it): the next frame clears it and
  // paints everything.
  void Invalidate();
  // The bytes that end the scroll region the renderer leaves set between frames (none when
  // there is none); to be written before anything else moves the cursor on the terminal.
  std::string EndRegion();
  // The terminal's width. On a terminal exactly as wide as the screen a scroll need not reset
  // the colours first (lines erased by a scroll beyond the screen's last column would otherwise
  // take them).
  void set_terminal_columns(int columns) { terminal_columns_ = columns; }
  // The terminal's height. When it is exactly the screen's size a full repaint erases in the
  // colours most blanks need.
  void set_terminal_rows(int rows) { terminal_rows_ = rows; }

 private:
  struct Shown {
    char32_t glyph = 0;  // 0: unknown
    Pen pen;
    bool operator==(const Shown&) const = default;
  };
  // Whether shown looks like wanted on the terminal.
  static bool Looks(const Shown& shown, const Shown& wanted);
  using Cells = std::vector<Shown>;

  bool Mono(const Screen& screen) const;
  // Takes the screen's size; false when it changed (the front then knows nothing).
  bool TakeSize(const Screen& screen);
  // The terminal is exactly as wide (and high) as the screen.
  bool SameWidth() const { return terminal_columns_ == columns_; }
  bool SameSize() const { return SameWidth() && terminal_rows_ == rows_; }
  void ClearAll();
  // Whether a recorded scroll was replayed.
  bool ReplayScrolls(const Screen& screen);
  // Scrolls rows top..bottom by lines (> 0 up) with a scroll region; reset: the colours are reset
  // first (the erased rows are then default blanks), else fill (when given) is the pen whose
  // background the erased rows should take.
  void ScrollWindow(int top, int bottom, int lines, bool reset, const Pen* fill);
  // The background most plain blanks of the target's rows top..bottom show (-1, the default,
  // also when there are none) and the pen of one of them (none when there are none).
  struct BlankBackground {
    int bg = -1;
    const Pen* pen = nullptr;
  };
  BlankBackground MostBlankBackground(int top, int bottom) const;
  // The pen whose background the rows a scroll of top..bottom by lines brings in are best
  // erased in: that of most of the blanks they are to show, else fill.
  const Pen* ScrollFill(int top, int bottom, int lines, const Pen* fill) const;
  // Scrolls windows of changed rows whose rows moved by whole lines when that saves bytes.
  void FindShifts();
  // The cells an erase, insert or delete leaves, as far as they are known.
  Shown Erased() const;
  // Sets a pen whose erase gives blank's background, unless the current pen already does.
  void PenForErase(const Pen& blank);
  // The shift of a row's cells (ICH at first when > 0, DCH there when < 0) that saves most
  // painting, if one is worth it, and the cells left to paint after it.
  struct RowShift {
    int first = 0, shift = 0, cells = 0;
  };
  RowShift BestShift(const Shown* shown, const Shown* wanted, const Shown& erased) const;
  // Whether ICH / DCH may shift the row (terminals ignore them outside the scroll region).
  bool CanShift(int row) const;
  // Shifts the row's cells with ICH / DCH when that saves painting them.
  void ShiftRow(int row);
  // Erases the row's trailing blanks with EL when that saves painting them.
  void EraseTail(int row);
  void ScrollCells(Cells& cells, const ScrollRecord& window, int lines, Shown fill) const;
  // About the bytes that painting rows top..bottom from cells would take: cell by cell, or
  // with_shifts a row shifted first where that is cheaper and shiftable says it may be; and the
  // least any shift could bring that to.
  struct Costs {
    int bytes = 0, least = 0;
  };
  template <typename Shiftable>
  Costs PaintCost(const Cells& cells, int top, int bottom, Shiftable shiftable,
                  bool with_shifts) const;
  // Whether painting rows top..bottom from trial (the front after a scroll) and the scroll's
  // sequence cost less than painting them as the front shows them.
  bool ScrollSaves(const Cells& trial, int top, int bottom) const;
  // The order a frame paints in: cells in the terminal's current pen, then the others, then
  // those in the pen under the cursor.
  enum class Pass : std::uint8_t { kFirst, kMiddle, kLast };
  struct Passes {
    bool has_first = false;
    Pen first, last;
    bool Takes(Pass pass, const Pen& pen) const;
  };
  // Paints the changed cells of row that the pass takes.
  void PaintRow(int row, const Passes& passes, Pass pass);
  std::string MoveSequence(int row, int column) const;
  std::string MoveSequence(int from_row, int from_column, int row, int column) const;
  void MoveTo(int row, int column);
  // Where the frame could save the cursor and pen (ESC 7) to restore them at its end (ESC 8):
  // each point where the cursor is about to move, weighed when the frame is drawn.
  void ConsiderSave();
  // About the bytes a frame ending at row, column in pen costs after its last cell: the move to
  // the cursor and the SGR the next frame likely needs.
  int EndCost(int row, int column, const Pen& pen) const;
  void SetPen(const Pen& pen);
  // Counts pen among those the frame painted or erased in.
  void NotePen(const Pen& pen);
  void PutGlyph(int row, int column);
  std::size_t Index(int row, int column) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column);
  }

  TerminalCaps caps_;
  int columns_ = 0, rows_ = 0;  // the screen's size, which the buffers have
  int terminal_columns_ = Screen::kDefaultColumns;
  int terminal_rows_ = Screen::kDefaultRows;
  std::array<std::array<Pen, 256>, 2> pens_{};  // PenForAttribute, colour and mono
  std::array<char32_t, 256> glyphs_{};          // Cp437ToUnicode
  std::vector<bool> row_changed_;               // rows of this frame to compare
  struct Changed {
    std::array<std::uint8_t, Screen::kMaxColumns> columns{};
    int count = 0;
  };
  std::vector<Changed> changed_;  // each changed row's cells to paint, left to right
  Cells front_;                   // what the terminal shows
  Cells target_;                  // what it should show, for the frame being drawn
  bool front_valid_ = false;
  bool mono_ = false;
  std::optional<Pen> pen_;              // the terminal's current SGR state
  int tty_row_ = -1, tty_column_ = -1;  // the terminal cursor; -1 unknown
  bool region_set_ = false;             // a scroll region is set (it stays from frame to frame)
  int region_top_ = 0, region_bottom_ = 0;
  struct SavePoint {
    std::size_t offset;  // in out_
    int row, column;
    Pen pen;
  };
  std::vector<SavePoint> save_points_;  // of the frame being drawn
  bool saving_ = false;                 // save points are weighed in this frame
  int end_row_ = 0, end_column_ = 0;
  bool end_visible_ = false;           // the cursor the frame ends with
  Pen end_pen_;                        // the pen under it
  std::array<Pen, 4> painted_pens_{};  // the first pens glyphs were painted in this frame
  int painted_pen_count_ = 0;
  int cursor_visible_ = -1;  // 0 / 1, -1 unknown
  int cursor_style_ = -1;    // the last ESC [ n q parameter, -1 unknown
  std::string out_;
};

}  // namespace corvane
