// libvterm behind a small interface for the renderer and terminal tests.
#include "vterm_replay.h"

namespace corvane::testing {

VtermReplay::VtermReplay(int rows, int columns) : vterm_(vterm_new(rows, columns)) {
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  callbacks_.settermprop = &VtermReplay::OnProperty;
  callbacks_.bell = &VtermReplay::OnBell;
  // libvterm keeps both pointers rather than copying the table, so callbacks_ is a member and the
  // object must stay at one address; the deleted copy operations hold it there.
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  // The hard reset comes after the callbacks are set, so the cursor properties it reports reach
  // OnProperty.
  vterm_screen_reset(screen_, 1);
}

VtermReplay::~VtermReplay() { vterm_free(vterm_); }

void VtermReplay::Feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen_);
}

void VtermReplay::Resize(int rows, int columns) { vterm_set_size(vterm_, rows, columns); }

VTermScreenCell VtermReplay::Cell(int row, int column) const {
  // A position outside the grid leaves the cell zeroed, which Glyph turns into a blank.
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  return cell;
}

char32_t VtermReplay::Glyph(int row, int column) const {
  const char32_t glyph = Cell(row, column).chars[0];
  return glyph == 0 ? U' ' : glyph;
}

std::string VtermReplay::RowText(int row) const {
  int rows = 0, columns = 0;
  vterm_get_size(vterm_, &rows, &columns);
  // Four bytes hold the longest UTF-8 form of one code point, so 80 columns get 320 bytes.
  std::string text(static_cast<std::size_t>(columns) * 4, '\0');
  const std::size_t length =
      vterm_screen_get_text(screen_, text.data(), text.size(), VTermRect{row, row + 1, 0, columns});
  // Cutting to the length written must come first: leftover NUL bytes would stop the trimming loop
  // at once.
  text.resize(length);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int VtermReplay::cursor_row() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row;
}

int VtermReplay::cursor_column() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col;
}

int VtermReplay::OnProperty(VTermProp property, VTermValue* value, void* user) {
  auto* self = static_cast<VtermReplay*>(user);
  // value is a union, so the property decides which member may be read; other properties are
  // accepted and dropped.
  if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean != 0;
  if (property == VTERM_PROP_CURSORSHAPE) self->cursor_shape_ = value->number;
  return 1;
}

int VtermReplay::OnBell(void* user) {
  ++static_cast<VtermReplay*>(user)->bells_;
  return 1;
}

}  // namespace corvane::testing
