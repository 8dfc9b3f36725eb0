// BIOS video operations over the cell array, with damage recording for the renderer.
#include "platform/screen.h"

#include <algorithm>

namespace corvane {

namespace {

// The pixel plane of each graphics mode.
struct GraphicsMode {
  std::uint8_t mode;
  int width, height;
  // The bits a pixel value may have in this mode; SetPixel cuts colours with it, and from 0Fh up
  // the palette applies.
  std::uint8_t colour_mask;
};
constexpr GraphicsMode kGraphicsModes[] = {
    {Screen::kGraphics320Mode, 320, 200, 0x03},
    {Screen::kGraphics320GreyMode, 320, 200, 0x03},
    {Screen::kGraphics640Mode, 640, 200, 0x01},
    {Screen::kGraphics640x480Mode, 640, 480, 0x01},
    {0x0D, 320, 200, 0x0F},
    {0x0E, 640, 200, 0x0F},
    {0x0F, 640, 350, 0x03},
    {0x10, 640, 350, 0x0F},
    {0x12, 640, 480, 0x0F},
    {Screen::kVga256Mode, 320, 200, 0xFF},
};

}  // namespace

Screen::Screen()
    : cells_(static_cast<std::size_t>(kDefaultColumns) * kDefaultRows),
      row_dirty_(kDefaultRows, true) {}

void Screen::Resize(int columns, int rows) {
  columns = std::clamp(columns, 1, kMaxColumns);
  rows = std::clamp(rows, 1, kMaxRows);
  if (columns == columns_ && rows == rows_) return;
  // Fewer rows than the cursor's lose the rows at the top, as a terminal's screen does, so the
  // cursor's row and what is above it stay.
  const int shift = std::max(0, cursor_row_ - (rows - 1));
  // The copy reads through At, which indexes by the old columns_, so the new size is stored only
  // after it.
  std::vector<Cell> cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int row = 0; row < std::min(rows, rows_ - shift); ++row)
    for (int column = 0; column < std::min(columns, columns_); ++column)
      cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
            static_cast<std::size_t>(column)] = At(row + shift, column);
  cells_ = std::move(cells);
  columns_ = columns;
  rows_ = rows;
  row_dirty_.assign(static_cast<std::size_t>(rows), true);
  // Recorded scrolls have corners in the old size and may not fit the new one; the full repaint
  // makes up for them.
  scrolls_.clear();
  cursor_row_ -= shift;
  if (ending_row_ >= 0) ending_row_ = std::clamp(ending_row_ - shift, 0, rows - 1);
  cursor_column_ = std::min(cursor_column_, columns - 1);
  full_repaint_ = true;
  ++size_generation_;
  ++generation_;
}

void Screen::FitTerminal(int columns, int rows) {
  // The measured size is kept apart from the limited one, so that terminal_too_small can compare
  // it and set_limits can fit it again. At least 1 is stored, as 0 means no terminal.
  terminal_columns_ = std::max(columns, 1);
  terminal_rows_ = std::max(rows, 1);
  Resize(std::clamp(terminal_columns_, limits_.min_columns, limits_.max_columns),
         std::clamp(terminal_rows_, limits_.min_rows, limits_.max_rows));
}

void Screen::set_limits(const ScreenLimits& limits) {
  limits_ = limits;
  if (has_terminal()) FitTerminal(terminal_columns_, terminal_rows_);
}

void Screen::set_video_mode(std::uint8_t mode) {
  video_mode_ = mode;
  int width = 0, height = 0;
  colour_mask_ = 0;
  for (const GraphicsMode& m : kGraphicsModes) {
    if (m.mode != video_mode_) continue;
    width = m.width;
    height = m.height;
    colour_mask_ = m.colour_mask;
  }
  // Only the plane's size counts here: going from mode 4 to 13h, both 320 x 200, keeps the pixels.
  // A text mode matches no table entry, so its 0 x 0 empties the plane.
  if (width != pixel_width_ || height != pixel_height_) {
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    ++pixel_generation_;
  }
  pixel_width_ = width;
  pixel_height_ = height;
  full_repaint_ = true;
  ++generation_;
}

