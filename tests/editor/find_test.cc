// Find and replace: the comparisons and options on a bare work area, the commands as key
// scripts on a text with the cursor marked.
#include "editor/find.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "editor/control.h"
#include "editor/engine.h"
#include "editor/host.h"
#include "editor/run.h"
#include "support/editor_harness.h"

namespace corvane {
namespace {

using testing::EditorTest;
using testing::EditResult;
using testing::ParseKeys;

// ---- The comparisons, on a work area of its own ----

struct Match {
  TextPos first, end;
  bool operator==(const Match&) const = default;
};

// Searches text (given its final CR and sentinel, as in a run) for pattern with options, from
// position from, over the whole text or the block [block_begin, block_end) with L.
std::optional<Match> Search(std::string text, std::string_view pattern, std::string_view options,
                            TextPos from = 0, TextPos block_begin = 0, TextPos block_end = 0) {
  text += "\r\n";
  Engine e;
  e.store.text = reinterpret_cast<std::uint8_t*>(text.data());
  e.store.text_end = static_cast<TextPos>(text.size() - 1);
  e.prompts.FindField.length = static_cast<std::uint8_t>(pattern.size());
  pattern.copy(e.prompts.FindField.chars, pattern.size());
  e.prompts.OptionsField.length = static_cast<std::uint8_t>(options.size());
  options.copy(e.prompts.OptionsField.chars, options.size());
  e.pos.BlockBegin = block_begin;
  e.pos.BlockEnd = block_end;
  e.pos.SearchRangeStart = 0;
  e.pos.SearchRangeEnd = e.store.text_end - 1;
  ParseFindOptions(e);
  e.pos.SearchPosition = from;
  TextPos cursor = 0;
  if (!SearchText(e, cursor)) return std::nullopt;
  EXPECT_EQ(cursor,
            (e.prompts.SearchMode & search::kBackwards) ? e.pos.SearchPosition : e.pos.match_end);
  return Match{e.pos.SearchPosition, e.pos.match_end};
}

struct SearchCase {
  const char* text;
  const char* pattern;
  const char* options;
  std::optional<Match> match;
};

void CheckSearches(const std::vector<SearchCase>& cases) {
  for (const SearchCase& c : cases)
    EXPECT_EQ(Search(c.text, c.pattern, c.options), c.match)
        << "\"" << c.pattern << "\" /" << c.options << " in \"" << c.text << "\"";
}

TEST(SearchTextTest, CaseOfLetters) {
  CheckSearches({
      {"10 PRINT X", "Print", "", std::nullopt},
      {"10 PRINT X", "Print", "U", Match{3, 8}},
      {"10 Print X", "Print", "", Match{3, 8}},
      {"10 print X", "PRINT", "u", Match{3, 8}},
      // Only letters of the pattern match the other case: @ 40h and ` 60h, [ 5Bh and { 7Bh
      // differ only in bit 20h.
      {"a`b", "@", "U", std::nullopt},
      {"a`b", "a@", "U", std::nullopt},
      {"x{", "[", "U", std::nullopt},
      {"a@b", "A@", "U", Match{0, 2}},
  });
}

TEST(SearchTextTest, WholeWordsByLettersAndDigits) {
  CheckSearches({
      {"IF A", "IF", "W", Match{0, 2}},
      {"X=(IF)", "IF", "W", Match{3, 5}},
      {"IFF", "IF", "W", std::nullopt},
      {"XIF", "IF", "W", std::nullopt},
      {"IF1", "IF", "W", std::nullopt},
      {"2IF", "IF", "W", std::nullopt},
      {"_IF$", "IF", "W", Match{1, 3}},
      {"IFF IF", "IF", "W", Match{4, 6}},
      {"\x80IF\xE9", "IF", "W", Match{1, 3}},
      {"if a", "IF", "WU", Match{0, 2}},
      {"IFF", "IF", "", Match{0, 2}},
  });
}

TEST(SearchTextTest, SoundsLike) {
  CheckSearches({
      {"Smyth", "Smith", "S", Match{0, 5}},
      {"Smithe", "Smith", "S", Match{0, 6}},
      {"smith", "Smith", "S", Match{0, 5}},
      {"Smiths", "Smith", "S", std::nullopt},
      {"Smith2", "Smith", "S", std::nullopt},
      {"Mr Smyth, Esq", "Smith", "S", Match{3, 8}},
      {"xSmyth", "Smith", "S", std::nullopt},
      {"Rupert", "Robert", "S", Match{0, 6}},
      {"Rupert", "Robert", "", std::nullopt},
      {"Smmmith", "Smith", "S", Match{0, 7}},
      {"Snith", "Smith", "S", Match{0, 5}},
      {"Sith", "Smith", "S", std::nullopt},
      {"Smi", "Smith", "S", std::nullopt},
      // After the first byte only codes count: any digit stands for a digit, any blank or
      // punctuation for its kind.
      {"A9", "A1", "S", Match{0, 2}},
      {"A\tB", "A.B", "S", std::nullopt},
      {"A B", "A.B", "S", Match{0, 3}},
      {"A,B", "A.B", "S", Match{0, 3}},
      // The last word of the text: the match ends at the end of the range.
      {"x Smyth", "Smith", "S", Match{2, 7}},
  });
}

TEST(SearchTextTest, WithinTheRange) {
  // A match must lie wholly inside [SearchRangeStart, SearchRangeEnd).
  EXPECT_EQ(Search("abcabc", "ab", "L", 2, 2, 4), std::nullopt);
  EXPECT_EQ(Search("abcabc", "ab", "L", 3, 3, 5), (Match{3, 5}));
  EXPECT_EQ(Search("ab", "ab\r", "", 0), std::nullopt) << "the final CR is outside the range";
  // With S, the match ends at the end of the block; the byte behind it is not looked at.
  EXPECT_EQ(Search("Smythe", "Smith", "SL", 0, 0, 5), (Match{0, 5}));
  EXPECT_EQ(Search("Smythe", "Smith", "S"), (Match{0, 6}));
  // The block's edges are word boundaries.
  EXPECT_EQ(Search("XIFX", "IF", "WL", 1, 1, 3), (Match{1, 3}));
}

TEST(SearchTextTest, Directions) {
  // Forwards the first candidate is SearchPosition itself, backwards the byte before it.
  EXPECT_EQ(Search("ab ab ab", "ab", "", 3), (Match{3, 5}));
  EXPECT_EQ(Search("ab ab ab", "ab", "B", 3), (Match{0, 2}));
  EXPECT_EQ(Search("ab ab ab", "ab", "B", 4), (Match{3, 5}));
  EXPECT_EQ(Search("ab ab ab", "ab", "B", 0), std::nullopt);
  EXPECT_EQ(Search("ab ab ab", "ab", "", 7), std::nullopt);
  EXPECT_EQ(Search("abc", "", "", 2), (Match{2, 2})) << "the empty string matches in place";
  EXPECT_EQ(Search("abc", "", "B", 2), (Match{2, 2}));
}

TEST(ParseFindOptionsTest, DigitsFormOneCountAndLettersAddFlags) {
  struct Case {
    const char* options;
    std::uint8_t mode;
    std::uint16_t count;
  } cases[] = {
      {"", 0, 1},
      {"0", 0, 1},
      {"1", 0, 1},
      {"2W5", search::kWholeWords, 25},
      {"w u n g b l s", 0x7F, 1},
      {"G10N", search::kGlobal | search::kNoQuestions, 10},
      {"65537", 0, 1},  // 16-bit: wraps to 1
      {"70000", 0, 4464},
      {"x?!R", 0, 1},
  };
  for (const Case& c : cases) {
    Engine e;
    e.prompts.OptionsField.length = static_cast<std::uint8_t>(std::strlen(c.options));
    std::strcpy(e.prompts.OptionsField.chars, c.options);
    ParseFindOptions(e);
    EXPECT_EQ(e.prompts.SearchMode, c.mode) << c.options;
    EXPECT_EQ(e.prompts.RepeatCount, c.count) << c.options;
  }
  Engine e;
  e.prompts.SearchMode = search::kReplace | search::kBackwards;
  e.prompts.OptionsField.length = 1;
  e.prompts.OptionsField.chars[0] = 'g';
  e.pos.BlockBegin = 5;
  e.pos.BlockEnd = 9;
  e.pos.SearchRangeEnd = 40;
  ParseFindOptions(e);
  EXPECT_EQ(e.prompts.SearchMode, search::kReplace | search::kBackwards | search::kGlobal)
      << "flags are only added";
  EXPECT_EQ(e.pos.SearchRangeEnd, 40u);
  e.prompts.OptionsField.chars[0] = 'L';
  ParseFindOptions(e);
  EXPECT_EQ(e.pos.SearchRangeStart, 5u);
  EXPECT_EQ(e.pos.SearchRangeEnd, 9u);
}

TEST(CharClassTableTest, ClassesAndCodes) {
  EXPECT_EQ(kCharClassTable['Q'].sound, 0);
  EXPECT_EQ(kCharClassTable['q'].sound, 0);
  EXPECT_EQ(kCharClassTable['x'].sound, 2);
  EXPECT_EQ(kCharClassTable['R'].sound, 6);
  EXPECT_EQ(kCharClassTable['5'].sound, 7);
  EXPECT_EQ(kCharClassTable[' '].sound, 8);
  EXPECT_EQ(kCharClassTable['`'].sound, 8);
  EXPECT_EQ(kCharClassTable[0x7F].sound, 8);
  EXPECT_EQ(kCharClassTable[0x0D].sound, 9);
  EXPECT_EQ(kCharClassTable[0x80].sound, 9);
  int letters = 0, digits = 0;
  for (const CharClass& c : kCharClassTable) {
    letters += c.letter;
    digits += c.digit;
  }
  EXPECT_EQ(letters, 52);
  EXPECT_EQ(digits, 10);
}

// ---- The commands ----

class FindTest : public EditorTest {
 protected:
  // What a session leaves: the text, line and column, every screen row and the cursor.
  struct Outcome {
    EditResult result;
    std::vector<std::string> rows;
    int cursor_row = 0, cursor_column = 0;
  };
  Outcome EditAndLook(std::string_view text, std::string_view keys) {
    Outcome outcome;
    outcome.result = Edit(text, keys);
    for (int row = 0; row < 25; ++row) outcome.rows.push_back(Row(row));
    outcome.cursor_row = machine.screen.cursor_row();
    outcome.cursor_column = machine.screen.cursor_column();
    return outcome;
  }
  static void ExpectSameOutcome(const Outcome& got, const Outcome& expected) {
    EXPECT_EQ(got.result.text, expected.result.text);
    EXPECT_EQ(got.result.line, expected.result.line);
    EXPECT_EQ(got.result.column, expected.result.column);
    EXPECT_EQ(got.rows, expected.rows);
    EXPECT_EQ(got.cursor_row, expected.cursor_row);
    EXPECT_EQ(got.cursor_column, expected.cursor_column);
  }

