// Editing sessions for tests: a text with the cursor marked by '|', a key script, and back the
// text, the cursor's line and column and the screen. Keys are written as typed characters,
// ^X for a control key and <Name> for the other keys (<Left>, <C-Right>, <PgDn>, <F1>, ...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "editor/control.h"
#include "editor/text_file.h"
#include "support/machine_fixture.h"

namespace corvane::testing {

struct EditResult {
  std::string text;  // the text as a save would write it, without the end byte
  int line = 0;      // 1-based
  int column = 0;    // 1-based cursor column (CursorIndex + 1)
  bool modified = false;
};

// The BIOS key words of a key script.
std::vector<std::uint16_t> ParseKeys(std::string_view script);

class EditorTest : public MachineTest {
 protected:
  ~EditorTest() override;
  // Runs the editor on text (cursor at '|', else at the start) with the keys, then leaves it
  // with ^K^D. The bytes between <Paste> and </Paste> arrive as a bracketed paste. The text is
  // loaded from a DOS file (a text without CR from one with a 1Ah end byte), or from a Linux
  // file as it stands.
  EditResult Edit(std::string_view text, std::string_view keys, std::uint16_t mode_flags = 9,
                  LineEnds line_ends = LineEnds::kDos);
  std::string Row(int row) const;  // 0-based screen row
  EditorControl control{};
  std::uint16_t buffer_size = 64000;  // of the editor the next Edit sets up
};

}  // namespace corvane::testing
