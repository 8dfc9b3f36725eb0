// The kinds of text file: what a file is found to be, the UTF-8 forms, and a Linux or UTF-8
// text edited, saved and loaded.
#include "editor/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "editor/engine.h"
#include "editor/host.h"
#include "editor/run.h"
#include "platform/cp437.h"
#include "support/editor_harness.h"
#include "support/exit_keys.h"

namespace corvane {
namespace {

using testing::EditorTest;

DetectedKind Detect(std::string_view bytes, CharsetChoice choice) {
  TextScan scan(static_cast<std::uint32_t>(bytes.size()));
  scan.Add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return DetectKind(scan, choice);
}

TEST(TextFileTest, WhatAFileIsFoundToBe) {
  constexpr auto kDos = LineEnds::kDos, kLinux = LineEnds::kLinux;
  constexpr auto kPc = Charset::kPc, kUtf8 = Charset::kUtf8;
  constexpr auto kDetect = CharsetChoice::kDetect;
  std::string early_ctrl_z(1000, 'a');
  early_ctrl_z[100] = 0x1A;
  // the file's bytes, the choice, the kind found, whether the user is told
  const struct {
    std::string bytes;
    CharsetChoice choice;
    LineEnds line_ends;
    Charset charset;
    bool notice;
  } kCases[] = {
      {"10 END\r\n", kDetect, kDos, kPc, false},
      {"10 END\n", kDetect, kLinux, kUtf8, false},  // plain ASCII: what is typed goes in UTF-8
      {"10 END", kDetect, kLinux, kUtf8, false},
      {"", kDetect, kDos, kPc, false},              // an empty file is as a new one
      {"10 END\n\x1A", kDetect, kDos, kPc, false},  // a 1Ah end byte
      {early_ctrl_z, kDetect, kDos, kPc, false},    // a 1Ah in the text
      {"a\rb\n", kDetect, kDos, kPc, false},        // a lone CR
      {"caf\xC3\xA9\r\n", kDetect, kDos, kUtf8, false},
      {"caf\xC3\xA9\n", kDetect, kLinux, kUtf8, false},
      {"\xE2\x95\x94\xE2\x95\x90\n", kDetect, kLinux, kUtf8, false},  // box drawing
      {"caf\x82\n", kDetect, kLinux, kPc, false},                     // PC characters
      {"\xE2\x82\xAC\n", kDetect, kLinux, kPc, true},                 // no PC form
      {"\xE2\x98\xBA\n", kDetect, kLinux, kPc, true},   // the glyph of 01h is no character
      {"\xC0\xA9\n", kDetect, kLinux, kPc, false},      // overlong
      {"\xED\xA0\x80\n", kDetect, kLinux, kPc, false},  // a surrogate
      {"caf\xC3", kDetect, kLinux, kPc, false},         // cut short
      {"caf\xC3\xA9\n", CharsetChoice::kPc, kLinux, kPc, false},
      {"10 END\r\n", CharsetChoice::kUtf8, kDos, kUtf8, false},
      {"caf\x82\n", CharsetChoice::kUtf8, kLinux, kPc, true},
      {"\xE2\x82\xAC\n", CharsetChoice::kUtf8, kLinux, kPc, true},
      // A byte order mark says UTF-8 and is no character of the text.
      {"\xEF\xBB\xBF"
       "10 END\r\n",
       kDetect, kDos, kUtf8, false},
      {"\xEF\xBB\xBF", kDetect, kLinux, kUtf8, false},
      {"\xEF\xBB\xBF\xE2\x82\xAC\n", kDetect, kLinux, kPc, true},
      {"\xEF\xBB\xBF"
       "10 END\n",
       CharsetChoice::kPc, kLinux, kPc, false},
      {"a\xEF\xBB\xBF\n", kDetect, kLinux, kPc, true},  // not in front: a character
  };
  for (const auto& c : kCases) {
    const DetectedKind kind = Detect(c.bytes, c.choice);
    EXPECT_EQ(kind.line_ends, c.line_ends) << c.bytes;
    EXPECT_EQ(kind.charset, c.charset) << c.bytes;
    EXPECT_EQ(kind.notice != nullptr, c.notice) << c.bytes;
  }
}

TEST(TextFileTest, CharsetSettings) {
  EXPECT_EQ(CharsetChoiceOf(nullptr), CharsetChoice::kDetect);
  EXPECT_EQ(CharsetChoiceOf(""), CharsetChoice::kDetect);
  EXPECT_EQ(CharsetChoiceOf("pc"), CharsetChoice::kPc);
  EXPECT_EQ(CharsetChoiceOf("PC"), CharsetChoice::kPc);
  EXPECT_EQ(CharsetChoiceOf("utf-8"), CharsetChoice::kUtf8);
  EXPECT_EQ(CharsetChoiceOf("UTF8"), CharsetChoice::kUtf8);
  EXPECT_EQ(CharsetChoiceOf("latin1"), std::nullopt);
  EXPECT_EQ(CharsetChoiceOf("pc "), std::nullopt);
}

// Every PC character from 80h on has one UTF-8 form that decodes to it, also when the bytes
// arrive one at a time; the encoder stops before a character that does not fit whole.
TEST(TextFileTest, Utf8FormsBothWays) {
  std::string pc;
  for (int byte = 0x80; byte <= 0xFF; ++byte) pc.push_back(static_cast<char>(byte));
  pc += "ab\t\x01\x7F";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(pc.data());
  std::uint8_t utf8[1024];
  std::size_t consumed = 0;
  const std::size_t length = EncodeUtf8(bytes, pc.size(), utf8, sizeof utf8, consumed);
  ASSERT_EQ(consumed, pc.size());
  TextScan scan(static_cast<std::uint32_t>(length));
  scan.Add(utf8, length);
  EXPECT_TRUE(scan.valid_utf8() && scan.all_pc());
  EXPECT_EQ(scan.pc_length(), pc.size());
  std::uint8_t decoded[512];
  Utf8Decoder decoder(decoded, sizeof decoded);
  for (std::size_t i = 0; i < length; ++i) decoder.Add(utf8 + i, 1);
  ASSERT_EQ(decoder.Finish(), pc.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), pc.size()), pc);
  for (int byte = 0x80; byte <= 0xFF; ++byte)
    EXPECT_EQ(PcCharOf(Cp437ToUnicode(static_cast<std::uint8_t>(byte))), byte);