Cell Screen::cell(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return Cell{};
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                static_cast<std::size_t>(column)];
}

// The row is not checked, so callers pass one already inside the screen.
void Screen::MarkRow(int row) {
  row_dirty_[static_cast<std::size_t>(row)] = true;
  ++generation_;
}

void Screen::SetCell(int row, int column, Cell value) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
  Cell& target = At(row, column);
  // Writing the value already there records no damage, so redrawing the same content makes no
  // frame due.
  if (target == value) return;
  target = value;
  MarkRow(row);
}

void Screen::Fill(Cell value) {
  for (int row = 0; row < rows_; ++row)
    for (int column = 0; column < columns_; ++column) SetCell(row, column, value);
}

// The position is stored unchecked. Cell reads and writes at a cursor off the screen are harmless
// by themselves, but WriteCharAttr computes with it.
void Screen::SetCursor(int row, int column) {
  if (row == cursor_row_ && column == cursor_column_) return;
  cursor_row_ = row;
  cursor_column_ = column;
  ++generation_;
}

void Screen::SetCursorShape(std::uint8_t start, std::uint8_t end) {
  cursor_start_ = start;
  cursor_end_ = end;
  ++generation_;
}

void Screen::WriteCharAttr(std::uint8_t ch, std::uint8_t attr, int count) {
  // The count runs on over row ends but stops at the last cell without scrolling. At 80 columns,
  // row 2, column 78, the index is 238, and four characters fill columns 78 and 79 of row 2, then
  // 0 and 1 of row 3.
  int index = cursor_row_ * columns_ + cursor_column_;
  for (int i = 0; i < count && index < columns_ * rows_; ++i, ++index)
    SetCell(index / columns_, index % columns_, Cell{ch, attr});
}

void Screen::Teletype(std::uint8_t ch) {
  switch (ch) {
    case 0x07:
      ++bells_;
      ++generation_;
      return;
    case 0x08:
      if (cursor_column_ > 0) SetCursor(cursor_row_, cursor_column_ - 1);
      return;
    case 0x0D:
      SetCursor(cursor_row_, 0);
      return;
    case 0x0A:
      break;
    default: {
      Cell c = cell(cursor_row_, cursor_column_);
      c.ch = ch;
      SetCell(cursor_row_, cursor_column_, c);
      if (cursor_column_ + 1 < columns_) {
        SetCursor(cursor_row_, cursor_column_ + 1);
        return;
      }
      // A character in the last column wraps at once: the cursor returns to column 0 and the line
      // feed below follows, so filling the bottom row's last cell scrolls the screen.
      SetCursor(cursor_row_, 0);
      break;
    }
  }
  // Line feed: next row, scrolling the screen at the bottom.
  if (cursor_row_ + 1 < rows_) {
    SetCursor(cursor_row_ + 1, cursor_column_);
  } else {
    // The new row takes the attribute of the cell at the cursor, read before the scroll moves it;
    // after a wrap that is the cell in column 0. The cursor stays on the bottom row.
    ScrollUp(1, cell(cursor_row_, cursor_column_).attr, 0, 0, rows_ - 1, columns_ - 1);
  }
}

void Screen::ScrollUp(int lines, std::uint8_t fill_attr, int top, int left, int bottom, int right) {
  Scroll(lines, fill_attr, top, left, bottom, right);
}

void Screen::ScrollDown(int lines, std::uint8_t fill_attr, int top, int left, int bottom,
                        int right) {
  Scroll(lines == 0 ? 0 : -lines, fill_attr, top, left, bottom, right);
}

