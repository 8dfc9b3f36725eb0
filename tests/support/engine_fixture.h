// An editor in the middle of a run, for the engine's tests: InitEditor with the host's values,
// a given text, and the run state RunEditor sets up before its edit loop (the appended CR and
// its LF sentinel, the editor window, a full redraw, the cursor at its offset).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "editor/control.h"
#include "editor/engine.h"
#include "editor/host.h"
#include "support/machine_fixture.h"

namespace corvane::testing {

// The host's start-up colours: mono and black-and-white 0F 07 70 70, colour 1F 0E 71 04.
ColourSettings HostColours();
constexpr std::uint8_t kTextAttr = 0x1F, kStatusAttr = 0x0E, kBlockAttr = 0x71, kMessageAttr = 0x04;

// The editor window in 1-based screen columns and rows, as InitEditor takes it.
struct WindowSpec {
  int left = 1, top = 1, right = 80, bottom = 25;
};

struct StartOptions {
  std::uint16_t cursor_offset = 0;
  std::uint16_t mode_flags = 9;  // insert and tab mode, as the host passes
  WindowSpec window{};
  std::string file_name = "C:\\WORK\\PROG.BAS";
  // Draw the window and the status line as the first loop turn does, then forget the damage.
  bool settle = true;
};

class EngineTest : public MachineTest {
 protected:
  ~EngineTest() override;

  // Sets up the editor with the text and enters the run (after Stop when one is running).
  void Start(std::string_view text, const StartOptions& options = {});
  // Leaves the engine and releases the editor, for a test that starts again.
  void Stop();
  Engine& e() { return entry_->engine(); }

  // The drawing the edit loop does between commands: the line loaded, every pending row drawn,
  // the status line brought up to date.
  void Settle();
  // Leaves the current line and puts the cursor on the n-th line (0-based, counted after the
  // store), as the line commands do: store, move, scroll, load.
  void MoveToLine(int n);
  // Types each byte with TypeChar.
  void TypeText(std::string_view text);
  // Loads the current line again, after a test placed the block marks.
  void ReloadLine();
  // Modified as the engine holds it during the run.
  bool Modified() { return (e().control.StateFlags & kModified) != 0; }

  // The text bytes, the appended CR included (not the sentinel).
  std::string Text() const;
  // LineBuffer up to its last non-blank byte, fillers shown as '~'.
  std::string Line() const;
  // size bytes of text in lines of 78 characters.
  static std::string Lines(std::size_t size);
  // The start of the n-th line (0-based) of the text.
  TextPos LineStart(int n) const;
  // Screen rows and cells, 0-based screen coordinates.
  std::string Row(int row) const { return RowText(machine.screen, row); }
  // A screen row's text without trailing blanks.
  std::string Trimmed(int row) const;
  Cell At(int row, int column) const { return machine.screen.cell(row, column); }

  EditorControl control{};

 private:
  std::optional<EngineEntry> entry_;
};

}  // namespace corvane::testing