  const std::uint8_t box[] = {0xC9, 'x'};  // U+2554: three bytes
  EXPECT_EQ(EncodeUtf8(box, 2, utf8, 2, consumed), 0u);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(EncodeUtf8(box, 2, utf8, 4, consumed), 4u);
  EXPECT_EQ(consumed, 2u);
}

// ---- Linux texts ----

class LinuxTextTest : public EditorTest {
 protected:
  testing::EditResult EditLinux(std::string_view text, std::string_view keys) {
    return Edit(text, keys, 9, LineEnds::kLinux);
  }
};

TEST_F(LinuxTextTest, LinesEndInLfAlone) {
  // the text with the cursor, the keys, the text then
  const struct {
    const char* text;
    const char* keys;
    const char* result;
  } kCases[] = {
      {"10 PRINT 1\n20 PRINT 2\n30 END\n", "<Down>X", "10 PRINT 1\nX20 PRINT 2\n30 END\n"},
      {"ab|cd\n", "<Enter>", "ab\ncd\n"},
      {"ab|cd\n", "^N", "ab\ncd\n"},
      {"a\nb|", "c", "a\nbc"},  // the last line stays without a line end
      {"a\nb|", "<Enter>", "a\nb\n"},
      {"ab\n|cd\n", "<BS>", "abcd\n"},
      {"ab  \n|cd\n", "<BS>", "abcd\n"},
      {"a\n|", "<BS>", "a"},
      {"\n|b\n", "<Up>X", "X\nb\n"},  // up to an empty first line
      {"a|b\ncd\n", "^Y", "cd\n"},
      {"  |\ncd\n", "^Y", "cd\n"},  // a line of blanks goes whole
      {"a\n  |", "^Y", "a\n"},      // and the last one is emptied
      {"ab  |\ncd\n", "x", "ab  x\ncd\n"},
      {"ab|\ncd\n", "^P^M", "ab\r\ncd\n"},  // a CR typed is kept as typed
      {"    x = 1|\n", "<Enter>y", "    x = 1\n    y\n"},
  };
  for (const auto& c : kCases) {
    const auto got = Edit(c.text, c.keys, 11, LineEnds::kLinux);  // auto-indent on
    EXPECT_EQ(got.text, c.result) << c.text << " " << c.keys;
  }
}