  FindTest() {
    frontend.on_wait = [this](const Screen& screen, int wait_ms) {
      if (wait_ms < 0) {
        status_rows.push_back(testing::RowText(screen, 0));
        return;
      }
      // The replace question blinks the cursor with pauses: the user answers in one.
      ++pauses;
      if (!answers_.empty()) {
        machine.keyboard.Push(answers_.front());
        answers_.pop_front();
      }
    };
  }

  // Keys typed while the replace question waits, one for each question.
  void Answer(std::string_view keys) {
    for (std::uint16_t key : ParseKeys(keys)) answers_.push_back(key);
  }

  // Edit with a block: '[' and ']' in the text mark BlockBegin and BlockEnd.
  EditResult EditWithBlock(std::string_view text, std::string_view keys) {
    std::string plain;
    TextPos begin = 0, end = 0;
    for (char ch : text) {
      const auto at = static_cast<TextPos>(plain.size() - (plain.find('|') != std::string::npos));
      if (ch == '[')
        begin = at;
      else if (ch == ']')
        end = at;
      else
        plain.push_back(ch);
    }
    Edit(plain, "");  // sets the editor up on the text
    control.BlockBegin = static_cast<std::uint16_t>(begin);
    control.BlockEnd = static_cast<std::uint16_t>(end);
    for (std::uint16_t key : ParseKeys(keys)) frontend.Keys({key});
    frontend.Keys({0x0B, 0x04});
    EXPECT_EQ(RunEditor(control, ""), -1);
    EditResult result;
    result.text.assign(reinterpret_cast<const char*>(control.Text), control.TextLength);
    const Engine& e = EngineOf(control);
    result.line =
        1 + static_cast<int>(std::count(control.Text, control.Text + e.pos.CurrentLine, '\n'));
    result.column = e.line.CursorIndex + 1;
    result.modified = (control.StateFlags & kModified) != 0;
    return result;
  }

