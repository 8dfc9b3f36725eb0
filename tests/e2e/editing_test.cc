// End-to-end editing: a file opened, edited with the PC keys and with the control keys, saved
// with its backup; recovery after a hang-up; what a typed key costs on the wire.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/pty_session.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr std::string_view kSaveAndExit = "\x0b\x04";  // ^K ^D

class EditingTest : public ::testing::Test {
 protected:
  ::testing::AssertionResult Start(PtySession& session, const std::string& name,
                                   std::vector<std::pair<std::string, std::string>> env = {}) {
    PtySession::Options options;
    options.args = {CORVANE_BINARY, name};
    options.cwd = dir_.path();
    options.env = std::move(env);
    return session.Start(options);
  }
  TempDir dir_;
};

TEST_F(EditingTest, TypeSeeTheStatusLineAndSaveWithBackup) {
  dir_.Write("prog.bas", "10 END\r\n");
  PtySession session;
  ASSERT_TRUE(Start(session, "prog.bas"));
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send("5 REM\r");
  ASSERT_TRUE(
      session.WaitFor([](const PtySession& s) { return s.RowText(2).starts_with("10 END"); },
                      "the old line moved down"));
  EXPECT_EQ(session.RowText(0).substr(0, 48), "      Line 2    Col 1   Insert        Tab C:PROG");
  // The terminal's own palette: the status colour 0Eh, the text colour 1Fh.
  EXPECT_EQ(session.Cell(0, 6).bg_index, 0) << "the status colour 0Eh";
  EXPECT_EQ(session.Cell(0, 6).fg_index, 11);
  EXPECT_EQ(session.Cell(1, 0).bg_index, 4) << "the text colour 1Fh";
  session.Send(kSaveAndExit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("prog.bas"), std::string("5 REM\r\n10 END\r\n\x1A"));
  EXPECT_EQ(dir_.Read("prog.bak"), "10 END\r\n");
}