// A line the cursor only passes keeps its bytes: trailing blanks, NULs, TABs.
TEST_F(LinuxTextTest, VisitedLinesKeepTheirBytes) {
  const std::string text = std::string("a  \n\tb \0c\t\n  \nlast ", 19);
  const auto got = EditLinux(text, "<Down><End><Down><Right><Down><Down><Up><Up><Up><Up>^Q^C^Q^R");
  EXPECT_EQ(got.text, text);
  EXPECT_FALSE(got.modified);
}

// Marks set in a line that is kept as it is stand where their columns are.
TEST_F(LinuxTextTest, MarksInAKeptLine) {
  EditLinux("ab |cd  \nef\n", "^K^B<Down><End>^K^K^K^Wout.txt<Enter>");
  EXPECT_EQ(dir.Read("out.txt"), "cd  \nef");
  EditLinux("a\tb|c \n", "^K^B<Right>^K^K<Down>^K^Wout.txt<Enter>y");
  EXPECT_EQ(dir.Read("out.txt"), "c");
}

// ---- Loading and saving the kinds ----

class FileKindTest : public EditorTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitEditor(control, machine, 64000, 1, 1, 80, 25, true, 9, ".BAS",
                         testing::kExitKeyTable, nullptr, ColourSettings{}),
              0);
  }
  std::string Text() const {
    return std::string(reinterpret_cast<const char*>(control.Text), control.TextLength);
  }
  void SetText(std::string_view text) {
    std::copy(text.begin(), text.end(), control.Text);
    control.TextLength = static_cast<std::uint16_t>(text.size());
    control.Text[control.TextLength] = 0x1A;
  }
};

TEST_F(FileKindTest, SavedInTheFilesOwnForm) {
  // the file, the text loaded, the text saved, the file then
  const struct {
    std::string file;
    std::string loaded;
    std::string edited;
    std::string saved;
  } kCases[] = {
      {"10 END\n", "10 END\n", "10 END\n20 X", "10 END\n20 X"},
      {"10 END\r\n", "10 END\r\n", "10 END\r\n", "10 END\r\n\x1A"},
      {"PRINT \"caf\xC3\xA9\"\n", "PRINT \"caf\x82\"\n", "\x82\x81\xC9",
       "\xC3\xA9\xC3\xBC\xE2\x95\x94"},
      {"caf\xC3\xA9\r\n", "caf\x82\r\n", "caf\x82\r\n", "caf\xC3\xA9\r\n\x1A"},
      {"\xE2\x82\xAC\n", "\xE2\x82\xAC\n", "\xE2\x82\xAC\n", "\xE2\x82\xAC\n"},
      // A byte order mark stays in front of the file, out of the text.
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9\n",
       "caf\x82\n", "caf\x82\n\x82",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9\n\xC3\xA9"},
      {"\xEF\xBB\xBF", "", "\x82", "\xEF\xBB\xBF\xC3\xA9"},
      // Edited as bytes (a character without a PC form): the mark is bytes of the text.
      {"\xEF\xBB\xBF\xE2\x82\xAC\n", "\xEF\xBB\xBF\xE2\x82\xAC\n", "\xEF\xBB\xBF\xE2\x82\xAC\n",
       "\xEF\xBB\xBF\xE2\x82\xAC\n"},
  };
  for (const auto& c : kCases) {
    dir.Write("prog.bas", c.file);
    ASSERT_EQ(LoadTextFile(control, "prog"), 0);
    EXPECT_EQ(Text(), c.loaded);
    SetText(c.edited);
    ASSERT_EQ(SaveTextFile(control, true), 0);
    EXPECT_EQ(dir.Read("prog.bas"), c.saved);
    EXPECT_EQ(dir.Read("prog.bak"), c.file);
  }
}