  bool StatusShown(std::string_view text) const {
    for (const std::string& row : status_rows)
      if (row.compare(0, text.size(), text) == 0) return true;
    return false;
  }

  std::vector<std::string> status_rows;  // row 0 at each wait for a key
  int pauses = 0;

 private:
  std::deque<std::uint16_t> answers_;
};

struct Case {
  const char* name;
  const char* text;  // '|' marks the cursor
  const char* keys;
  const char* result;
  int column;
  int line = 1;
};

constexpr char kNotFound[] = "Search string not found. Press <ESC>";

TEST_F(FindTest, CursorAfterFind) {
  const Case cases[] = {
      {"behind the match", "|ab PRINT cd", "^Q^FPRINT<Enter><Enter>x", "ab PRINTx cd", 10},
      {"a match at the cursor is found forwards", "ab |ab", "^Q^Fab<Enter><Enter>x", "ab abx", 7},
      {"the second match with 2", "|a x a x a", "^Q^Fa<Enter>2<Enter>x", "a x ax x a", 7},
      {"the second whole word with 2w", "|IFF IF IF", "^Q^FIF<Enter>2w<Enter>x", "IFF IF IFx", 11},
      {"backwards on the first byte", "a x a| x a", "^Q^Fa<Enter>b<Enter>x", "a x xa x a", 6},
      {"backwards a match at the cursor is not found", "a x |a x a", "^Q^Fa<Enter>B<Enter>x",
       "xa x a x a", 2},
      {"G: behind the last match", "|a x a x a", "^Q^Fa<Enter>G<Enter>x", "a x a x ax", 11},
      {"G with B: on the match nearest the start", "a x a x |a", "^Q^Fa<Enter>GB<Enter>x",
       "xa x a x a", 2},
      {"G without a match: the range start", "ab|c", "^Q^Fz<Enter>G<Enter>x", "xabc", 2},
      {"G and B without a match: the range end", "a|bc", "^Q^Fz<Enter>gb<Enter>x", "abcx", 5},
      {"a CR LF pattern", "|ab\r\ncd", "^Q^F^P^M^P^J<Enter><Enter>x", "ab\r\nxcd", 2, 2},
      {"the empty string: in place", "ab|c", "^Q^F<Enter><Enter>x", "abxc", 4},
      {"the empty string beyond the line: its end", "ab|", "<Right><Right>^Q^F<Enter><Enter>x",
       "abx", 4},
      {"the empty string with G: the range start", "ab|c", "^Q^F<Enter>G<Enter>x", "xabc", 2},
      {"a match after the cursor's line", "ab|\r\ncd ab", "^Q^Fab<Enter><Enter>x", "ab\r\ncd abx",
       7, 2},
  };
  for (const Case& c : cases) {
    const EditResult got = Edit(c.text, c.keys);
    EXPECT_EQ(got.text, c.result) << c.name;
    EXPECT_EQ(got.line, c.line) << c.name;
    EXPECT_EQ(got.column, c.column) << c.name;
    EXPECT_FALSE(StatusShown(kNotFound)) << c.name;
  }
}

TEST_F(FindTest, FindLeavesTheTextUnmodified) {
  EXPECT_FALSE(Edit("|ab cd", "^Q^Fcd<Enter><Enter>").modified);
  EXPECT_FALSE(Edit("|ab cd", "^Q^Fcd<Enter>G<Enter>^L").modified);
}

TEST_F(FindTest, TooFewMatchesOrNoneShowTheMessage) {
  const Case cases[] = {
      {"none: the cursor stays", "ab|c", "^Q^Fz<Enter><Enter><Esc>x", "abxc", 4},
      {"none backwards", "ab|c", "^Q^Fz<Enter>B<Enter><Esc>x", "abxc", 4},
      {"fewer than 5: behind the last", "|a a b", "^Q^Fa<Enter>5<Enter><Esc>x", "a ax b", 5},
      {"fewer backwards: on the last", "a a |b", "^Q^Fa<Enter>5B<Enter><Esc>x", "xa a b", 2},
  };
  for (const Case& c : cases) {
    status_rows.clear();
    const EditResult got = Edit(c.text, c.keys);
    EXPECT_EQ(got.text, c.result) << c.name;
    EXPECT_EQ(got.column, c.column) << c.name;
    EXPECT_TRUE(StatusShown(kNotFound)) << c.name;
  }
}

TEST_F(FindTest, FindNextRepeatsTheLastFind) {
  EXPECT_EQ(Edit("|a1 a2 a3", "^Q^Fa<Enter><Enter>^L^Lx").text, "a1 a2 ax3");
  EXPECT_EQ(Edit("a1 a2 a3|", "^Q^Fa<Enter>B<Enter>^Lx").text, "a1 xa2 a3");
  EXPECT_EQ(Edit("a1 a2 a3|", "^Q^Fa<Enter>B<Enter>^L^L^L<Esc>x").text, "xa1 a2 a3")
      << "the one before the first is not found";
}

TEST_F(FindTest, PromptsOfferThePreviousStrings) {
  const EditResult got = Edit("|ab ab ab", "^Q^Fab<Enter>w<Enter>^Q^F<Enter><Enter>x");
  EXPECT_EQ(got.text, "ab abx ab");
  EXPECT_TRUE(StatusShown("Find: ab"));
  EXPECT_TRUE(StatusShown("Options: w"));
}

TEST_F(FindTest, InterruptAtAPromptKeepsWhatWasTyped) {
  status_rows.clear();
  const EditResult got = Edit("|x ab y", "^Q^Fab^U<Esc>^Lz");
  EXPECT_TRUE(StatusShown("*** INTERRUPTED. Press <ESC>"));
  EXPECT_EQ(got.text, "x abz y") << "FindNext searches for what the abandoned prompt took";
}

TEST_F(FindTest, ExitKeyInsideAPromptEndsTheRun) {
  Edit("|ab", "");
  frontend.Keys({0x11, 0x06, 'a', 0x3C00});  // ^Q^F a F2
  EXPECT_EQ(RunEditor(control, ""), 2);
}

TEST_F(FindTest, ReplaceWithAndWithoutQuestions) {
  struct ReplaceCase {
    const char* name;
    const char* text;
    const char* keys;
    const char* answers;
    const char* result;
  } cases[] = {
      {"a to aa in one pass", "|a ba a", "^Q^Aa<Enter>aa<Enter>GN<Enter>x", "", "aa baa aax"},
      {"a longer word shorter", "|hello, hello\r\nhello", "^Q^Ahello<Enter>hi<Enter>gn<Enter>", "",
       "hi, hi\r\nhi"},
      {"once, asked", "|a a a", "^Q^Aa<Enter>b<Enter><Enter>x", "y", "bx a a"},
      {"Y, y and ^Y say yes, others no", "|a a a a a", "^Q^Aa<Enter>b<Enter>G<Enter>", "Yn^Y<Esc>y",
       "b a b a b"},
      {"an extended key says no and goes", "|a a", "^Q^Aa<Enter>b<Enter>G<Enter>x", "<Left>y",
       "a bx"},
      {"backwards", "a a a|", "^Q^Aa<Enter>b<Enter>GBN<Enter>x", "", "xb b b"},
      {"the direction decides which overlap", "|aaa", "^Q^Aaa<Enter>b<Enter>GN<Enter>", "", "ba"},
      {"the direction decides which overlap, backwards", "|aaa", "^Q^Aaa<Enter>b<Enter>GNB<Enter>",
       "", "ab"},
      {"a CR LF pattern joins lines", "|ab\r\ncd\r\nef", "^Q^A^P^M^P^J<Enter>-<Enter>GN<Enter>x",
       "", "ab-cd-xef"},
      {"the empty string, asked", "ab|c", "^Q^A<Enter>Z<Enter><Enter>x", "y", "abZxc"},
      {"the empty string three times", "ab|c", "^Q^A<Enter>Z<Enter>3N<Enter>x", "", "abZZZxc"},
      {"the empty string with G: once", "ab|c", "^Q^A<Enter>Z<Enter>GN<Enter>x", "", "Zxabc"},
      {"the empty string with G and B: once, at the end", "ab|c", "^Q^A<Enter>Z<Enter>GNB<Enter>x",
       "", "abcxZ"},
      {"by nothing", "|a-b-c", "^Q^A-<Enter><Enter>GN<Enter>", "", "abc"},
  };
  for (const ReplaceCase& c : cases) {
    Answer(c.answers);
    const EditResult got = Edit(c.text, c.keys);
    EXPECT_EQ(got.text, c.result) << c.name;
    EXPECT_TRUE(got.modified) << c.name;
  }
}

TEST_F(FindTest, FindNextAfterFindReplaceReplacesAgain) {
  Answer("yy");
  EXPECT_EQ(Edit("|a a a", "^Q^Aa<Enter>b<Enter><Enter>^L").text, "b b a");
  EXPECT_EQ(pauses, 2) << "asked both times";
  pauses = 0;
  EXPECT_EQ(Edit("|a a a", "^Q^Aa<Enter>b<Enter>n<Enter>^L").text, "b b a");
  EXPECT_EQ(pauses, 0) << "N: no questions";
  EXPECT_EQ(Edit("|a a a", "^Q^Aa<Enter>b<Enter>n<Enter>^Q^Fa<Enter><Enter>^Lx").text, "b a ax")
      << "after a Find, FindNext only finds";
}

TEST_F(FindTest, TheQuestionBlinksTheCursor) {
  std::vector<std::pair<int, int>> cursor;
  std::string question;
  std::vector<std::uint8_t> attributes;
  frontend.on_wait = [&](const Screen& screen, int wait_ms) {
    if (wait_ms != 100) return;
    cursor.emplace_back(screen.cursor_row(), screen.cursor_column());
    question = testing::RowText(screen, 0).substr(0, 15);
    attributes = {screen.cell(0, 8).attr, screen.cell(0, 9).attr, screen.cell(0, 11).attr};
    if (cursor.size() == 10) machine.keyboard.Push('y');
  };
  const EditResult got = Edit("ab |PRINT\r\ncd", "^Q^APRINT<Enter>?<Enter><Enter>");
  EXPECT_EQ(got.text, "ab ?\r\ncd");
  EXPECT_EQ(question, "Replace (Y/N): ");
  // Status colour around the letters, text colour for Y and N (the harness's colour palette).
  EXPECT_EQ(attributes, (std::vector<std::uint8_t>{0x0E, 0x1F, 0x1F}));
  const std::pair<int, int> match{1, 8}, behind_question{0, 15};
  ASSERT_EQ(cursor.size(), 10u);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(cursor[i], (i / 4) % 2 == 0 ? match : behind_question) << "pause " << i;
}

TEST_F(FindTest, InterruptAtTheQuestionKeepsTheReplacementsMade) {
  Answer("y^U");
  status_rows.clear();
  const EditResult got = Edit("|a a a", "^Q^Aa<Enter>b<Enter>G<Enter><Esc>x");
  EXPECT_TRUE(StatusShown("*** INTERRUPTED. Press <ESC>"));
  EXPECT_EQ(got.text, "b ax a") << "the cursor stays behind the match asked about";
}

TEST_F(FindTest, LocalSearchStaysInTheBlock) {
  const EditResult got = EditWithBlock("|a [a a a]a", "^Q^Aa<Enter>aa<Enter>LN<Enter>");
  EXPECT_EQ(got.text, "a aa aa aaa");
  EXPECT_EQ(control.BlockBegin, 2);
  EXPECT_EQ(control.BlockEnd, 10) << "the block end moves with each replacement";
  EXPECT_EQ(EditWithBlock("|ab [c ab]c", "^Q^Fabc<Enter>L<Enter>x").text, "ab xc abc")
      << "a match reaching out of the block is not one; the cursor goes to the block begin";
  EXPECT_EQ(EditWithBlock("[Smyth]e", "^Q^Fsmith<Enter>SL<Enter>x").text, "Smythxe");
  EXPECT_EQ(EditWithBlock("a[ a a ]a|", "^Q^Fa<Enter>LB<Enter>x").text, "a xa a a");
}

TEST_F(FindTest, VisitedLinesLoseTrailingBlanksWithoutMovingTheMatch) {
  // Showing a match loads and stores its line; what the store drops must not shift the bytes
  // the replacement takes.
  Answer("yy");
  EXPECT_EQ(Edit("|a b\r\nxbx", "^Q^Ab<Enter><Enter>G<Enter>").text, "a\r\nxx");
  Answer("y");
  EXPECT_EQ(Edit("ax  \r\n|b", "^Q^Ax <Enter>y<Enter>G<Enter>").text, "ay\r\nb")
      << "a match that ran into the dropped blanks ends with the content";
  frontend.burst = true;
  EXPECT_EQ(Edit("|a b\r\nxbx", "^Q^Ab<Enter><Enter>GN<Enter>").text, "a \r\nxx")
      << "with type-ahead no line is visited";
}

TEST_F(FindTest, ReplaceThatRunsOutOfSpace) {
  // The text space of a 64,000-byte buffer is 59,868 bytes, the run's final CR included; this
  // text leaves room for five more.
  std::string text = "a a a a a a a a a a\r\n";
  while (text.size() + 21 <= 59862) text += std::string(19, 'x') + "\r\n";
  text += std::string(59862 - text.size() - 2, 'x') + "\r\n";
  ASSERT_EQ(text.size(), 59862u);
  status_rows.clear();
  const EditResult got = Edit("|" + text, "^Q^Aa<Enter>aa<Enter>GN<Enter><Esc>");
  EXPECT_TRUE(StatusShown("ERROR: Out of space. Press <ESC>"));
  EXPECT_EQ(got.text.substr(0, 26), "aa aa aa aa aa a a a a a\r\n");
  EXPECT_EQ(got.text.size(), 59867u);
  EXPECT_TRUE(got.modified);
}

TEST_F(FindTest, TypeAheadSkipsTheWindowPerMatch) {
  // 2,000 matches in 2,000 lines: without keys waiting every match is shown (the window
  // scrolls with it); with the keys typed ahead the window is drawn once at the end.
  std::string text;
  for (int i = 1000; i < 3000; ++i) text += std::to_string(i) + " PRINT I\r\n";
  const auto changes = [&](bool burst) {
    frontend.burst = burst;
    const std::uint64_t before = machine.screen.generation();
    const EditResult got = Edit("|" + text, "^Q^APRINT<Enter>?<Enter>GN<Enter>");
    EXPECT_EQ(got.text.substr(0, 16), "1000 ? I\r\n1001 ?");
    EXPECT_EQ(got.line, 2000);
    return machine.screen.generation() - before;
  };
  const std::uint64_t shown = changes(false), typed_ahead = changes(true);
  EXPECT_GT(shown, 2000u * 20) << "every match changes most rows of the window";
  EXPECT_LT(typed_ahead, 80u * 25) << "fewer changes than cells on the screen";
}

// Without questions the window is drawn only when a frame is due: the run takes the same steps
// and leaves the same text, cursor and screen as one that draws every match.
TEST_F(FindTest, ReplaceWithoutQuestionsDrawsOnlyWhenAFrameIsDue) {
  struct Script {
    int lines;
    std::string_view keys;
  };
  // lines of text, keys: a window scrolling with the matches, several matches per line, lines
  // grown past the window's width, backwards
  constexpr Script kScripts[] = {
      {1500, "^Q^APRINT<Enter>PRT<Enter>N<Enter>^Q^A <Enter>_<Enter>GN<Enter>"},
      {300, "^Q^AJ<Enter>JJJJJJJJJJJJJJJJJJJJJJJJJJJJJJ<Enter>GN<Enter>"},
      {600, "<C-End>^Q^AI<Enter>II<Enter>GBN<Enter>"},
  };
  struct Run {
    Outcome outcome;
    std::uint64_t changes = 0;
  };
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.keys);
    std::string text = "10 REM\r\n";
    for (int i = 1000; i < 1000 + script.lines; ++i)
      text += std::to_string(i) + " PRINT I: PRINT J: J = J + 1\r\n";
    const auto run = [&](bool frame_due) {
      frontend.frame_due = frame_due;
      const std::uint64_t before = machine.screen.generation();
      Run r;
      r.outcome = EditAndLook("|" + text, script.keys);
      r.changes = machine.screen.generation() - before;
      return r;
    };
    Run drawn, deferred;
    try {
      drawn = run(true);
      deferred = run(false);
    } catch (const testing::ScriptExhausted&) {
      ADD_FAILURE() << "the run waited for more keys: " << Row(0);
      continue;
    }
    EXPECT_NE(drawn.outcome.result.text, text);
    ExpectSameOutcome(deferred.outcome, drawn.outcome);
    EXPECT_LT(deferred.changes * 2, drawn.changes);
  }
}

