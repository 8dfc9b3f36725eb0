// The terminal a host child program writes to: a terminal emulator of the screen's size whose
// changed cells are copied onto the PC screen when asked (once a frame, colours to the nearest PC
// attribute), and which turns BIOS key words back into the bytes a terminal sends for them, in the
// modes the child asked for (application cursor keys and the like).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct VTerm;
struct VTermScreen;
struct VTermState;

#include "platform/screen.h"

namespace corvane {

// The TERM a child is given: what the emulator understands.
constexpr const char* kChildTerm = "xterm-256color";

class ChildTerminal {
 public:
  // Starts with the screen's cells and cursor, and with default_attr as the colour of text
  // written without colours (and of SGR 0).
  ChildTerminal(Screen& screen, std::uint8_t default_attr);
  ~ChildTerminal();
  ChildTerminal(const ChildTerminal&) = delete;
  ChildTerminal& operator=(const ChildTerminal&) = delete;

  // Interprets output of the child; the screen shows it after the next Flush.
  void Output(const char* bytes, std::size_t length);
  // Brings the screen up to date with the output so far: the rows scrolled, the cells changed
  // since the last flush copied, the cursor placed.
  void Flush();
  // Brings the emulator in line with the screen after something else wrote on it (a service the
  // child raised; flushed before it did): the cells that differ are painted in, the child's pen
  // kept, and the cursor goes where the screen has it.
  void Resync();
  // Takes the screen's new size, if it has one: the emulator is resized (its text reflowed as
  // a terminal's is) and copied onto the screen. True when the size changed.
  bool FollowScreenSize();
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // Adds the bytes for a key word to the child's input.
  void Key(std::uint16_t key);
  // The input bytes not yet taken.
  std::string TakeInput();
  // Puts the cursor shape the screen had at the start back (the child may have hidden it).
  void RestoreCursorShape();

 private:
  struct Callbacks;
  void Seed();
  // Feeds the emulator; a long run of plain lines goes in without the lines it would scroll off
  // before they could be seen.
  void Feed(const char* bytes, std::size_t length);
  // Copies the emulator's cells of rows [start_row, end_row), columns [start_column, end_column).
  void CopyCells(int start_row, int end_row, int start_column, int end_column);
  // The emulator's cell as the PC cell it shows as.
  Cell CellAt(int row, int column) const;

  Screen& screen_;
  std::uint8_t default_attr_;
  std::uint8_t cursor_start_, cursor_end_;
  bool cursor_visible_ = true;
  int columns_, rows_;
  VTerm* vterm_ = nullptr;
  VTermScreen* vscreen_ = nullptr;
  VTermState* state_ = nullptr;
  std::string input_;
  bool unflushed_ = false;
  // The child has sent no escape and no charset shift yet: the emulator scrolls the whole
  // screen, and plain text can be shortened (Feed).
  bool plain_ = true;
};

// The PC attribute nearest to a colour pair of the emulator; exposed for tests.
// 0-15: ANSI colour index; 16-255: the 256-colour cube and grey ramp; rgb: 24-bit colour.
std::uint8_t NearestPcColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                             bool background);

}  // namespace corvane