// A file with a second name is written in place, in its own form as well.
TEST_F(FileKindTest, WrittenInPlaceInItsOwnForm) {
  for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
    dir.Write("prog.bas", mark + "caf\xC3\xA9\n");
    std::filesystem::remove(dir / "other.bas");
    ASSERT_EQ(link((dir / "prog.bas").c_str(), (dir / "other.bas").c_str()), 0);
    ASSERT_EQ(LoadTextFile(control, "prog"), 0);
    SetText("\x81\n");
    ASSERT_EQ(SaveTextFile(control, true), 0);
    EXPECT_EQ(dir.Read("other.bas"), mark + "\xC3\xBC\n");
    EXPECT_EQ(dir.Read("prog.bak"), mark + "caf\xC3\xA9\n");
  }
}

TEST_F(FileKindTest, ANewFileIsADosFile) {
  ASSERT_EQ(LoadTextFile(control, "new"), 1);
  EXPECT_EQ(TextFileKindOf(control).line_ends, LineEnds::kDos);
  EXPECT_EQ(TextFileKindOf(control).charset, Charset::kPc);
  SetText("10 END\n");
  ASSERT_EQ(SaveTextFile(control, true), 0);
  EXPECT_EQ(dir.Read("new.bas"), "10 END\n\x1A");

  SetCharsetChoice(control, CharsetChoice::kUtf8);
  ASSERT_EQ(LoadTextFile(control, "other"), 1);
  EXPECT_EQ(TextFileKindOf(control).charset, Charset::kUtf8);
}

// The capacity counts PC characters: a UTF-8 file whose bytes are more than the text may hold
// loads when its characters fit.
TEST_F(FileKindTest, TheCapacityCountsCharacters) {
  std::string fits;
  for (int i = 0; i < 59868; ++i) fits += "\xE2\x95\x90";  // three bytes each
  dir.Write("fits.bas", fits);
  dir.Write("big.bas", fits + "\xE2\x95\x90");
  ASSERT_EQ(LoadTextFile(control, "fits"), 0);
  EXPECT_EQ(control.TextLength, 59868);
  EXPECT_EQ(control.Text[59867], 0xCD);
  ASSERT_EQ(SaveTextFile(control, false), 0);
  EXPECT_EQ(dir.Read("fits.bas"), fits);
  EXPECT_EQ(LoadTextFile(control, "big"), 2);
  EXPECT_EQ(control.TextLength, 59868) << "the text stays as it was";
}

// The notice about UTF-8 characters without a PC form shows once, when the next run starts.
TEST_F(FileKindTest, ANoticeForUtf8WithoutPcForms) {
  std::vector<std::string> rows;
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms < 0) rows.push_back(testing::RowText(screen, 0));
  };
  dir.Write("prog.bas", "PRINT \"\xE2\x82\xAC\"\n");
  ASSERT_EQ(LoadTextFile(control, "prog"), 0);
  for (int run = 0; run < 2; ++run) {
    ResetEditorView(control);
    frontend.Keys({0x0B, 0x04});
    ASSERT_EQ(RunEditor(control, ""), -1);
  }
  int shown = 0;
  for (const std::string& row : rows)
    shown +=
        row.starts_with("UTF-8 characters without a PC form: edited as bytes, saved unchanged");
  EXPECT_EQ(shown, 1) << rows.front();
  EXPECT_NE(rows.back().find("C:PROG.BAS Linux "), std::string::npos) << rows.back();
}

}  // namespace
}  // namespace corvane
