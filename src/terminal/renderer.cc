// The diff renderer: front buffer, scroll replay, cursor motion and SGR selection.
//
// The output assumes a terminal without output translation (OPOST off): LF only moves down.
#include "terminal/renderer.h"

#include <algorithm>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/pc_colours.h"

namespace corvane {

namespace {

// About what a scroll replay and a cursor move cost, for choosing whether to replay.
constexpr int kScrollCostBytes = 20;
constexpr int kMoveCostBytes = 6;
// Paints larger than this hide the cursor while they draw.
constexpr std::size_t kHideCursorBytes = 512;
// About what an SGR costs, for weighing which pen a frame should end in.
constexpr int kSgrCostBytes = 8;
// ESC 7 and ESC 8.
constexpr int kSaveRestoreBytes = 4;
constexpr std::size_t kMaxSavePoints = 64;
// Bells beyond this many in one frame are dropped.
constexpr int kMaxBells = 8;
// The widest shift ICH / DCH are tried for, and how many cells must change before they or an
// erase to the line end are worth their sequence.
constexpr int kMaxShift = 16;
constexpr int kMinCellsForSequence = 4;
// A window this many rows high or more, of changed rows, is looked at for rows that moved.
constexpr int kMinShiftRows = 4;

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

void AppendColour(std::string& out, bool foreground, int colour, ColourDepth colours) {
  if (colour < 0) {
    out += foreground ? "39" : "49";
  } else if (colours == ColourDepth::kDirect) {
    const Rgb& rgb = kCgaColours[static_cast<std::size_t>(colour)];
    out += foreground ? "38;2;" : "48;2;";
    AppendNumber(out, rgb.red);
    out += ';';
    AppendNumber(out, rgb.green);
    out += ';';
    AppendNumber(out, rgb.blue);
  } else {
    const int base = foreground ? (colour >= 8 ? 90 : 30) : (colour >= 8 ? 100 : 40);
    AppendNumber(out, base + kPcAnsiOrder[static_cast<std::size_t>(colour & 7)]);
  }
}

// Appends ";n" for each rendition in which to differs from from.
void AppendChanges(std::string& out, const Pen& from, const Pen& to, ColourDepth colours) {
  auto flag = [&out](bool was, bool now, const char* on, const char* off) {
    if (was == now) return;
    out += ';';
    out += now ? on : off;
  };
  flag(from.bold, to.bold, "1", "22");
  flag(from.underline, to.underline, "4", "24");
  flag(from.blink, to.blink, "5", "25");
  flag(from.reverse, to.reverse, "7", "27");
  flag(from.invisible, to.invisible, "8", "28");
  if (from.fg != to.fg) {
    out += ';';
    AppendColour(out, true, to.fg, colours);
  }
  if (from.bg != to.bg) {
    out += ';';
    AppendColour(out, false, to.bg, colours);
  }
}

// The parameters of the shortest SGR from from (nullopt: unknown) to to.
std::string SgrParameters(const std::optional<Pen>& from, const Pen& to, ColourDepth colours) {
  std::string reset = "0";
  AppendChanges(reset, Pen{}, to, colours);
  if (reset == "0") reset.clear();
  if (!from) return reset;
  std::string changes;
  AppendChanges(changes, *from, to, colours);
  if (!changes.empty()) changes.erase(0, 1);
  return changes.size() <= reset.size() ? changes : reset;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::size_t Utf8Length(char32_t code_point) {
  return code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : 3;
}

// CSI n final, with n left out when it is 1.
std::string Csi(int count, char final_byte) {
  std::string out = "\x1b[";
  if (count != 1) AppendNumber(out, count);
  out += final_byte;
  return out;
}

std::string CursorPosition(int row, int column) {
  std::string out = "\x1b[";
  if (row > 0) AppendNumber(out, row + 1);
  if (column > 0) {
    out += ';';
    AppendNumber(out, column + 1);
  }
  out += 'H';
  return out;
}

}  // namespace

Pen PenForAttribute(std::uint8_t attr, bool mono) {
  Pen pen;
  if (!mono) {
    pen.fg = static_cast<std::int8_t>(attr & 0x0F);
    pen.bg = static_cast<std::int8_t>((attr >> 4) & 0x07);
    pen.blink = (attr & 0x80) != 0;
    return pen;
  }
  const int colours = attr & 0x77;
  if (colours == 0x00) {
    pen.invisible = true;
    return pen;
  }
  pen.bold = (attr & 0x08) != 0;
  pen.blink = (attr & 0x80) != 0;
  pen.reverse = colours == 0x70;
  pen.underline = colours == 0x01;
  return pen;
}

std::string AttributeSgr(std::uint8_t attr, bool mono, ColourDepth colours) {
  return "\x1b[" + SgrParameters(std::nullopt, PenForAttribute(attr, mono), colours) + "m";
}

Renderer::Renderer(TerminalCaps caps) : caps_(caps) {
  for (int byte = 0; byte < 256; ++byte)
    glyphs_[static_cast<std::size_t>(byte)] = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
  for (int attr = 0; attr < 256; ++attr) {
    pens_[0][static_cast<std::size_t>(attr)] =
        PenForAttribute(static_cast<std::uint8_t>(attr), false);
    pens_[1][static_cast<std::size_t>(attr)] =
        PenForAttribute(static_cast<std::uint8_t>(attr), true);
  }
}

bool Renderer::Looks(const Shown& shown, const Shown& wanted) {
  if (shown.glyph != wanted.glyph || shown.glyph == 0) return false;
  if (shown.pen == wanted.pen) return true;
  // A blank shows its background only: its foreground, bold and blink do not show.
  return shown.glyph == U' ' && shown.pen.bg == wanted.pen.bg &&
         shown.pen.reverse == wanted.pen.reverse && shown.pen.underline == wanted.pen.underline &&
         shown.pen.invisible == wanted.pen.invisible;
}

void Renderer::PenForErase(const Pen& blank) {
  if (!caps_.bce || blank.reverse || blank.underline || blank.invisible) return;
  if (pen_ && pen_->bg == blank.bg && !pen_->reverse && !pen_->underline && !pen_->invisible)
    return;
  SetPen(blank);
}

Renderer::Shown Renderer::Erased() const {
  // Terminals without background-colour erase differ in what they erase with; so do pens with
  // reverse or underline. Those cells count as unknown and are painted.
  if (!caps_.bce || !pen_ || pen_->reverse || pen_->underline || pen_->invisible) return Shown{};
  Pen pen;
  pen.bg = pen_->bg;
  return Shown{U' ', pen};
}

void Renderer::Invalidate() {
  front_valid_ = false;
  pen_.reset();
  tty_row_ = tty_column_ = -1;
  region_set_ = true;  // unknown: the next clear resets it
  cursor_visible_ = -1;
  cursor_style_ = -1;
}

std::string Renderer::EndRegion() {
  if (!region_set_) return {};
  region_set_ = false;
  tty_row_ = tty_column_ = 0;
  return "\x1b[r";
}

bool Renderer::Mono(const Screen& screen) const {
  return caps_.mono || caps_.colours == ColourDepth::kNone ||
         screen.video_mode() == Screen::kMonoMode;
}

std::string Renderer::Frame(Screen& screen) {
  std::string out = Draw(screen);
  screen.ClearDamage();
  return out;
}

bool Renderer::TakeSize(const Screen& screen) {
  if (screen.columns() == columns_ && screen.rows() == rows_) return true;
  columns_ = screen.columns();
  rows_ = screen.rows();
  const std::size_t cells = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  front_.assign(cells, Shown{});
  target_.assign(cells, Shown{});
  row_changed_.assign(static_cast<std::size_t>(rows_), false);
  changed_.assign(static_cast<std::size_t>(rows_), Changed{});
  front_valid_ = false;
  return false;
}

std::string Renderer::Draw(const Screen& screen) {
  out_.clear();
  const bool mono = Mono(screen);
  const bool same_size = TakeSize(screen);
  const bool whole = !same_size || !front_valid_ || screen.full_repaint() || mono != mono_;
  const std::array<Pen, 256>& pens = pens_[mono ? 1 : 0];
  for (int row = 0; row < rows_; ++row) {
    row_changed_[static_cast<std::size_t>(row)] = whole || screen.row_dirty(row);
    if (!row_changed_[static_cast<std::size_t>(row)]) continue;
    const Cell* cells = screen.RowCells(row);
    for (int column = 0; column < columns_; ++column)
      target_[Index(row, column)] = {glyphs_[cells[column].ch], pens[cells[column].attr]};
  }
  // The cells in the terminal's current pen go first and those in the pen under the cursor
  // last, so a frame changes pens as few times as it can and ends in the pen the next typed
  // character most likely needs. The scroll region stays set for the next frame.
  const int cursor_row = std::clamp(screen.cursor_row(), 0, rows_ - 1);
  const int cursor_column = std::clamp(screen.cursor_column(), 0, columns_ - 1);
  // A frame that paints away from the cursor may save the cursor and pen where it leaves them
  // and restore both at its end, which is cheaper than moving back and setting the pen again.
  save_points_.clear();
  painted_pen_count_ = 0;
  end_row_ = cursor_row;
  end_column_ = cursor_column;
  end_visible_ = screen.cursor_visible();
  end_pen_ = target_[Index(cursor_row, cursor_column)].pen;
  saving_ = caps_.save_restore && !whole;
  if (saving_) ConsiderSave();
  if (whole) {
    mono_ = mono;
    ClearAll();
  } else {
    // Rows outside every scrolled window take their cells in the current pen before a scroll
    // may change the pen for the rows it brings in.
    if (!screen.scrolls().empty() && pen_) {
      std::vector<bool> scrolled(static_cast<std::size_t>(rows_), false);
      for (const ScrollRecord& window : screen.scrolls())
        for (int row = window.top; row <= window.bottom; ++row)
          scrolled[static_cast<std::size_t>(row)] = true;
      Passes early;
      early.has_first = true;
      early.first = *pen_;
      early.last = target_[Index(cursor_row, cursor_column)].pen;
      for (int row = 0; row < rows_; ++row)
        if (row_changed_[static_cast<std::size_t>(row)] && !scrolled[static_cast<std::size_t>(row)])
          PaintRow(row, early, Pass::kFirst);
    }
    if (!ReplayScrolls(screen)) FindShifts();
  }
  Passes passes;
  passes.last = target_[Index(cursor_row, cursor_column)].pen;
  passes.has_first = pen_.has_value();
  if (pen_) passes.first = *pen_;
  for (int row = 0; row < rows_; ++row) {
    if (!row_changed_[static_cast<std::size_t>(row)]) continue;
    ShiftRow(row);
    EraseTail(row);
    PaintRow(row, passes, Pass::kFirst);
  }
  for (const Pass pass : {Pass::kMiddle, Pass::kLast})
    for (int row = 0; row < rows_; ++row)
      if (row_changed_[static_cast<std::size_t>(row)]) PaintRow(row, passes, pass);

  std::string prefix;
  if (out_.size() > kHideCursorBytes && cursor_visible_ != 0) {
    prefix = "\x1b[?25l";
    cursor_visible_ = 0;
  }
  const bool visible = screen.cursor_visible();
  if (saving_ && pen_) {
    const SavePoint* best = nullptr;
    int best_cost = EndCost(tty_row_, tty_column_, *pen_);
    for (const SavePoint& point : save_points_) {
      const int cost = kSaveRestoreBytes + EndCost(point.row, point.column, point.pen);
      if (cost < best_cost) {
        best_cost = cost;
        best = &point;
      }
    }
    if (best != nullptr) {
      const std::string after = out_.substr(best->offset);
      out_.resize(best->offset);
      out_ +=
          "\x1b"
          "7";
      out_ += after;
      out_ +=
          "\x1b"
          "8";
      tty_row_ = best->row;
      tty_column_ = best->column;
      pen_ = best->pen;
    }
  }
  saving_ = false;
  if (visible) {
    MoveTo(cursor_row, cursor_column);
    if (caps_.cursor_shape) {
      // A thin shape (up to three scan lines) is an underline, anything taller a block; both
      // blink, as the PC's hardware cursor does.
      const int start = screen.cursor_start() & 0x1F, end = screen.cursor_end() & 0x1F;
      const int style = start <= end && end - start < 3 ? 3 : 1;
      if (style != cursor_style_) {
        out_ += "\x1b[";
        AppendNumber(out_, style);
        out_ += " q";
        cursor_style_ = style;
      }
    }
  }
  if (cursor_visible_ != static_cast<int>(visible)) {
    out_ += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = visible;
  }
  out_.append(static_cast<std::size_t>(std::min(screen.bells(), kMaxBells)), '\a');
  return prefix + out_;
}

void Renderer::ClearAll() {
  // On a terminal of exactly the screen's size with background-colour erase, the clear takes the
  // background most blanks have; otherwise the terminal's default, so nothing beyond the screen
  // is coloured.
  Pen fill;
  if (caps_.bce && SameSize())
    fill.bg = static_cast<std::int8_t>(MostBlankBackground(0, rows_ - 1).bg);
  pen_.reset();
  if (region_set_) out_ += "\x1b[r";
  region_set_ = false;
  out_ += "\x1b[H";
  SetPen(fill);
  out_ += "\x1b[2J";
  tty_row_ = tty_column_ = 0;
  std::fill(front_.begin(), front_.end(), Shown{U' ', fill});
  front_valid_ = true;
}

bool Renderer::CanShift(int row) const {
  if (!caps_.insert_delete || !SameWidth() || !pen_) return false;
  return !region_set_ || (row >= region_top_ && row <= region_bottom_);
}

Renderer::RowShift Renderer::BestShift(const Shown* shown, const Shown* wanted,
                                       const Shown& erased) const {
  RowShift none;
  int first = 0, last = columns_ - 1;
  while (first < columns_ && Looks(shown[first], wanted[first])) ++first;
  if (first == columns_) return none;
  while (Looks(shown[last], wanted[last])) --last;
  int changed = 0;
  for (int column = first; column <= last; ++column)
    if (!Looks(shown[column], wanted[column])) ++changed;
  if (changed < kMinCellsForSequence * 2) return none;

  // The cells to paint after a shift by n (> 0 inserts n cells at first, < 0 deletes -n there),
  // counted until they reach limit.
  auto cost = [&](int n, int limit) {
    int cells = 0;
    for (int column = first; column < columns_ && cells < limit; ++column) {
      const int from = column - n;
      const Shown& after = n > 0 ? (column < first + n ? erased : shown[from])
                                 : (from < columns_ ? shown[from] : erased);
      if (!Looks(after, wanted[column])) ++cells;
    }
    return cells;
  };
  int best_shift = 0, best = changed - kMinCellsForSequence;
  for (int n = 1; n <= kMaxShift && n <= last - first; ++n) {
    for (const int shift : {n, -n}) {
      // A shift brings the first changed cell's old glyph to first + n (or the glyph at
      // first + n to first): most candidates fail on that one cell.
      if (shift > 0 ? !Looks(shown[first], wanted[first + n])
                    : !Looks(shown[first + n], wanted[first]))
        continue;
      const int cells = cost(shift, best);
      if (cells < best) {
        best = cells;
        best_shift = shift;
      }
    }
  }
  // Only a row that mostly is a shift: its other changes are painted (or erased) as they are.
  if (best_shift == 0 || best > 2 * std::abs(best_shift) + kMinCellsForSequence) return none;
  return {first, best_shift, best};
}

void Renderer::ShiftRow(int row) {
  if (!CanShift(row)) return;
  const Shown* wanted = &target_[Index(row, 0)];
  const RowShift found = BestShift(&front_[Index(row, 0)], wanted, Erased());
  if (found.shift == 0) return;
  const int first = found.first, best_shift = found.shift;
  MoveTo(row, first);
  const int n = std::abs(best_shift);
  // The cells the shift opens (at first, or at the row's end) are erased: in the background
  // the row shows there when that is a blank (an inserted TAB or blank needs no painting then).
  const Shown& opened = best_shift > 0 ? wanted[first] : wanted[columns_ - 1];
  if (opened.glyph == U' ') PenForErase(opened.pen);
  const Shown vacated = Erased();
  out_ += Csi(n, best_shift > 0 ? '@' : 'P');
  NotePen(*pen_);
  Shown* cells = &front_[Index(row, 0)];
  if (best_shift > 0) {
    for (int column = columns_ - 1; column >= first + n; --column)
      cells[column] = cells[column - n];
    for (int column = first; column < first + n; ++column) cells[column] = vacated;
  } else {
    for (int column = first; column < columns_ - n; ++column) cells[column] = cells[column + n];
    for (int column = columns_ - n; column < columns_; ++column) cells[column] = vacated;
  }
}

void Renderer::EraseTail(int row) {
  if (!caps_.erase_line) return;
  const Shown* wanted = &target_[Index(row, 0)];
  const Pen& end_pen = wanted[columns_ - 1].pen;
  auto plain_blank = [&end_pen](const Shown& cell) {
    return cell.glyph == U' ' && cell.pen.bg == end_pen.bg && !cell.pen.reverse &&
           !cell.pen.underline && !cell.pen.invisible;
  };
  if (!plain_blank(wanted[columns_ - 1])) return;
  // The erase reaches the terminal's right margin: beyond the screen it may colour only in the
  // default background, and without background-colour erase only that background is known.
  const bool default_background = end_pen.bg < 0;
  if (!default_background && !(caps_.bce && SameWidth())) return;
  int tail = columns_ - 1;
  while (tail > 0 && plain_blank(wanted[tail - 1])) --tail;
  Shown* shown = &front_[Index(row, 0)];
  while (tail < columns_ && Looks(shown[tail], wanted[tail])) ++tail;
  int changed = 0;
  for (int column = tail; column < columns_; ++column)
    if (!Looks(shown[column], wanted[column])) ++changed;
  if (changed < kMinCellsForSequence) return;
  MoveTo(row, tail);
  Pen pen = wanted[tail].pen;
  if (pen_ && pen_->bg == pen.bg && !pen_->reverse && !pen_->underline && !pen_->invisible)
    pen = *pen_;  // the background is already right
  SetPen(pen);
  out_ += "\x1b[K";
  Pen erased;
  erased.bg = end_pen.bg;
  for (int column = tail; column < columns_; ++column) shown[column] = Shown{U' ', erased};
}

void Renderer::ScrollCells(Cells& cells, const ScrollRecord& window, int lines, Shown fill) const {
  auto at = [&](int row, int column) -> Shown& { return cells[Index(row, column)]; };
  if (lines > 0) {
    for (int row = window.top; row <= window.bottom; ++row)
      for (int column = window.left; column <= window.right; ++column)
        at(row, column) = row + lines <= window.bottom ? at(row + lines, column) : fill;
  } else {
    for (int row = window.bottom; row >= window.top; --row)
      for (int column = window.left; column <= window.right; ++column)
        at(row, column) = row + lines >= window.top ? at(row + lines, column) : fill;
  }
}

template <typename Shiftable>
Renderer::Costs Renderer::PaintCost(const Cells& cells, int top, int bottom, Shiftable shiftable,
                                    bool with_shifts) const {
  constexpr int kShiftBytes = kMoveCostBytes + 4;  // a move and the ICH / DCH
  const Shown erased = Erased();
  Costs costs;
  for (int row = top; row <= bottom; ++row) {
    int last = -columns_, row_bytes = 0;
    for (int column = 0; column < columns_; ++column) {
      const std::size_t i = Index(row, column);
      if (Looks(cells[i], target_[i])) continue;
      row_bytes += column - last <= kMoveCostBytes ? column - last : kMoveCostBytes + 1;
      last = column;
    }
    int least = row_bytes;
    if (row_bytes > kShiftBytes && shiftable(row)) {
      least = kShiftBytes;  // no shift costs less than its own sequence
      if (with_shifts) {
        const RowShift shift = BestShift(&cells[Index(row, 0)], &target_[Index(row, 0)], erased);
        if (shift.shift != 0) row_bytes = std::min(row_bytes, kShiftBytes + shift.cells);
      }
    }
    costs.bytes += row_bytes;
    costs.least += least;
  }
  return costs;
}

bool Renderer::ScrollSaves(const Cells& trial, int top, int bottom) const {
  // The scroll sets the region to its window, whose rows may then be shifted.
  const bool shifts = caps_.insert_delete && SameWidth();
  const auto trial_shiftable = [shifts](int) { return shifts; };
  const auto front_shiftable = [this](int row) { return CanShift(row); };
  // Painting cell by cell bounds each side from above, and a row worth a shift costs at least
  // the shift's sequence: the search for the best shifts is made only when those do not decide.
  const Costs scrolled = PaintCost(trial, top, bottom, trial_shiftable, false);
  const Costs kept = PaintCost(front_, top, bottom, front_shiftable, false);
  if (scrolled.bytes + kScrollCostBytes < kept.least) return true;
  if (scrolled.least + kScrollCostBytes >= kept.bytes) return false;
  return PaintCost(trial, top, bottom, trial_shiftable, true).bytes + kScrollCostBytes <
         PaintCost(front_, top, bottom, front_shiftable, true).bytes;
}

bool Renderer::ReplayScrolls(const Screen& screen) {
  const std::vector<ScrollRecord>& records = screen.scrolls();
  bool scrolled = false;
  for (std::size_t i = 0; i < records.size();) {
    const ScrollRecord& window = records[i];
    const int height = window.bottom - window.top + 1;
    int lines = window.lines;
    // Successive scrolls of one window in one direction go as one.
    for (++i; i < records.size(); ++i) {
      const ScrollRecord& next = records[i];
      if (next.top != window.top || next.bottom != window.bottom || next.left != window.left ||
          next.right != window.right || (next.lines > 0) != (lines > 0) ||
          std::abs(lines + next.lines) >= height)
        break;
      lines += next.lines;
    }
    // A partial-width window cannot use a scroll region; a cleared window has nothing to move.
    if (window.left != 0 || window.right != columns_ - 1 || std::abs(lines) >= height) continue;

    // Lines a scroll brings in are erased in the current background on many terminals, beyond
    // column 80 too; there the colours are reset first so the erased lines are known blanks.
    const bool reset = !SameWidth();
    Cells trial = front_;
    ScrollCells(trial, window, lines, reset ? Shown{U' ', Pen{}} : Erased());
    if (!ScrollSaves(trial, window.top, window.bottom)) continue;

    ScrollWindow(window.top, window.bottom, lines, reset,
                 ScrollFill(window.top, window.bottom, lines,
                            &pens_[Mono(screen) ? 1 : 0][window.fill_attr]));
    scrolled = true;
  }
  return scrolled;
}

Renderer::BlankBackground Renderer::MostBlankBackground(int top, int bottom) const {
  std::array<int, 17> counts{};  // by background, -1 (the default) to 15
  std::array<const Pen*, 17> pens{};
  for (int row = top; row <= bottom; ++row)
    for (int column = 0; column < columns_; ++column) {
      const Shown& cell = target_[Index(row, column)];
      if (cell.glyph != U' ' || cell.pen.reverse || cell.pen.underline || cell.pen.invisible)
        continue;
      const auto at = static_cast<std::size_t>(cell.pen.bg + 1);
      ++counts[at];
      pens[at] = &cell.pen;
    }
  const auto most =
      static_cast<std::size_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  return {static_cast<int>(most) - 1, pens[most]};
}

const Pen* Renderer::ScrollFill(int top, int bottom, int lines, const Pen* fill) const {
  // The rows the scroll brings in are painted before the frame ends, often over every cell
  // with a colour other than the scroll's own: their erase should leave the background most of
  // their blanks will show.
  const int count = std::abs(lines);
  const int first = lines > 0 ? bottom - count + 1 : top;
  const BlankBackground most = MostBlankBackground(first, first + count - 1);
  return most.pen != nullptr ? most.pen : fill;
}

void Renderer::ScrollWindow(int top, int bottom, int lines, bool reset, const Pen* fill) {
  ScrollRecord window;
  window.top = top;
  window.bottom = bottom;
  window.right = columns_ - 1;
  if (reset && pen_ != Pen{}) {
    out_ += "\x1b[m";
    pen_ = Pen{};
  } else if (!reset && fill != nullptr) {
    // The rows brought in are erased in the current background: make it the fill's.
    PenForErase(*fill);
  }
  Cells trial = front_;
  ScrollCells(trial, window, lines, reset ? Shown{U' ', Pen{}} : Erased());
  if (!region_set_ || region_top_ != window.top || region_bottom_ != window.bottom) {
    out_ += "\x1b[";
    AppendNumber(out_, window.top + 1);
    out_ += ';';
    AppendNumber(out_, window.bottom + 1);
    out_ += 'r';
    region_set_ = true;
    region_top_ = window.top;
    region_bottom_ = window.bottom;
    tty_row_ = tty_column_ = 0;  // setting the region homes the cursor
  }
  // Index at the bottom margin scrolls up, reverse index at the top margin scrolls down; the
  // indexed scrolls move the region wherever the cursor is.
  const int edge = lines > 0 ? window.bottom : window.top;
  const int count = std::abs(lines);
  const std::string indexed = Csi(count, lines > 0 ? 'S' : 'T');
  const std::string to_edge =
      MoveSequence(edge, tty_row_ == edge && tty_column_ >= 0 ? tty_column_ : 0);
  const std::size_t by_index =
      to_edge.size() + static_cast<std::size_t>(count) * (lines > 0 ? 1 : 2);
  if (caps_.scroll_lines && indexed.size() < by_index) {
    out_ += indexed;
  } else {
    MoveTo(edge, tty_row_ == edge && tty_column_ >= 0 ? tty_column_ : 0);
    for (int n = 0; n < count; ++n) out_ += lines > 0 ? "\n" : "\x1bM";
  }
  front_ = trial;
}

void Renderer::FindShifts() {
  // Rows that moved together with nothing recorded (a page redrawn one line further on): the
  // window is scrolled when the rows it brings back save more than the scroll costs. Rows are
  // matched by a hash of their cells; the cost of the best shift is then counted cell by cell.
  // Cells that look alike hash alike: a blank by its background (and reverse, underline,
  // invisible) only.
  auto hash_row = [this](const Cells& cells, int row) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int column = 0; column < columns_; ++column) {
      const Shown& cell = cells[Index(row, column)];
      const Pen& pen = cell.pen;
      const bool blank = cell.glyph == U' ';
      const std::uint64_t value =
          static_cast<std::uint64_t>(cell.glyph) << 24 |
          static_cast<std::uint64_t>(blank ? 0 : static_cast<std::uint8_t>(pen.fg)) << 16 |
          static_cast<std::uint64_t>(static_cast<std::uint8_t>(pen.bg)) << 8 |
          static_cast<std::uint64_t>((!blank && pen.bold) | (!blank && pen.blink) << 1 |
                                     pen.underline << 2 | pen.reverse << 3 | pen.invisible << 4);
      hash = (hash ^ value) * 1099511628211ull;
    }
    return hash;
  };
  std::vector<std::uint64_t> shown(static_cast<std::size_t>(rows_)),
      wanted(static_cast<std::size_t>(rows_));
  bool hashed = false;
  for (int first = 0; first < rows_;) {
    if (!row_changed_[static_cast<std::size_t>(first)]) {
      ++first;
      continue;
    }
    int last = first;
    while (last + 1 < rows_ && row_changed_[static_cast<std::size_t>(last + 1)]) ++last;
    const int run_first = first;
    first = last + 1;
    if (last - run_first + 1 < kMinShiftRows) continue;
    if (!hashed) {
      for (int row = 0; row < rows_; ++row) {
        shown[static_cast<std::size_t>(row)] = hash_row(front_, row);
        wanted[static_cast<std::size_t>(row)] = hash_row(target_, row);
      }
      hashed = true;
    }
    // The run without its first or last row (a status line beside the window), or the run
    // itself: the one whose rows match best under some shift is costed.
    int best_top = 0, best_bottom = 0, best_lines = 0, best_matched = kMinShiftRows / 2 - 1;
    for (const auto& [top, bottom] : {std::pair{run_first + 1, last},
                                      std::pair{run_first, last - 1}, std::pair{run_first, last}}) {
      const int height = bottom - top + 1;
      if (height < kMinShiftRows) continue;
      for (int n = 1; n < height; ++n) {
        for (const int shift : {n, -n}) {
          int count = 0;
          for (int row = top; row <= bottom; ++row) {
            const int from = row + shift;
            if (from >= top && from <= bottom &&
                shown[static_cast<std::size_t>(from)] == wanted[static_cast<std::size_t>(row)] &&
                shown[static_cast<std::size_t>(row)] != wanted[static_cast<std::size_t>(row)])
              ++count;
          }
          if (count > best_matched) {
            best_matched = count;
            best_lines = shift;
            best_top = top;
            best_bottom = bottom;
          }
        }
      }
    }
    if (best_lines == 0) continue;
    ScrollRecord window;
    window.top = best_top;
    window.bottom = best_bottom;
    window.right = columns_ - 1;
    Cells trial = front_;
    ScrollCells(trial, window, best_lines, !SameWidth() ? Shown{U' ', Pen{}} : Erased());
    if (ScrollSaves(trial, best_top, best_bottom))
      ScrollWindow(best_top, best_bottom, best_lines, !SameWidth(), nullptr);
  }
}