// A bracketed paste of an indented text with auto-indent on is typed as it stands: the file
// gets its lines, not stacked indentation, and none of its bytes runs a command.
TEST_F(EditingTest, PastedTextKeepsItsOwnIndentation) {
  dir_.Write("prog.bas", "");
  PtySession session;
  ASSERT_TRUE(Start(session, "prog.bas"));
  ASSERT_TRUE(session.WaitFor("Line 1"));
  session.Send("\x11\x09");  // ^Q^I: auto-indent on
  ASSERT_TRUE(session.WaitFor("Indent"));
  std::string pasted, expected;
  for (int line = 1; line <= 40; ++line) {
    const std::string row = std::string(static_cast<std::size_t>(line % 4) * 2, ' ') +
                            std::to_string(line * 10) + " PRINT " + std::to_string(line);
    pasted += row + "\r";
    expected += row + "\r\n";
  }
  session.Send("\x1b[200~" + pasted + "\x19\x0b\x01\x1b[201~");  // ^Y ^K ^A run nothing
  ASSERT_TRUE(session.WaitFor("Line 41"));
  session.Send(kSaveAndExit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(dir_.Read("prog.bas"), expected + "\x1A");
}

// CORVANE_COLORS=exact on a direct-colour terminal shows the CGA colours themselves.
TEST_F(EditingTest, ExactColoursWhenAskedFor) {
  dir_.Write("prog.bas", "10 END\r\n");
  PtySession session;
  ASSERT_TRUE(
      Start(session, "prog.bas", {{"COLORTERM", "truecolor"}, {"CORVANE_COLORS", "exact"}}));
  ASSERT_TRUE(session.WaitFor("10 END"));
  EXPECT_EQ(session.Cell(0, 6).bg, (Rgb{0, 0, 0})) << "the status colour 0Eh";
  EXPECT_EQ(session.Cell(0, 6).fg, (Rgb{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(session.Cell(1, 0).bg, (Rgb{0, 0, 0xAA})) << "the text colour 1Fh";
  EXPECT_FALSE(session.Cell(1, 0).bg_index.has_value());
  session.Send(kSaveAndExit);
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
}

// The SGR sequences in bytes that set a colour (foreground, background, default or indexed),
// one per line.
std::string ColourSequences(std::string_view bytes) {
  std::string found;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
    if (end >= bytes.size() || bytes[end] != 'm') continue;
    const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
    std::stringstream words{std::string(parameters)};
    for (std::string word; std::getline(words, word, ';');) {
      const int value = word.empty() ? 0 : std::atoi(word.c_str());
      if ((value >= 30 && value <= 49) || (value >= 90 && value <= 107)) {
        found += "ESC[" + std::string(parameters) + "m\n";
        break;
      }
    }
  }
  return found;
}

// NO_COLOR turns the colours off whatever else asks for them: the screen shows the monochrome
// attributes, also for a host program's own colours.
TEST_F(EditingTest, NoColorGivesNoColourSequences) {
  dir_.Write("prog.bas", "10 PRINT 1\r\n20 END\r\n");
  dir_.Write("PB.COM", "#!/bin/sh\nprintf '\\033[31;44mred on blue\\033[0m\\n'\n");
  std::filesystem::permissions(dir_ / "PB.COM", std::filesystem::perms::owner_all);
  PtySession session;
  ASSERT_TRUE(Start(session, "prog",
                    {{"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}, {"CORVANE_COLORS", "exact"}}));
  ASSERT_TRUE(session.WaitFor("10 PRINT 1"));
  session.Send("\x0b\x02\x18\x0b\x0b");  // ^K^B, Down, ^K^K: a marked block
  ASSERT_TRUE(session.WaitFor([](const PtySession& s) { return s.Cell(1, 0).reverse; },
                              "the block in reverse video"));
  EXPECT_TRUE(session.Cell(2, 0).bold) << "the text in bold";
  session.Send("\x1b[20~");  // F9 runs PB.COM
  ASSERT_TRUE(session.WaitFor("red on blue"));
  ASSERT_TRUE(session.WaitFor("Press any key to return to editor"));
  session.Send("x");
  ASSERT_TRUE(session.WaitFor("10 PRINT 1"));
  session.Send("\x0b\x11");  // ^K^Q
  ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
  EXPECT_EQ(ColourSequences(session.output()), "");
}

// The same session typed with the PC's keys and with the control keys gives the same file.
TEST_F(EditingTest, PcKeysAndControlKeysEditAlike) {
  const std::string text = "10 PRINT A\r\n20 GOTO 10\r\n30 END\r\n";
  struct Keys {
    const char* name;
    std::string down, end, word_left, del, home, ins, up, word_right, backspace, page_down, page_up,
        right, left;
  } sets[] = {
      {"PC keys", "\x1b[B", "\x1b[F", "\x1b[1;5D", "\x1b[3~", "\x1b[H", "\x1b[2~", "\x1b[A",
       "\x1b[1;5C", "\x7f", "\x1b[6~", "\x1b[5~", "\x1b[C", "\x1b[D"},
      {"control keys", "\x18", "\x11\x04", "\x01", "\x07", "\x11\x13", "\x16", "\x05", "\x06",
       "\x08", "\x03", "\x12", "\x04", "\x13"},
  };
  for (const Keys& k : sets) {
    std::filesystem::remove(dir_ / "prog.bak");
    dir_.Write("prog.bas", text);
    PtySession session;
    ASSERT_TRUE(Start(session, "prog.bas"));
    ASSERT_TRUE(session.WaitFor("30 END"));
    session.Send(k.down + k.end + " REM" + k.word_left + k.del + k.home + k.ins + "X" + k.ins +
                 k.up + k.word_right + k.backspace + k.page_down + k.home + "Z" + k.page_up +
                 k.right + "!" + k.left + k.left + "-");
    session.Send(kSaveAndExit);
    ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0)) << k.name;
    EXPECT_EQ(dir_.Read("prog.bas"), std::string("1-0!PRINT A\r\nX0 GOTO 10 EM\r\n30 END\r\nZ\x1A"))
        << k.name;
  }
}

// A hang-up while the text is modified leaves the text, the typing included, in a recovery
// file, every time.
TEST_F(EditingTest, HangupKeepsTheTextInARecoveryFile) {
  dir_.Write("prog.bas", "10 END\r\n");
  for (int run = 0; run < 100; ++run) {
    PtySession session;
    ASSERT_TRUE(Start(session, "prog.bas"));
    ASSERT_TRUE(session.WaitFor("10 END"));
    session.Send("abc");
    ASSERT_TRUE(session.WaitFor("abc10 END")) << "run " << run;
    ASSERT_TRUE(session.Kill(SIGHUP));
    ASSERT_EQ(session.WaitExit(), ExitStatus::Signal(SIGHUP)) << "run " << run;
    ASSERT_EQ(dir_.Read("prog.bas.save"), std::string("abc10 END\r\n\x1A")) << "run " << run;
    EXPECT_EQ(dir_.Read("prog.bas"), "10 END\r\n");
    std::filesystem::remove(dir_ / "prog.bas.save");
  }
}

// Once the terminal is restored, stderr says where the text went.
TEST_F(EditingTest, TerminationTellsWhereTheTextWent) {
  dir_.Write("prog.bas", "10 END\r\n");
  PtySession session;
  ASSERT_TRUE(Start(session, "prog.bas"));
  ASSERT_TRUE(session.WaitFor("10 END"));
  session.Send("abc");
  ASSERT_TRUE(session.WaitFor("abc10 END"));
  ASSERT_TRUE(session.Kill(SIGTERM));
  ASSERT_EQ(session.WaitExit(), ExitStatus::Signal(SIGTERM));
  EXPECT_EQ(dir_.Read("prog.bas.save"), std::string("abc10 END\r\n\x1A"));
  const std::string said = session.ScreenText();
  EXPECT_NE(said.find("corvane: the text was saved to "), std::string::npos) << said;
  EXPECT_NE(said.find("prog.bas.save"), std::string::npos) << said;
}

TEST_F(EditingTest, UnmodifiedTextLeavesNoRecoveryFile) {
  dir_.Write("prog.bas", "10 END\r\n");
  PtySession session;
  ASSERT_TRUE(Start(session, "prog.bas"));
  ASSERT_TRUE(session.WaitFor("10 END"));
  ASSERT_TRUE(session.Kill(SIGTERM));
  ASSERT_EQ(session.WaitExit(), ExitStatus::Signal(SIGTERM));
  EXPECT_FALSE(dir_.Exists("prog.bas.save"));
}

// The text as an editor with insert mode on should hold it after each key of a small set, and
// where the cursor should be: the model the screen is compared with.
class TextModel {
 public:
  explicit TextModel(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // The keys the model knows, as the terminal sends them.
  enum Key { kChar, kEnter, kBackspace, kDelete, kLeft, kRight, kUp, kDown, kHome, kEnd };

  void Apply(Key key, char ch) {
    std::string& line = lines_[row_];
    switch (key) {
      case kChar:
        if (column_ > line.size()) line.resize(column_, ' ');
        line.insert(column_++, 1, ch);
        break;
      case kEnter: {
        // The line is stored without its trailing blanks and broken at the cursor, or at the
        // content end when the cursor stands beyond it.
        Trim(row_);
        const std::size_t at = std::min(column_, lines_[row_].size());
        const std::string rest = lines_[row_].substr(at);
        lines_[row_].resize(at);
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(++row_), rest);
        column_ = 0;
        break;
      }
      case kBackspace:
        if (column_ > 0) {
          if (--column_ < line.size()) line.erase(column_, 1);
        } else if (row_ > 0) {
          // Up to the end of the line above, which the line left joins.
          Trim(row_);
          const std::string joined = lines_[row_];
          lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(row_--));
          Trim(row_);
          column_ = lines_[row_].size();
          lines_[row_] += joined;
        }
        break;
      case kDelete:
        if (column_ < line.size()) line.erase(column_, 1);
        break;
      case kLeft:
        if (column_ > 0) --column_;
        break;
      case kRight:
        ++column_;
        break;
      case kUp:
      case kDown:
        if (key == kUp ? row_ > 0 : row_ + 1 < lines_.size()) {
          Trim(row_);
          row_ += key == kUp ? -1 : 1;
        }
        break;
      case kHome:
        column_ = 0;
        break;
      case kEnd:
        column_ = Trimmed(row_).size();
        break;
    }
  }

  const std::vector<std::string>& lines() const { return lines_; }
  std::size_t row() const { return row_; }
  std::size_t column() const { return column_; }
  std::string Trimmed(std::size_t row) const {
    const std::string& line = lines_[row];
    return line.substr(0, line.find_last_not_of(' ') + 1);
  }

 private:
  void Trim(std::size_t row) { lines_[row] = Trimmed(row); }

  std::vector<std::string> lines_;
  std::size_t row_ = 0, column_ = 0;
};

// A random run of edits, each key followed by a check that every text row of the screen shows
// its line of the text and the cursor stands where the text puts it. The run stays within the
// window (few lines, short lines), so the rows are the text's lines from the first.
TEST_F(EditingTest, TheScreenShowsTheTextAfterEveryKey) {
  constexpr int kKeys = 400;
  constexpr std::size_t kMostLines = 18, kLongestLine = 60;
  constexpr std::string_view kToggleInsert = "\x16";  // ^V, twice after each key: a sync
  // key, bytes, name in the failure message, how often
  const struct {
    TextModel::Key key;
    std::string_view bytes, name;
    int weight;
  } kKeyTable[] = {
      {TextModel::kChar, "", "", 30},
      {TextModel::kEnter, "\r", "<Enter>", 10},
      {TextModel::kBackspace, "\x7f", "<BS>", 10},
      {TextModel::kDelete, "\x1b[3~", "<Del>", 6},
      {TextModel::kLeft, "\x1b[D", "<Left>", 10},
      {TextModel::kRight, "\x1b[C", "<Right>", 8},
      {TextModel::kUp, "\x1b[A", "<Up>", 9},
      {TextModel::kDown, "\x1b[B", "<Down>", 9},
      {TextModel::kHome, "\x1b[H", "<Home>", 4},
      {TextModel::kEnd, "\x1b[F", "<End>", 4},
  };
  int total_weight = 0;
  for (const auto& entry : kKeyTable) total_weight += entry.weight;

  for (const unsigned seed : {20261224u, 7u, 1234567u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    dir_.Write("prog.bas", "10 PRINT A\r\n20 GOTO 10\r\n");
    std::filesystem::remove(dir_ / "prog.bak");
    TextModel model({"10 PRINT A", "20 GOTO 10", ""});
    PtySession session;
    ASSERT_TRUE(Start(session, "prog.bas"));
    ASSERT_TRUE(session.WaitFor("20 GOTO 10"));
    std::mt19937 random(seed);
    std::string history;
    for (int turn = 0; turn < kKeys; ++turn) {
      int pick = std::uniform_int_distribution<int>(0, total_weight - 1)(random);
      std::size_t index = 0;
      while (pick >= kKeyTable[index].weight) pick -= kKeyTable[index++].weight;
      const TextModel::Key key = kKeyTable[index].key;
      const std::size_t length = model.lines()[model.row()].size();
      if ((key == TextModel::kChar && std::max(length, model.column()) >= kLongestLine) ||
          (key == TextModel::kRight && model.column() >= kLongestLine) ||
          (key == TextModel::kEnter && model.lines().size() >= kMostLines))
        continue;
      const char ch = "abc XYZ 0189 "[std::uniform_int_distribution<int>(0, 12)(random)];
      const std::string bytes =
          key == TextModel::kChar ? std::string(1, ch) : std::string(kKeyTable[index].bytes);
      model.Apply(key, ch);
      history += key == TextModel::kChar ? bytes : std::string(kKeyTable[index].name);

      session.Send(bytes);
      session.Send(kToggleInsert);
      ASSERT_TRUE(session.WaitFor(
          [](const PtySession& s) { return s.RowText(0).substr(24, 6) != "Insert"; },
          "insert mode off"));
      session.Send(kToggleInsert);
      const std::string line = "Line " + std::to_string(model.row() + 1) + " ";
      const std::string column = "Col " + std::to_string(model.column() + 1) + " ";
      ASSERT_TRUE(session.WaitFor(
          [&](const PtySession& s) {
            const std::string status = s.RowText(0);
            return status.substr(24, 6) == "Insert" && status.substr(6, line.size()) == line &&
                   status.substr(16, column.size()) == column;
          },
          "insert mode on again, at " + line + column))
          << "after the keys " << history;
      for (int row = 1; row < PtySession::kDefaultRows; ++row) {
        const auto shown = static_cast<std::size_t>(row - 1);
        std::string expected = shown < model.lines().size() ? model.Trimmed(shown) : "";
        expected.resize(PtySession::kDefaultColumns, ' ');
        ASSERT_EQ(session.RowText(row), expected)
            << "row " << row << " after the keys " << history << "\n"
            << session.Dump();
      }
      ASSERT_EQ(session.CursorPos(), (CursorPosition{static_cast<int>(model.row()) + 1,
                                                     static_cast<int>(model.column())}))
          << "after the keys " << history;
    }
    session.Send(kSaveAndExit);
    ASSERT_EQ(session.WaitExit(), ExitStatus::Code(0));
    // Lines the cursor never visited keep their trailing blanks: compare without them.
    std::string saved, file;
    for (std::size_t line = 0; line < model.lines().size(); ++line)
      saved += (line > 0 ? "\r\n" : "") + model.Trimmed(line);
    std::istringstream lines(dir_.Read("prog.bas"));
    for (std::string line; std::getline(lines, line, '\n');) {
      const bool cr = !line.empty() && line.back() == '\r';
      if (cr) line.pop_back();
      file += line.substr(0, line.find_last_not_of(' ') + 1) + (cr ? "\r\n" : "");
    }
    EXPECT_EQ(file, saved + "\x1A");
  }
}

// Typing on an unchanged window sends only the changed cells and the column number.
TEST_F(EditingTest, BytesPerTypedKey) {
  dir_.Write("prog.bas", "10 END\r\n20 END\r\n");
  PtySession session;
  ASSERT_TRUE(Start(session, "prog.bas"));
  ASSERT_TRUE(session.WaitFor("20 END"));
  session.Send("\x1b[F");  // End: column 7
  ASSERT_TRUE(session.WaitFor("Col 7 "));
  const std::size_t mark = session.Mark();
  constexpr int kKeys = 1000;
  for (int i = 0; i < kKeys / 2; ++i) {
    session.Send("x");
    ASSERT_TRUE(session.WaitFor("Col 8 "));
    session.Send("\x7f");
    ASSERT_TRUE(session.WaitFor("Col 7 "));
  }
  const double per_key = static_cast<double>(session.OutputSince(mark).size()) / kKeys;
  std::printf("bytes per typed key: %.1f\n", per_key);
  RecordProperty("bytes_per_key", std::to_string(per_key));
  EXPECT_LT(per_key, 100.0) << "a typed key redraws more than its cells and the column";
}

}  // namespace
}  // namespace corvane::testing
