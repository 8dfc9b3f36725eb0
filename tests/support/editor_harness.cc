/*
 * Drives an editor session from a text and a key script, then reports the text and cursor it ended
 * with. The script is turned into 16-bit key words, and the text goes through a real file so that
 * the editor's own loading code runs. All input, including the closing keys, is queued before the
 * editor starts, since nothing can be added between the steps of a run. The editor stays allocated
 * afterwards for a test to inspect, until the next session or the destructor releases it.
 */
#include "support/editor_harness.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "editor/engine.h"
#include "editor/host.h"
#include "editor/run.h"
#include "platform/scan_codes.h"
#include "support/exit_keys.h"

namespace corvane::testing {

namespace {

// Names are case-sensitive: "Del" is the extended key, "DEL" is character 0x7F. The transparent
// std::less<> lets a string_view be looked up without building a string.
const std::map<std::string, std::uint16_t, std::less<>>& NamedKeys() {
  static const std::map<std::string, std::uint16_t, std::less<>> names = {
      {"Left", KeyWord(scan::kLeft)},
      {"Right", KeyWord(scan::kRight)},
      {"Up", KeyWord(scan::kUp)},
      {"Down", KeyWord(scan::kDown)},
      {"Home", KeyWord(scan::kHome)},
      {"End", KeyWord(scan::kEnd)},
      {"PgUp", KeyWord(scan::kPgUp)},
      {"PgDn", KeyWord(scan::kPgDn)},
      {"Ins", KeyWord(scan::kIns)},
      {"Del", KeyWord(scan::kDel)},
      {"BS", KeyWord(scan::kBackspace, 0x08)},
      {"Enter", KeyWord(scan::kEnter, 0x0D)},
      {"Esc", KeyWord(scan::kEscape, 0x1B)},
      {"Tab", KeyWord(scan::kTab, 0x09)},
      {"C-Left", KeyWord(scan::kCtrlLeft)},
      {"C-Right", KeyWord(scan::kCtrlRight)},
      {"C-Home", KeyWord(scan::kCtrlHome)},
      {"C-End", KeyWord(scan::kCtrlEnd)},
      {"C-PgUp", KeyWord(scan::kCtrlPgUp)},
      {"C-PgDn", KeyWord(scan::kCtrlPgDn)},
      {"DEL", KeyWord(scan::kBackspace, 0x7F)},
      {"Break", 0x0000},
      {"S-F6", KeyWord(scan::ShiftF(6))},
  };
  return names;
}

}  // namespace

std::vector<std::uint16_t> ParseKeys(std::string_view script) {
  std::vector<std::uint16_t> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char ch = script[i];
    // Keeping the low five bits makes ^K and ^k both 0x0B. A caret at the very end of the script
    // stands for itself.
    if (ch == '^' && i + 1 < script.size()) {
      const char letter = script[++i];
      keys.push_back(static_cast<std::uint16_t>((letter & 0x1F)));
    } else if (ch == '<') {
      const std::size_t end = script.find('>', i);
      if (end == std::string_view::npos) throw std::invalid_argument("unclosed <key>");
      const std::string_view name = script.substr(i + 1, end - i - 1);
      i = end;
      // Taken before the table lookup, so a table name beginning with F would never be found.
      // std::stoi throws on a name with no number after the F.
      if (name.size() >= 2 && name[0] == 'F') {
        keys.push_back(KeyWord(scan::F(std::stoi(std::string(name.substr(1))))));
        continue;
      }
      auto found = NamedKeys().find(name);
      if (found == NamedKeys().end())
        throw std::invalid_argument("unknown key " + std::string(name));
      keys.push_back(found->second);
    } else {
      // Without the unsigned cast, a byte such as 0xE1 could sign-extend to 0xFFE1.
      keys.push_back(static_cast<unsigned char>(ch));
    }
  }
  return keys;
}

EditorTest::~EditorTest() {
  if (control.Buffer) ReleaseEditor(control);
}

EditResult EditorTest::Edit(std::string_view text, std::string_view keys, std::uint16_t mode_flags,
                            LineEnds line_ends) {
  std::string plain(text);
  // The first bar marks the cursor and is removed: "ab|cd" loads "abcd" with the cursor at offset
  // 2. Later bars stay in the text.
  std::size_t cursor = plain.find('|');
  if (cursor == std::string::npos)
    cursor = 0;
  else
    plain.erase(cursor, 1);
  const bool dos_mark = line_ends == LineEnds::kDos && plain.find('\r') == std::string::npos;
  dir.Write("edit.bas", dos_mark ? plain + '\x1A' : plain);
  if (control.Buffer) ReleaseEditor(control);
  const ColourSettings colours{
      {0x0F, 0x07, 0x70, 0x70}, {0x0F, 0x07, 0x70, 0x70}, {0x1F, 0x0E, 0x71, 0x04}};
  if (InitEditor(control, machine, buffer_size, 1, 1, 80, 25, true, mode_flags, ".BAS",
                 kExitKeyTable, nullptr, colours) != 0 ||
      LoadTextFile(control, "edit") != 0)
    throw std::runtime_error("cannot set up the editor");
  control.CursorOffset = static_cast<std::uint16_t>(cursor);
  ResetEditorView(control);
  constexpr std::string_view kPasteBegin = "<Paste>", kPasteEnd = "</Paste>";
  // Pasted text bypasses ParseKeys, so carets and angle brackets in it stay literal.
  // "a<Paste>^K</Paste>b" queues key a, a paste of two characters, then key b.
  for (std::string_view rest = keys; !rest.empty();) {
    const std::size_t begin = std::min(rest.find(kPasteBegin), rest.size());
    for (std::uint16_t key : ParseKeys(rest.substr(0, begin))) frontend.Keys({key});
    if (begin == rest.size()) break;
    rest.remove_prefix(begin + kPasteBegin.size());
    const std::size_t end = rest.find(kPasteEnd);
    if (end == std::string_view::npos) throw std::invalid_argument("unclosed <Paste>");
    frontend.Paste(rest.substr(0, end));
    rest.remove_prefix(end + kPasteEnd.size());
  }
  // ^K^D ends the session, so the script must leave the editor where it takes these as a command.
  frontend.Keys({0x0B, 0x04});
  if (RunEditor(control, "") != -1) throw std::runtime_error("the run ended by another key");
  const Engine& e = EngineOf(control);
  EditResult result;
  result.text.assign(reinterpret_cast<const char*>(control.Text), control.TextLength);
  result.line = 1;
  for (TextPos p = 0; p < e.pos.CurrentLine; ++p)
    if (control.Text[p] == '\n') ++result.line;
  result.column = e.line.CursorIndex + 1;
  result.modified = (control.StateFlags & kModified) != 0;
  return result;
}

std::string EditorTest::Row(int row) const { return RowText(machine.screen, row); }

}  // namespace corvane::testing