bool Renderer::Passes::Takes(Pass pass, const Pen& pen) const {
  const bool is_first = has_first && pen == first;
  switch (pass) {
    case Pass::kFirst:
      return is_first;
    case Pass::kMiddle:
      return !is_first && pen != last;
    case Pass::kLast:
      return !is_first && pen == last;
  }
  return false;
}

void Renderer::PaintRow(int row, const Passes& passes, Pass pass) {
  // The first pass finds the row's changed cells; the later ones visit only those.
  Changed& changed = changed_[static_cast<std::size_t>(row)];
  if (pass == Pass::kFirst) {
    changed.count = 0;
    for (int column = 0; column < columns_; ++column)
      if (!Looks(front_[Index(row, column)], target_[Index(row, column)]))
        changed.columns[changed.count++] = static_cast<std::uint8_t>(column);
  }
  for (int k = 0; k < changed.count; ++k) {
    const int column = changed.columns[static_cast<std::size_t>(k)];
    const std::size_t i = Index(row, column);
    if (Looks(front_[i], target_[i]) || !passes.Takes(pass, target_[i].pen)) continue;
    // A short run of unchanged cells in the current pen is cheaper to print again than to
    // move over.
    if (tty_row_ == row && tty_column_ >= 0 && tty_column_ < column && pen_) {
      std::size_t bytes = 0;
      bool same_pen = true;
      for (int c = tty_column_; c < column && same_pen; ++c) {
        same_pen = target_[Index(row, c)].pen == *pen_;
        bytes += Utf8Length(target_[Index(row, c)].glyph);
      }
      if (same_pen && bytes <= MoveSequence(row, column).size()) {
        for (int c = tty_column_; c < column; ++c) PutGlyph(row, c);
      }
    }
    MoveTo(row, column);
    SetPen(target_[i].pen);
    PutGlyph(row, column);
  }
}

