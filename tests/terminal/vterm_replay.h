// A terminal emulator for tests: bytes written to a terminal are fed to libvterm, and the
// cells, colours, cursor and bells it ends up with are read back.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

namespace corvane::testing {

class VtermReplay {
 public:
  VtermReplay(int rows, int columns);
  ~VtermReplay();
  VtermReplay(const VtermReplay&) = delete;
  VtermReplay& operator=(const VtermReplay&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int rows, int columns);
  // Keeps the normal screen apart while the alternate one is in use (1049h / 1049l).
  void EnableAltScreen() { vterm_screen_enable_altscreen(screen_, 1); }

  VTermScreenCell Cell(int row, int column) const;
  // The cell's character; an erased cell reads as a blank.
  char32_t Glyph(int row, int column) const;
  // The row's characters as UTF-8, trailing blanks removed.
  std::string RowText(int row) const;
  int cursor_row() const;
  int cursor_column() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  int bells() const { return bells_; }

 private:
  static int OnProperty(VTermProp property, VTermValue* value, void* user);
  static int OnBell(void* user);

  VTerm* vterm_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells_ = 0;
};

}  // namespace corvane::testing