void Screen::Scroll(int lines, std::uint8_t fill_attr, int top, int left, int bottom, int right) {
  top = std::clamp(top, 0, rows_ - 1);
  bottom = std::clamp(bottom, 0, rows_ - 1);
  left = std::clamp(left, 0, columns_ - 1);
  right = std::clamp(right, 0, columns_ - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // Clearing becomes a scroll by the full height, where no source row is left inside the window.
  // For rows 5 to 9 the height is 5, so 0 and 7 both become 5, and -6 becomes -5.
  if (lines == 0 || lines >= height || -lines >= height) lines = lines < 0 ? -height : height;
  const Cell blank{' ', fill_attr};
  auto at = [this](int row, int column) -> Cell& { return At(row, column); };
  if (lines > 0) {
    // Going from the top down reads each source row before it is overwritten; scrolling down needs
    // the opposite order for the same reason.
    for (int row = top; row <= bottom; ++row)
      for (int column = left; column <= right; ++column)
        at(row, column) = row + lines <= bottom ? at(row + lines, column) : blank;
  } else {
    for (int row = bottom; row >= top; --row)
      for (int column = left; column <= right; ++column)
        at(row, column) = row + lines >= top ? at(row + lines, column) : blank;
  }
  // Subtracting the signed count follows the text both ways: a mark on row 10 goes to 9 when the
  // screen scrolls up one line, and to 11 when it scrolls down one.
  if (ending_row_ >= 0 && top == 0 && left == 0 && bottom == rows_ - 1 && right == columns_ - 1)
    ending_row_ = std::clamp(ending_row_ - lines, 0, rows_ - 1);
  ScrollRecord record{top, left, bottom, right, lines, fill_attr};
  scrolls_.push_back(record);
  // The window's rows are marked even though the scroll is recorded too, without comparing old and
  // new cells.
  for (int row = top; row <= bottom; ++row) MarkRow(row);
}

std::uint8_t Screen::Pixel(int x, int y) const {
  if (x < 0 || x >= pixel_width_ || y < 0 || y >= pixel_height_) return 0;
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixel_width_) +
                 static_cast<std::size_t>(x)];
}

void Screen::SetPixel(int x, int y, std::uint8_t colour) {
  if (x < 0 || x >= pixel_width_ || y < 0 || y >= pixel_height_) return;
  std::uint8_t& pixel =
      pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixel_width_) +
              static_cast<std::size_t>(x)];
  const auto value = static_cast<std::uint8_t>(colour & colour_mask_);
  // In mode 4 (mask 03h), colour 83h gives value 3 with exclusive or, so a pixel of 1 becomes 2;
  // writing it again brings back 1.
  const bool exclusive_or = (colour & 0x80) != 0 && colour_mask_ != 0xFF;
  const auto next = static_cast<std::uint8_t>(exclusive_or ? pixel ^ value : value);
  if (next == pixel) return;
  pixel = next;
  ++generation_;
  ++pixel_generation_;
}

void Screen::SetPaletteColour(std::uint8_t value, std::uint8_t red, std::uint8_t green,
                              std::uint8_t blue) {
  // Three bytes for each value: 255 starts at 765 and ends at 767, the last byte of the array.
  std::uint8_t* rgb = &pixel_palette_[static_cast<std::size_t>(value) * 3];
  if (rgb[0] == red && rgb[1] == green && rgb[2] == blue) return;
  rgb[0] = red;
  rgb[1] = green;
  rgb[2] = blue;
  // The same test as in pixel_palette: other modes do not draw by these colours, so the entry is
  // stored without a repaint. The pixel values stay as they are, so pixel_generation_ does not
  // move.
  if (colour_mask_ >= 0x0F) full_repaint_ = true;
  ++generation_;
}

// The generation counters are left alone, so pollers can go on comparing them with the values they
// saw earlier.
void Screen::ClearDamage() {
  std::fill(row_dirty_.begin(), row_dirty_.end(), false);
  scrolls_.clear();
  bells_ = 0;
  full_repaint_ = false;
}

void Screen::TouchAll() {
  std::fill(row_dirty_.begin(), row_dirty_.end(), true);
  full_repaint_ = true;
  ++generation_;
}

}  // namespace corvane