std::string Renderer::MoveSequence(int row, int column) const {
  return MoveSequence(tty_row_, tty_column_, row, column);
}

std::string Renderer::MoveSequence(int from_row, int from_column, int row, int column) const {
  if (from_row == row && from_column == column) return {};
  std::string best = CursorPosition(row, column);
  if (from_row < 0) return best;
  // A vertical move, then a horizontal one. Line feeds keep the column (no output translation)
  // and stay clear of a scroll region's bottom margin, where they would scroll.
  std::string vertical;
  const int down = row - from_row;
  if (down > 0) {
    vertical = Csi(down, 'B');
    const bool crosses_margin = region_set_ && from_row <= region_bottom_ && row > region_bottom_;
    const bool at_margin = region_set_ && from_row == region_bottom_;
    if (down < static_cast<int>(vertical.size()) && !crosses_margin && !at_margin &&
        row < terminal_rows_)
      vertical.assign(static_cast<std::size_t>(down), '\n');
  } else if (down < 0) {
    vertical = Csi(-down, 'A');
  }
  std::string horizontal = "\r";
  if (column > 0) horizontal += Csi(column, 'C');
  if (from_column >= 0) {
    const int right = column - from_column;
    std::string relative;
    if (right > 0) {
      relative = Csi(right, 'C');
    } else if (right < 0) {
      relative = Csi(-right, 'D');
      if (-right < static_cast<int>(relative.size()))
        relative.assign(static_cast<std::size_t>(-right), '\b');
    }
    if (relative.size() < horizontal.size()) horizontal = std::move(relative);
  }
  if (vertical.size() + horizontal.size() < best.size()) best = vertical + horizontal;
  return best;
}

