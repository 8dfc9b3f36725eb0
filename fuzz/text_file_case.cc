// Any bytes as a text file: loaded, left through an editing turn without a key typed, saved
// with a backup and loaded again. Each step is checked against the file rules, worked out here
// on their own: a Ctrl-Z within the last 512 bytes ends the text on loading; a file without CR
// and 1Ah (and not empty) is a Linux file, any other a DOS file; valid UTF-8 whose characters
// beyond ASCII all have a PC form (or a Linux file in plain ASCII) is loaded as PC characters
// and saved back as UTF-8. A turn without typing changes only the line the cursor stood on:
// in a DOS text only as storing a line does (trailing blanks and NULs dropped, a CR before a
// lone LF, a line too long broken in two), in a Linux text not at all unless the line was too
// long. A save writes the text in its file's form (a DOS text and one Ctrl-Z) and keeps the old
// file as the backup, so that an unchanged Linux file comes back identical; the saved file
// loads as what was saved.
#include <optional>
#include <string>
#include <string_view>

#include "editor/control.h"
#include "editor/host.h"
#include "editor/run.h"
#include "fuzz/cases.h"
#include "fuzz/sandbox.h"
#include "platform/cp437.h"
#include "shell/shell.h"

namespace corvane::fuzz {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kCtrlZSearch = 512;
constexpr std::size_t kLongestLine = 248;
constexpr std::uint16_t kCtrlK = 0x250B, kCtrlD = 0x2004, kEscape = 0x011B;

// The text a file's bytes keep after the Ctrl-Z rule.
std::string KeptBytes(std::string_view bytes) {
  const std::size_t from = bytes.size() > kCtrlZSearch ? bytes.size() - kCtrlZSearch : 0;
  const std::size_t end = bytes.find(kCtrlZ, from);
  return std::string(bytes.substr(0, end));
}

// The PC characters of UTF-8 text whose every character has a PC form (from 80h on), or
// nullopt.
std::optional<std::string> PcCharacters(std::string_view utf8) {
  std::string pc;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      pc.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > utf8.size()) return std::nullopt;
    char32_t value = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3F);
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp437(value);
    // A PC form of 80h or more whose glyph is this very code point, and no overlong form.
    if (!byte || *byte < 0x80 || Cp437ToUnicode(*byte) != value ||
        length != (value < 0x800     ? 2
                   : value < 0x10000 ? 3
                                     : 4))
      return std::nullopt;
    pc.push_back(static_cast<char>(*byte));
    i += length;
  }
  return pc;
}

std::string Utf8Of(std::string_view pc) {
  std::string out;
  for (const char ch : pc) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte < 0x80) {
      out.push_back(ch);
      continue;
    }
    const char32_t c = Cp437ToUnicode(byte);
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// What a file loads as.
struct Expected {
  std::string text;
  bool linux_lines = false;
  bool utf8 = false;
};
Expected ExpectedLoad(std::string_view bytes) {
  Expected expected;
  const std::string kept = KeptBytes(bytes);
  expected.linux_lines = !bytes.empty() && bytes.find_first_of("\r\x1A") == std::string::npos;
  const std::optional<std::string> pc = PcCharacters(kept);
  const bool beyond_ascii = pc && pc->size() != kept.size();
  expected.utf8 = pc && (beyond_ascii || expected.linux_lines);
  expected.text = expected.utf8 ? *pc : kept;
  return expected;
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

// Whether the first line needs more columns than a line may have (TABs reach the next stop).
bool FirstLineTooLong(std::string_view text) {
  std::size_t columns = 0;
  for (const char ch : text) {
    if (ch == '\r' || ch == '\n') break;
    columns = ch == '\t' ? (columns / 8 + 1) * 8 : columns + 1;
    if (columns > kLongestLine) return true;
  }
  return false;
}

std::string Text(const EditorControl& control) {
  return std::string(reinterpret_cast<const char*>(control.Text), control.TextLength);
}

std::string CheckKind(const EditorControl& control, const Expected& expected) {
  const TextFileKind kind = TextFileKindOf(control);
  if ((kind.line_ends == LineEnds::kLinux) != expected.linux_lines)
    return expected.linux_lines ? "a Linux file loaded as a DOS file"
                                : "a DOS file loaded as a Linux file";
  if ((kind.charset == Charset::kUtf8) != expected.utf8)
    return expected.utf8 ? "a UTF-8 file loaded byte for byte" : "a file loaded as UTF-8";
  return {};
}

std::string Run(SandboxMachine& sandbox, EditorControl& control, std::string_view bytes) {
  const std::string file = SandboxPath() + "/prog.bas";
  const std::string backup = SandboxPath() + "/prog.bak";
  if (!WriteHostFile(file, bytes)) return "cannot write the input file";
  if (InitEditor(control, sandbox.machine, 64000, 1, 1, 80, 25, false,
                 mode::kInsertMode | mode::kTabMode, ".BAS", kExitKeyTable, nullptr,
                 ColourSettings{}) != 0)
    return "InitEditor failed";

  const Expected expected = ExpectedLoad(bytes);
  const std::uint16_t loaded = LoadTextFile(control, "PROG");
  if (expected.text.size() > control.TextCapacity) {
    if (loaded != 2) return "a text beyond the capacity gave " + std::to_string(loaded);
    return {};
  }
  if (loaded != 0) return "LoadTextFile gave " + std::to_string(loaded);
  if (Text(control) != expected.text) return "the loaded text differs from the file's text";
  if (control.Text[control.TextLength] != 0) return "no NUL end byte after loading";
  if (std::string error = CheckKind(control, expected); !error.empty()) return error;
  if (expected.utf8 && Utf8Of(expected.text) != KeptBytes(bytes))
    return "the UTF-8 text does not give back its bytes";

  // The user leaves at once with ^K^D, answering "Line too long" with Esc on the way, after
  // any notice about the file.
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
  const bool too_long = FirstLineTooLong(expected.text);
  if (expected.linux_lines && !too_long) {
    if (after_turn != expected.text) return "a turn without typing changed a Linux text";
  } else if (!SameBeyondFirstLine(expected.text, after_turn)) {
    return "a turn without typing changed the text";
  }
  if (control.Text[control.TextLength] != kCtrlZ) return "no Ctrl-Z end byte after the turn";

  if (const std::uint16_t saved = SaveTextFile(control, true); saved != 0)
    return "SaveTextFile gave " + std::to_string(saved);
  bool found = false;
  const std::string saved_bytes = ReadHostFile(file, found);
  const std::string form = expected.utf8 ? Utf8Of(after_turn) : after_turn;
  if (saved_bytes != (expected.linux_lines ? form : form + kCtrlZ))
    return "the saved file is not the text in its file's form";
  if (expected.linux_lines && !too_long && saved_bytes != bytes)
    return "an unchanged Linux file came back changed";
  if (ReadHostFile(backup, found) != bytes || !found) return "the backup is not the old file";

  if (LoadTextFile(control, "PROG") != 0) return "loading the saved file failed";
  const Expected again = ExpectedLoad(saved_bytes);
  if (Text(control) != again.text) return "the saved file loads differently";
  if (std::string error = CheckKind(control, again); !error.empty()) return "again: " + error;
  // A Ctrl-Z typed or kept near the end of a text ends it when the file is loaded again: the
  // file rule cannot tell it from the end byte. Otherwise the text comes back as saved.
  if (again.utf8 == expected.utf8 && after_turn.find(kCtrlZ) == std::string::npos &&
      Text(control) != after_turn)
    return "the saved text loads as another text";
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
