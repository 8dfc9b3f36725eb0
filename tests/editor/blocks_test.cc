// The block commands, the place markers and the block files, as key scripts on a text whose
// block marks and cursor are written into it.
#include "editor/blocks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "editor/control.h"
#include "editor/engine.h"
#include "support/editor_harness.h"

namespace corvane {
namespace {

using testing::EditorTest;
using testing::EditResult;

// A text with its marks: '[' stands for BlockBegin, ']' for BlockEnd, '|' for the cursor.
struct MarkedText {
  std::string text;
  std::size_t begin = std::string::npos, end = std::string::npos, cursor = 0;
};

MarkedText ParseMarks(std::string_view marked) {
  MarkedText parsed;
  for (const char ch : marked) {
    if (ch == '[')
      parsed.begin = parsed.text.size();
    else if (ch == ']')
      parsed.end = parsed.text.size();
    else if (ch == '|')
      parsed.cursor = parsed.text.size();
    else
      parsed.text.push_back(ch);
  }
  return parsed;
}

// Keys that take the cursor to a text offset: to the start, down the lines, right along one.
std::string KeysToOffset(const std::string& text, std::size_t offset) {
  std::string keys = "^Q^R";
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] != '\n') continue;
    keys += "<Down>";
    line_start = i + 1;
  }
  for (std::size_t i = line_start; i < offset; ++i) keys += "<Right>";
  return keys;
}

struct Case {
  const char* name;
  const char* text;    // with [ ] and |
  const char* keys;    // typed once the marks are set and the cursor is in place
  const char* result;  // the text, with [ ] where the marks are when the block is shown
  int line;
  int column;
  bool modified;
};

class BlocksTest : public EditorTest {
 protected:
  // Sets the marks of the marked text with ^K^B and ^K^K, puts the cursor at its '|' and types
  // the keys.
  EditResult EditMarked(std::string_view marked, std::string_view keys,
                        std::uint16_t mode_flags = 9, LineEnds line_ends = LineEnds::kDos) {
    const MarkedText parsed = ParseMarks(marked);
    std::string script;
    if (parsed.begin != std::string::npos)
      script += KeysToOffset(parsed.text, parsed.begin) + "^K^B";
    if (parsed.end != std::string::npos) script += KeysToOffset(parsed.text, parsed.end) + "^K^K";
    script += KeysToOffset(parsed.text, parsed.cursor);
    script += keys;
    return Edit(parsed.text, script, mode_flags, line_ends);
  }

  // The text with the marks written in, when the block is shown.
  std::string WithMarks(const std::string& text) const {
    if (!(control.ModeFlags & mode::kBlockShown)) return text;
    std::string marked;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == control.BlockEnd && control.BlockEnd != control.BlockBegin) marked += ']';
      if (i == control.BlockBegin) marked += '[';
      if (i == control.BlockBegin && control.BlockBegin == control.BlockEnd) marked += ']';
      if (i < text.size()) marked += text[i];
    }
    return marked;
  }

  void Check(const Case& c) {
    const EditResult got = EditMarked(c.text, c.keys);
    EXPECT_EQ(WithMarks(got.text), c.result) << c.name;
    EXPECT_EQ(got.line, c.line) << c.name;
    EXPECT_EQ(got.column, c.column) << c.name;
    EXPECT_EQ(got.modified, c.modified) << c.name;
  }

  // Records the status row each time the editor waits for a key.
  void WatchStatusRow() {
    frontend.on_wait = [this](const Screen& screen, int wait_ms) {
      if (wait_ms < 0) status_rows.push_back(testing::RowText(screen, 0));
    };
  }
  bool StatusRowShowed(std::string_view start) const { return ShowedAfter(start, 0) > 0; }
  // Gives 1 + the index of the first recorded row from `from` on that starts with start, or 0.
  std::size_t ShowedAfter(std::string_view start, std::size_t from) const {
    for (std::size_t i = from; i < status_rows.size(); ++i)
      if (status_rows[i].starts_with(start)) return i + 1;
    return 0;
  }
  // start_first, then later start_then.
  bool ShowedInOrder(std::string_view start_first, std::string_view start_then) const {
    const std::size_t first = ShowedAfter(start_first, 0);
    return first > 0 && ShowedAfter(start_then, first) > 0;
  }
  std::string StatusRows() const {
    std::string all;
    for (const std::string& row : status_rows) all += row + "\n";
    return all;
  }

  // The lowest free DOS handle: 5 when every file the editor opened is closed again.
  std::uint16_t NextFreeHandle() {
    dir.Write("probe", "");
    std::uint16_t handle = 0;
    EXPECT_EQ(files.Open("C:\\probe", OpenMode::kRead, handle), dos::kOk);
    files.Close(handle);
    return handle;
  }

  std::vector<std::string> status_rows;
};

