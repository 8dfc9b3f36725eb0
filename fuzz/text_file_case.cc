// Any bytes as a text file: loaded, left through an editing turn without a key typed, saved
// with a backup and loaded again. Each step is checked against the file rules: a Ctrl-Z within
// the last 512 bytes ends the text on loading; a turn without typing changes only the line the
// cursor stood on, and that only as storing a line does (trailing blanks and NULs dropped, a CR
// before a lone LF, a line too long broken in two); a save writes the text and one Ctrl-Z and
// keeps the old file as the backup; the saved file loads as the text it was saved from.
#include <string>
#include <string_view>

#include "editor/control.h"
#include "editor/host.h"
#include "editor/run.h"
#include "fuzz/cases.h"
#include "fuzz/sandbox.h"
#include "shell/shell.h"

namespace corvane::fuzz {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kCtrlZSearch = 512;
constexpr std::uint16_t kCtrlK = 0x250B, kCtrlD = 0x2004, kEscape = 0x011B;

// The text a file's bytes load as.
std::string LoadedText(std::string_view bytes) {
  const std::size_t from = bytes.size() > kCtrlZSearch ? bytes.size() - kCtrlZSearch : 0;
  const std::size_t end = bytes.find(kCtrlZ, from);
  return std::string(bytes.substr(0, end));
}

// The bytes of a line that storing it keeps whatever happens.
std::string Kept(std::string_view line) {
  std::string kept;
  for (const char byte : line)
    if (byte != ' ' && byte != '\0' && byte != '\r' && byte != '\n') kept.push_back(byte);
  return kept;
}

// after is before with only its first line changed, and that only in blanks and line ends.
bool SameBeyondFirstLine(std::string_view before, std::string_view after) {
  const std::size_t lf = before.find('\n');
  const std::string_view rest = lf == std::string_view::npos ? "" : before.substr(lf + 1);
  if (after.size() < rest.size() || after.substr(after.size() - rest.size()) != rest) return false;
  return Kept(before.substr(0, before.size() - rest.size())) ==
         Kept(after.substr(0, after.size() - rest.size()));
}

std::string Text(const EditorControl& control) {
  return std::string(reinterpret_cast<const char*>(control.Text), control.TextLength);
}

std::string Run(SandboxMachine& sandbox, EditorControl& control, std::string_view bytes) {
  const std::string file = SandboxPath() + "/prog.bas";
  const std::string backup = SandboxPath() + "/prog.bak";
  if (!WriteHostFile(file, bytes)) return "cannot write the input file";
  if (InitEditor(control, sandbox.machine, 64000, 1, 1, 80, 25, false,
                 mode::kInsertMode | mode::kTabMode, ".BAS", kExitKeyTable, nullptr,
                 ColourSettings{}) != 0)
    return "InitEditor failed";

  const std::uint16_t loaded = LoadTextFile(control, "PROG");
  if (bytes.size() > control.TextCapacity) {
    if (loaded != 2) return "a file beyond the capacity gave " + std::to_string(loaded);
    return {};
  }
  if (loaded != 0) return "LoadTextFile gave " + std::to_string(loaded);
  const std::string text = LoadedText(bytes);
  if (Text(control) != text) return "the loaded text differs from the file's text";
  if (control.Text[control.TextLength] != 0) return "no NUL end byte after loading";

  // The user leaves at once with ^K^D, answering "Line too long" with Esc on the way.
  int typed = 0;
  sandbox.frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms >= 0 || sandbox.frontend.pending() > 0 || typed == 2) return;
    if (corvane::testing::RowText(screen, 0).find("Line too long") != std::string::npos) {
      sandbox.frontend.Keys({kEscape});
    } else {
      sandbox.frontend.Keys({typed == 0 ? kCtrlK : kCtrlD});
      ++typed;
    }
  };
  ResetEditorView(control);
  const EditorExitCode code = RunEditor(control, "");
  sandbox.frontend.on_wait = nullptr;
  if (code != -1) return "the turn did not end with ExitEditor";
  const std::string after_turn = Text(control);
  if (!SameBeyondFirstLine(text, after_turn)) return "a turn without typing changed the text";
  if (control.Text[control.TextLength] != kCtrlZ) return "no Ctrl-Z end byte after the turn";

  if (const std::uint16_t saved = SaveTextFile(control, true); saved != 0)
    return "SaveTextFile gave " + std::to_string(saved);
  bool found = false;
  if (ReadHostFile(file, found) != after_turn + kCtrlZ)
    return "the saved file is not the text and a Ctrl-Z";
  if (ReadHostFile(backup, found) != bytes || !found) return "the backup is not the old file";

  if (LoadTextFile(control, "PROG") != 0) return "loading the saved file failed";
  // A Ctrl-Z typed or kept near the end of a text ends it when the file is loaded again: the
  // file rule cannot tell it from the end byte. Everything before it must come back.
  if (Text(control) != LoadedText(after_turn + kCtrlZ)) return "the saved text loads differently";
  return {};
}

}  // namespace

std::string TextFileCase(const std::uint8_t* data, std::size_t size) {
  SandboxMachine sandbox;
  EditorControl control{};
  std::string error =
      Run(sandbox, control, std::string_view(reinterpret_cast<const char*>(data), size));
  sandbox.frontend.on_wait = nullptr;
  if (control.Buffer) ReleaseEditor(control);
  return error;
}

}  // namespace corvane::fuzz