void Renderer::MoveTo(int row, int column) {
  if (saving_ && (tty_row_ != row || tty_column_ != column)) ConsiderSave();
  out_ += MoveSequence(row, column);
  tty_row_ = row;
  tty_column_ = column;
}

int Renderer::EndCost(int row, int column, const Pen& pen) const {
  int cost =
      end_visible_ ? static_cast<int>(MoveSequence(row, column, end_row_, end_column_).size()) : 0;
  // The next frame most likely paints in the pens this one did, the one under the cursor first
  // (typing); a pen this frame did not paint in costs an SGR, another painted one about half.
  const auto painted = painted_pens_.begin() + painted_pen_count_;
  const auto was_painted = [&](const Pen& p) {
    return std::find(painted_pens_.begin(), painted, p) != painted;
  };
  if (painted_pen_count_ == 0) return cost;
  if (!was_painted(pen)) return cost + kSgrCostBytes;
  if (pen != end_pen_ && was_painted(end_pen_)) return cost + kSgrCostBytes / 2;
  return cost;
}

void Renderer::ConsiderSave() {
  // The pending wrap after the last column is not restored alike everywhere.
  if (!pen_ || tty_row_ < 0 || tty_column_ < 0 || save_points_.size() >= kMaxSavePoints) return;
  save_points_.push_back({out_.size(), tty_row_, tty_column_, *pen_});
}

void Renderer::NotePen(const Pen& pen) {
  const auto end = painted_pens_.begin() + painted_pen_count_;
  if (saving_ && painted_pen_count_ < static_cast<int>(painted_pens_.size()) &&
      std::find(painted_pens_.begin(), end, pen) == end)
    painted_pens_[static_cast<std::size_t>(painted_pen_count_++)] = pen;
}

void Renderer::SetPen(const Pen& pen) {
  NotePen(pen);
  if (pen_ == pen) return;
  out_ += "\x1b[";
  out_ += SgrParameters(pen_, pen, caps_.colours);
  out_ += 'm';
  pen_ = pen;
}

void Renderer::PutGlyph(int row, int column) {
  const std::size_t i = Index(row, column);
  AppendUtf8(out_, target_[i].glyph);
  front_[i] = target_[i];
  NotePen(target_[i].pen);
  tty_row_ = row;
  // After the last column the cursor waits to wrap (or, on a wider terminal, moved on).
  tty_column_ = column + 1 < columns_ ? column + 1 : -1;
}

}  // namespace corvane
