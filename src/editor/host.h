// The host interface of the editor engine: setting up an editor, loading and saving its text,
// the full file name, and writing to the screen in the editor's palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/control.h"
#include "editor/text_file.h"
#include "platform/console.h"

namespace corvane {

class Machine;

// The host's colour settings from which InitEditor copies the three palettes.
struct ColourSettings {
  Palette MonoPalette{};
  Palette GreyPalette{};
  Palette ColourPalette{};
};

// 0 ready, 1 not enough memory. left/top/right/bottom are 1-based screen columns and rows.
std::uint16_t InitEditor(EditorControl& control, Machine& machine, std::uint16_t buffer_size,
                         int left, int top, int right, int bottom, bool snow_check,
                         std::uint16_t mode_flags, std::string_view default_extension,
                         const std::uint8_t* exit_keys, IdleHookFn idle_hook,
                         const ColourSettings& colours);
// 0 loaded, 1 not found (empty text), 2 too large. The file's kind is noted (TextFileKindOf);
// a file that may be read but not written loads read-only. one_word: the name is one host word (a
// command-line argument), whose blanks and separators belong to the name instead of ending it.
std::uint16_t LoadTextFile(EditorControl& control, std::string_view name, bool one_word = false);
void ResetEditorView(EditorControl& control);
bool TextModified(const EditorControl& control);
std::string EditorFileName(const EditorControl& control);
// 0 saved, 1 cannot create, 2 write error, 3 close error, 4 refused: the file is read-only
// (nothing is touched, and the next run says so on the status row). The file is written in its
// kind: a DOS text with its end byte, a Linux text without; a UTF-8 text in UTF-8. The file
// keeps its owner, group, permission bits and extended attributes; a file with more than one
// name, or whose owner a new file could not be given, is written in place (its backup then a
// copy).
std::uint16_t SaveTextFile(EditorControl& control, bool make_backup);
// The offset of the Ctrl-Z at which loading the saved text again would end it (the first in the
// saved file's last 512 bytes, the end byte of a DOS text among them), or nullopt.
std::optional<std::uint16_t> CtrlZEndingTheText(const EditorControl& control);

// How the files loaded from now on are read: detected, or all as PC or as UTF-8 characters.
void SetCharsetChoice(EditorControl& control, CharsetChoice choice);
// The kind of the text loaded last (a new file's: DOS lines).
struct TextFileKind {
  LineEnds line_ends = LineEnds::kDos;
  Charset charset = Charset::kPc;
  bool read_only = false;
};
TextFileKind TextFileKindOf(const EditorControl& control);
void ReleaseEditor(EditorControl& control);
// Writes text at the 1-based column and row of the whole screen in the palette of the editor
// last entered; FFh n switches to palette entry n (1 to 4); a NUL ends the text.
void WriteAt(ConsoleColumn column, ConsoleRow row, std::string_view text);

// The full name of a file as the editor keeps it: drive, directory, name cut at the first
// blank, control character or separator, the default extension when the name has none, upper
// case. When the current directory of the drive cannot be had, a relative name is taken from
// the drive's root.
// With one_word only a control character ends the name.
std::string FullFileName(Machine& machine, std::string_view name,
                         std::string_view default_extension, bool one_word = false);
// FullFileName without the upper-casing, as the block files use it; cut_by_separator tells
// whether the copy of the name stopped at a blank or a separator.
std::string FormFullName(Machine& machine, std::string_view name,
                         std::string_view default_extension, bool& cut_by_separator,
                         bool one_word = false);
// The backup name of a full name: the extension replaced by BAK, or .BAK appended.
std::string BackupName(std::string_view full_name);

}  // namespace corvane