// A replace-all without questions parks the rest of the text at the top of the buffer while it
// runs, which it cannot do with little room; so the same texts and keys, once with room to spare
// and once with little, must leave the same text, marks, cursor and screen. Random texts (TABs,
// trailing blanks, lone LFs, NULs), marks, cursor moves, search strings and options, with keys
// typed one at a time or ahead.
TEST_F(FindTest, ReplaceAllLeavesTheSameWithTheRestOfTheTextParkedOrNot) {
  constexpr const char* kWords[] = {"PRINT", "print",  "PR", "INT", "X",   "A$",  "T", "GOTO",
                                    "10",    "\"HI\"", ";",  ":",   "Prt", "REM", "x1"};
  constexpr const char* kSeparators[] = {" ", " ", "  ", "", "\t", ", "};
  constexpr const char* kPatterns[] = {"PRINT", "print", "PR", "INT", "X", "A$", " ", "T", "R"};
  constexpr const char* kReplacements[] = {"", "P", "PRT", "PRINTS", "Y", "xx", "_", "Q$"};
  constexpr const char* kMoves[] = {"^X", "^X", "^X", "^E", "^D", "^D", "^S", "^C", "^R", "^F"};
  constexpr const char* kMarks[] = {"^KB", "^KK", "^K0", "^K1"};
  constexpr const char* kOptions[] = {"GN", "GNU", "GNW", "GNUW", "LN", "LNU", "gn"};
  int compared = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    const auto pick = [&random](const auto& table) {
      return std::string(table[random() % std::size(table)]);
    };
    std::string text;
    const int lines = 20 + static_cast<int>(random() % (seed % 4 == 0 ? 400 : 100));
    for (int line = 0; line < lines; ++line) {
      if (random() % 3 != 0) text += std::to_string(10 * (line + 1));
      for (int words = static_cast<int>(random() % 9); words > 0; --words)
        text += pick(kSeparators) + pick(kWords);
      if (random() % 6 == 0) text += "   ";
      if (random() % 40 == 0) text += std::string(1, '\0') + "Z";
      text += random() % 15 == 0 ? "\n" : "\r\n";
    }
    const std::string pattern = pick(kPatterns);
    std::string replacement = pick(kReplacements);
    if (replacement.size() > pattern.size() + 1 || lines > 120)
      replacement.resize(std::min(replacement.size(), pattern.size()));
    std::string keys;
    for (int step = static_cast<int>(random() % 12); step > 0; --step)
      keys += random() % 3 == 0 ? pick(kMarks) : pick(kMoves);
    keys += "^KB^X^X^X^KK" + pick(kMoves) + "^Q^A" + pattern + "<Enter>" + replacement + "<Enter>" +
            pick(kOptions) + "<Enter>";
    keys += "^QP|^QB{^QK}^Q0~^Q1`";
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + keys);

    // Every fourth seed types ahead: the keys after the replace wait while it runs.
    const bool typed_ahead = seed % 4 == 1;
    const auto run = [&](std::uint16_t room) {
      buffer_size = static_cast<std::uint16_t>(kWorkAreaSize + text.size() + room);
      frontend.frame_due = false;
      frontend.burst = typed_ahead;
      return EditAndLook(text, keys);
    };
    Outcome parked, in_place;
    try {
      parked = run(static_cast<std::uint16_t>(60000 - kWorkAreaSize - text.size()));
      in_place = run(800);  // too little room to park, and no warning for these growths
    } catch (const testing::ScriptExhausted&) {
      continue;  // a message waited for a key
    }
    ++compared;
    ExpectSameOutcome(parked, in_place);
  }
  EXPECT_GE(compared, 50);
}

}  // namespace
}  // namespace corvane