TEST_F(BlocksTest, MarksAndGoingToThem) {
  const Case cases[] = {
      {"marks set in one line", "a|bcd", "^K^B<Right><Right>^K^K", "a[bc]d", 1, 4, false},
      {"^K then b or B marks the begin too", "a|bcd", "^Kb<Right>^KK", "a[b]cd", 1, 3, false},
      {"a mark beyond the line end moves to its end", "ab|\r\ncd", "<Right><Right>^K^K<Home>^K^B",
       "[ab]\r\ncd", 1, 1, false},
      {"GotoBlockBegin while the block is hidden", "a[bc]d|", "^K^H^Q^Bx", "axbcd", 1, 3, true},
      {"GotoBlockEnd, typing there grows the block", "a[bc]d|", "^Q^Kx", "a[bcx]d", 1, 5, true},
      {"ToggleBlockDisplay twice shows the block again", "a[bc]d|", "^K^H^K^H", "a[bc]d", 1, 5,
       false},
      {"MarkWord on the middle of PRINT#", "PR|INT#1", "^K^T", "[PRINT]#1", 1, 1, false},
      {"MarkWord on a word's first character", "|abc def", "^K^T", "[abc] def", 1, 1, false},
      {"MarkWord inside the last word of a line", "ab c|d", "^K^T", "ab [cd]", 1, 4, false},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(BlocksTest, PlaceMarkers) {
  const Case cases[] = {
      {"the line's growth moves a marker in it", "ab|cdef\r\nxyz", "^K0<End>123<Down>^Q0!",
       "abcde!f123\r\nxyz", 1, 7, true},
      {"typing in an earlier line moves a marker", "ab\r\nc|d", "^K1<Up>xyz<Down>^Q1!",
       "axyzb\r\nc!d", 2, 3, true},
      {"typing in an earlier line still held moves a marker", "ab\r\nc|d", "^K1<Up>xyz^Q1!",
       "axyzb\r\nc!d", 2, 3, true},
      {"a marker in removed text ends at the removal", "a[bc|d]e", "^K3^K^Y^Q3!", "[]a!e", 1, 3,
       true},
      {"a marker set beyond the line end stands at its end", "ab|", "<Right><Right>^K2<Home>^Q2!",
       "ab!", 1, 4, true},
      {"a marker never set is the start of the text", "ab\r\nc|d", "^Q1!", "!ab\r\ncd", 1, 2, true},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(BlocksTest, CopyBlock) {
  const Case cases[] = {
      {"cursor on BlockBegin: the copy goes in front", "ab[|cd]ef", "^K^C", "ab[cd]cdef", 1, 3,
       true},
      {"cursor on BlockEnd", "[ab]|cd", "^K^C", "ab[ab]cd", 1, 3, true},
      {"cursor behind the block", "[ab]cd|ef", "^K^C", "abcd[ab]ef", 1, 5, true},
      {"cursor in front of the block", "a|b[cd]", "^K^C", "a[cd]bcd", 1, 2, true},
      {"a block of lines", "[a\r\nb]\r\n|c", "^K^C", "a\r\nb\r\n[a\r\nb]c", 3, 1, true},
      {"cursor beyond a short line: blanks fill the gap", "[ab]c\r\n|x",
       "<Right><Right><Right>^K^C", "abc\r\nx  [ab]", 2, 4, true},
      {"cursor one character inside: nothing", "[a|bc]d", "^K^C", "[abc]d", 1, 2, false},
      {"hidden block: nothing", "[ab]|cd", "^K^H^K^C", "abcd", 1, 3, false},
      {"inverted block: nothing", "]ab[|cd", "^K^C", "]ab[cd", 1, 3, false},
      {"empty block: nothing", "[]ab|", "^K^C", "[]ab", 1, 3, false},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(BlocksTest, MoveBlock) {
  const Case cases[] = {
      {"cursor on BlockBegin: the text stays", "ab[|cd]ef", "^K^V", "ab[cd]ef", 1, 3, true},
      {"cursor on BlockEnd: the text stays", "ab[cd]|ef", "^K^V", "ab[cd]ef", 1, 3, true},
      {"cursor behind: its character follows the block", "[ab]cd|ef", "^K^V", "cd[ab]ef", 1, 3,
       true},
      {"cursor in front of the block", "a|b[cd]e", "^K^V", "a[cd]be", 1, 2, true},
      {"a line moved down", "[ab\r\n]cd\r\n|ef", "^K^V", "cd\r\n[ab\r\n]ef", 2, 1, true},
      {"cursor beyond a short line: blanks fill the gap", "[ab]c\r\n|x",
       "<Right><Right><Right>^K^V", "c\r\nx  [ab]", 2, 4, true},
      {"cursor one character inside: nothing", "[a|bc]d", "^K^V", "[abc]d", 1, 2, false},
      {"hidden block: nothing", "[ab]|cd", "^K^H^K^V", "abcd", 1, 3, false},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(BlocksTest, DeleteBlock) {
  const Case cases[] = {
      {"a block in one line", "ab[cd]e|f", "^K^Y", "[]abef", 1, 6, true},
      {"a block over a line end", "x\r\nab[c\r\nd]e|f", "^K^Y", "x\r\n[]abef", 2, 3, true},
      {"an empty block: the cursor and marks go to its line", "ab\r\nc[]d\r\ne|f", "^K^Y",
       "ab\r\n[]cd\r\nef", 2, 2, true},
      {"an inverted block: only the cursor goes to BlockBegin's line", "ab\r\nc]d[\r\ne|f", "^K^Y",
       "ab\r\nc]d[\r\nef", 2, 2, true},
      {"a hidden block: nothing", "a[b]c|", "^K^H^K^Y", "abc", 1, 4, false},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(BlocksTest, DeleteBlockLeavesPreviousPositionOnTheBlocksLine) {
  // The cursor stood inside the block before ^K^Y; ^Q^P leads to the block's first line, at
  // the column the cursor had.
  const EditResult got = EditMarked("ab\r\nc[d\r\ne|f\r\ng]h", "^K^Y^Q^P!");
  EXPECT_EQ(got.text, "ab\r\nc!h");
}

TEST_F(BlocksTest, TheBlockIsHighlightedToTheEndOfItsRows) {
  EditMarked("a[b\r\nc]d\r\n|e", "");
  const Screen& screen = machine.screen;
  constexpr std::uint8_t kText = 0x1F, kBlock = 0x71;
  EXPECT_EQ(screen.cell(1, 0).attr, kText);
  EXPECT_EQ(screen.cell(1, 1).attr, kBlock);
  EXPECT_EQ(screen.cell(1, 79).attr, kBlock) << "the block runs past the end of the line";
  EXPECT_EQ(screen.cell(2, 0).attr, kBlock);
  EXPECT_EQ(screen.cell(2, 1).attr, kText);
  EditMarked("a[b\r\nc]d\r\n|e", "^K^H");
  EXPECT_EQ(machine.screen.cell(1, 1).attr, kText) << "hidden";
}

// After a move the window's top row shows a whole line even when the window's top lay inside
// the block and the block began in the middle of a line.
TEST_F(BlocksTest, MoveKeepsTheWindowTopAtALineStart) {
  std::string text;
  for (int i = 1; i <= 40; ++i)
    text += "line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  const std::size_t line2 = text.find("line 02"), line30 = text.find("line 30");
  std::string script =
      KeysToOffset(text, line2 + 3) + "^K^B" + KeysToOffset(text, line30 + 3) + "^K^K^Q^R";
  // Down to line 32: the window's top is then line 10, inside the block.
  for (int i = 0; i < 31; ++i) script += "<Down>";
  script += "^K^V";
  const EditResult got = Edit(text, script);
  EXPECT_EQ(got.text.substr(0, 24), "line 01\r\nline 30\r\nline 3");
  // The window's top goes to the line where the block was.
  EXPECT_EQ(Row(1).substr(0, 8), "line 30 ");
  EXPECT_EQ(Row(2).substr(0, 8), "line 31 ");
  EXPECT_EQ(Row(3).substr(0, 8), "e 02    ") << "the moved block's first line";
  EXPECT_EQ(got.line, 4);
}

// ---- Block files ----

TEST_F(BlocksTest, WriteBlockWritesTheBlockAndOneCtrlZ) {
  const struct {
    const char* name;
    const char* text;
    const char* file;
    const char* bytes;
  } cases[] = {
      {"a block inside a line", "a[bc]d|", "in.txt", "bc\x1A"},
      {"a block ending at the end of the text", "ab\r\n[cd]|", "end.txt", "cd\x1A"},
      {"the whole text", "[ab\r\ncd]|", "all.txt", "ab\r\ncd\x1A"},
  };
  for (const auto& c : cases) {
    const MarkedText parsed = ParseMarks(c.text);
    const EditResult got = EditMarked(c.text, std::string("^K^W") + c.file + "<Enter>");
    EXPECT_EQ(dir.Read(c.file), c.bytes) << c.name;
    EXPECT_EQ(got.text, parsed.text) << c.name << ": the text is unchanged";
    EXPECT_FALSE(got.modified) << c.name;
    EXPECT_EQ(control.BlockBegin, parsed.begin) << c.name;
    EXPECT_EQ(control.BlockEnd, parsed.end) << c.name;
  }
}

TEST_F(BlocksTest, WriteBlockAsksBeforeOverwriting) {
  WatchStatusRow();
  dir.Write("out.txt", "old");
  // N brings the prompt back with the name; an empty answer (^A erases it) then ends.
  EditMarked("[ab]|", "^K^Wout.txt<Enter>n^A<Enter>");
  EXPECT_EQ(dir.Read("out.txt"), "old");
  EXPECT_TRUE(ShowedInOrder("Overwrite old C:\\OUT.TXT (Y/N)? ", "Write block to file: out.txt "))
      << StatusRows();

  EditMarked("[ab]|", "^K^Wout.txt<Enter>y");
  EXPECT_EQ(dir.Read("out.txt"), "ab\x1A");
}

TEST_F(BlocksTest, WriteBlockFailures) {
  WatchStatusRow();
  // A directory that does not exist: the message, then the prompt again.
  EditMarked("[ab]|", "^K^Wnodir\\x.txt<Enter><Esc>^A<Enter>");
  EXPECT_TRUE(ShowedInOrder("Unable to create C:\\NODIR\\X.TXT. Press <ESC>",
                            "Write block to file: nodir\\x.txt"))
      << StatusRows();

  // A full disk: the short file is deleted.
  ASSERT_EQ(symlink("/dev/full", (dir / "full.txt").c_str()), 0);
  EditMarked("[ab]|", "^K^Wfull.txt<Enter>y<Esc>");
  EXPECT_TRUE(StatusRowShowed("Disk full. Press <ESC>")) << StatusRows();
  EXPECT_FALSE(dir.Exists("full.txt"));
  EXPECT_EQ(NextFreeHandle(), DosFiles::kFirstHandle);
}

TEST_F(BlocksTest, WriteBlockEndsWithoutAPrompt) {
  // The key after ^K^W reaches the text: there was no prompt.
  const Case cases[] = {
      {"hidden block", "[ab]|", "^K^H^K^Wz", "abz", 1, 4, true},
      {"empty block", "[]ab|", "^K^Wz", "[]abz", 1, 4, true},
      {"inverted block", "]ab[|", "^K^Wz", "]abz[", 1, 4, true},
      {"a name cut at a blank", "[ab]|", "^K^Wx y<Enter>z", "[abz]", 1, 4, true},
      {"a name cut at a separator", "[ab]|", "^K^Wx+y<Enter>z", "[abz]", 1, 4, true},
  };
  for (const Case& c : cases) Check(c);
  EXPECT_FALSE(dir.Exists("x")) << "nothing was written";
}

TEST_F(BlocksTest, ReadBlockInsertsTheFileUpToItsFirstCtrlZ) {
  const struct {
    const char* name;
    std::string file;
    const char* result;
    int column;
  } cases[] = {
      {"a 1Ah in the middle",
       std::string("abc\x1A"
                   "def",
                   7),
       "12[abc]34", 3},
      {"an empty file: an empty block, shown", "", "12[]34", 3},
      {"lines", "a\r\nb", "12[a\r\nb]34", 3},
  };
  for (const auto& c : cases) {
    dir.Write("blk.txt", c.file);
    const EditResult got = EditMarked("12|34", "^K^Rblk.txt<Enter>");
    EXPECT_EQ(WithMarks(got.text), c.result) << c.name;
    EXPECT_EQ(got.column, c.column) << c.name;
    EXPECT_TRUE(got.modified) << c.name;
  }
  // Beyond the end of a short line the block starts at the cursor column.
  dir.Write("blk.txt", "xy");
  EXPECT_EQ(WithMarks(EditMarked("ab|", "<Right><Right>^K^Rblk.txt<Enter>").text), "ab  [xy]");
}

// Block files follow the text's kind: written from a Linux text without the 1Ah, from a UTF-8
// text in UTF-8; read into a Linux text its CR LF become LF, into a UTF-8 text its UTF-8
// becomes PC characters (bytes that are not UTF-8 are PC characters already).
TEST_F(BlocksTest, BlockFilesFollowTheTextsKind) {
  // the file's text with marks, its line ends, the bytes the block file gets
  const struct {
    const char* text;
    LineEnds line_ends;
    const char* bytes;
  } writes[] = {
      {"a[bc\nde]f|", LineEnds::kLinux, "bc\nde"},
      {"[x\xC3\xA9\ny]|", LineEnds::kLinux, "x\xC3\xA9\ny"},
      {"[\xC3\xA9]\r\n|", LineEnds::kDos, "\xC3\xA9\x1A"},
  };
  for (const auto& c : writes) {
    EditMarked(c.text, "^K^Wout.txt<Enter>y", 9, c.line_ends);
    EXPECT_EQ(dir.Read("out.txt"), c.bytes) << c.text;
  }
  // the text, its line ends, the block file, the text with the block read
  const struct {
    const char* text;
    LineEnds line_ends;
    const char* file;
    const char* result;
  } reads[] = {
      {"12|34", LineEnds::kLinux, "a\r\nb\r\n", "12[a\nb\n]34"},
      {"|\xC3\xA9\n", LineEnds::kLinux, "x\xC3\xBC", "[x\x81]\x82\n"},
      {"|\xC3\xA9\r\n", LineEnds::kDos, "\xC3\xBC\r\n", "[\x81\r\n]\x82\r\n"},
      {"|\xC3\xA9\n", LineEnds::kLinux, "\x82", "[\x82]\x82\n"},
      {"|\xC3\xA9\n", LineEnds::kLinux, "\xEF\xBB\xBFx\xC3\xBC", "[x\x81]\x82\n"},  // its mark goes
      {"12|34", LineEnds::kDos, "a\nb", "12[a\r\nb]34"},  // the line visited gets its CR
  };
  for (const auto& c : reads) {
    dir.Write("blk.txt", c.file);
    EXPECT_EQ(WithMarks(EditMarked(c.text, "^K^Rblk.txt<Enter>", 9, c.line_ends).text), c.result)
        << c.file;
  }
}

// UTF-8 whose characters have no PC form would change if read into a UTF-8 text: it is refused.
TEST_F(BlocksTest, ReadBlockRefusesUtf8WithoutPcForms) {
  WatchStatusRow();
  dir.Write("blk.txt", "\xE2\x82\xAC");
  const EditResult got = EditMarked("|\xC3\xA9\n", "^K^Rblk.txt<Enter><Esc>", 9, LineEnds::kLinux);
  EXPECT_EQ(got.text, "\x82\n");
  EXPECT_TRUE(StatusRowShowed("UTF-8 characters without a PC form in C:\\BLK.TXT. Press <ESC>"))
      << StatusRows();
}

TEST_F(BlocksTest, ReadBlockPromptComesBackUntilTheFileOpens) {
  WatchStatusRow();
  dir.Write("blk.txt", "xy");
  const EditResult got = EditMarked("|ab", "^K^Rnope<Enter><Esc>blk.txt<Enter>");
  EXPECT_TRUE(
      ShowedInOrder("File C:\\NOPE.BAS not found. Press <ESC>", "Read block from file: nope "))
      << StatusRows();
  EXPECT_EQ(WithMarks(got.text), "[xy]ab");

  // An empty answer is a name too: the directory and the default extension.
  status_rows.clear();
  const EditResult interrupted = EditMarked("|ab", "^K^R<Enter><Esc>^U<Esc>");
  EXPECT_TRUE(StatusRowShowed("File C:\\.BAS not found. Press <ESC>")) << StatusRows();
  EXPECT_TRUE(StatusRowShowed("*** INTERRUPTED. Press <ESC>")) << StatusRows();
  EXPECT_EQ(interrupted.text, "ab");
  EXPECT_FALSE(interrupted.modified);
}

TEST_F(BlocksTest, ReadBlockRefusals) {
  WatchStatusRow();
  // A name cut at a blank ends the command: the z is typed into the text.
  EXPECT_EQ(EditMarked("|ab", "^K^Rx y<Enter>z").text, "zab");

  // A read error.
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "bad.txt").c_str()), 0);
  const EditResult bad = EditMarked("a|b", "^K^Rbad.txt<Enter><Esc>");
  EXPECT_TRUE(StatusRowShowed("Error reading file C:\\BAD.TXT. Press <ESC>")) << StatusRows();
  EXPECT_EQ(bad.text, "ab");
  EXPECT_TRUE(bad.modified) << "set when the file opened";
  EXPECT_EQ(NextFreeHandle(), DosFiles::kFirstHandle);
}

// The room for a read is the room left less 500 bytes; a file that fills it is refused.
TEST_F(BlocksTest, ReadBlockRoom) {
  WatchStatusRow();
  // A text of one character: during the run it ends at 2 (its CR), so the room left is
  // 59868 - 2 and the room given to the file 59366 bytes.
  constexpr std::size_t kGiven = 59868 - 2 - 500;
  std::string data;
  while (data.size() < kGiven) data += std::string(78, 'a') + "\r\n";
  dir.Write("small.txt", data.substr(0, kGiven - 1));
  dir.Write("large.txt", data.substr(0, kGiven));

  const EditResult small = EditMarked("x|", "^K^Rsmall.txt<Enter>");
  EXPECT_EQ(small.text.size(), 1 + kGiven - 1);
  EXPECT_EQ(control.BlockEnd - control.BlockBegin, kGiven - 1);
  EXPECT_FALSE(StatusRowShowed("WARNING")) << "501 bytes are left";

  const EditResult large = EditMarked("x|", "^K^Rlarge.txt<Enter><Esc>");
  EXPECT_EQ(large.text, "x");
  EXPECT_TRUE(StatusRowShowed("ERROR: Out of space. Press <ESC>")) << StatusRows();
  EXPECT_EQ(NextFreeHandle(), DosFiles::kFirstHandle);

  // 500 bytes or less left: refused before reading.
  status_rows.clear();
  std::string full;
  while (full.size() < 59868 - 501) full += std::string(78, 'b') + "\r\n";
  full.resize(59868 - 501);  // 500 left once the run has appended its CR
  dir.Write("tiny.txt", "t");
  const EditResult crowded = Edit(full, "^K^Rtiny.txt<Enter><Esc>");
  EXPECT_EQ(crowded.text, full);
  EXPECT_TRUE(StatusRowShowed("ERROR: Out of space. Press <ESC>")) << StatusRows();
  EXPECT_EQ(NextFreeHandle(), DosFiles::kFirstHandle);
}

// A full name longer than the full-name area (71 characters) is refused, never cut.
TEST_F(BlocksTest, AFullNameThatDoesNotFitIsRefused) {
  WatchStatusRow();
  dir.MakeDir("d");
  dir.MakeDir("d/deep");
  files.MapDrive('D', dir / "d", "deep");
  // D:\deep\ (8) + the name + .BAS (4): 59 characters fit exactly, 60 do not.
  const std::string fits(59, 'f'), too_long(60, 'g');
  dir.Write("d/deep/" + fits + ".bas", "in");
  dir.Write("d/deep/" + too_long + ".bas", "out");

  EXPECT_EQ(EditMarked("|x", "^K^Rd:" + fits + "<Enter>").text, "inx");
  const EditResult refused = EditMarked("|x", "^K^Rd:" + too_long + "<Enter><Esc>^U<Esc>");
  EXPECT_EQ(refused.text, "x");
  std::string upper(too_long.size(), 'G');
  EXPECT_TRUE(StatusRowShowed("File D:\\DEEP\\" + upper.substr(0, 40))) << StatusRows();

  EditMarked("[x]|", "^K^Wd:" + fits + "<Enter>y");
  EXPECT_EQ(dir.Read("d/deep/" + fits + ".bas"), "x\x1A");
  EditMarked("[x]|", "^K^Wd:" + too_long + "<Enter>y<Esc>^U<Esc>");
  EXPECT_EQ(dir.Read("d/deep/" + too_long + ".bas"), "out") << "not overwritten";
  EXPECT_TRUE(StatusRowShowed("Unable to create D:\\DEEP\\" + upper.substr(0, 40))) << StatusRows();
}

TEST_F(BlocksTest, AWrappedPromptIsClearedFromTheText) {
  // The prompt and a 64-character name run over the status row onto the first text row.
  const EditResult got =
      EditMarked("|first line\r\nsecond", "^K^R" + std::string(64, 'q') + "<Enter><Esc>^U<Esc>");
  EXPECT_EQ(got.text, "first line\r\nsecond");
  EXPECT_EQ(Row(1).substr(0, 12), "first line  ");
}

}  // namespace
}  // namespace corvane
