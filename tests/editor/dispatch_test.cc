// The installation block, key-sequence matching and the command table.
#include "editor/dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/editor_harness.h"

namespace corvane {
namespace {

// Length in bytes of a key table up to and including its end byte.
std::size_t TableLength(const std::uint8_t* table) {
  // Steps from count byte to count byte, so a 00h inside a key sequence does not end the walk as
  // it would with strlen. For {2, 0Bh, 02h, 1, 0Bh, 0} the index goes 0, 3, 5 and the result is 6.
  std::size_t at = 0;
  while (table[at] != 0) at += 1 + table[at];
  return at + 1;
}

int EntryCount(const std::uint8_t* table) {
  // Counts the placeholder entries (1, FFh) as well, so the result is the number of command slots
  // and not of usable sequences.
  int count = 0;
  for (std::size_t at = 0; table[at] != 0; at += 1 + table[at]) ++count;
  return count;
}

TEST(InstallationBlockTest, LaidOutByteForByte) {
  const std::uint8_t* block = kInstallationBlock.data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 32),
            "QUORVANTELLIX INSTALLATION AREA,");
  // The offsets below follow from the sizes: 32 bytes of text and this byte put the first table at
  // 33. It has 300 bytes of room, the delimiter set 32, so the second table starts at 365.
  EXPECT_EQ(block[32], 0x01);
  EXPECT_EQ(SecondaryKeyTable(), block + 33);
  EXPECT_EQ(DelimiterSet(), block + 333);
  EXPECT_EQ(PrimaryKeyTable(), block + 365);
  // 63 count bytes, the key bytes and one end byte: 63 + 83 + 1 = 147 here and 63 + 97 + 1 = 161
  // for the primary table.
  EXPECT_EQ(TableLength(SecondaryKeyTable()), 147u);
  EXPECT_EQ(TableLength(PrimaryKeyTable()), 161u);
  EXPECT_EQ(EntryCount(SecondaryKeyTable()), 63);
  EXPECT_EQ(EntryCount(PrimaryKeyTable()), 63);
  // The unused room behind each table must be zero up to the next field, bytes 180 to 332 and 526
  // to 664.
  for (std::size_t i = 33 + 147; i < 333; ++i) EXPECT_EQ(block[i], 0) << i;
  for (std::size_t i = 365 + 161; i < 665; ++i) EXPECT_EQ(block[i], 0) << i;
  // The set holds 24 characters and ends at the 00h. The bytes 41h behind it only fill the field
  // up to 32, but they belong to the layout, so memcmp checks them too.
  const std::uint8_t delimiters[32] = {0x3C, 0x3E, 0x2C, 0x5B, 0x5D, 0x2E, 0x2A, 0x2B,
                                       0x2D, 0x2F, 0x24, 0x3A, 0x3D, 0x28, 0x29, 0x7B,
                                       0x7D, 0x5E, 0x23, 0x5C, 0x27, 0x3B, 0x09, 0x20,
                                       0x00, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
  EXPECT_EQ(std::memcmp(DelimiterSet(), delimiters, 32), 0);
  EXPECT_EQ(BlankSet()[0], 0x20);
  EXPECT_EQ(BlankSet()[1], 0x00);
  EXPECT_EQ(BlankSet()[2], 0x41);
}

TEST(InstallationBlockTest, TablesStartAsDelivered) {
  // The entries have different lengths: Enter is one byte, while the cursor keys are a 00h
  // followed by the scan code.
  const std::uint8_t secondary_start[] = {1, 0x0D, 2, 0x00, 0x4B, 2, 0x00, 0x4D};
  const std::uint8_t primary_start[] = {1, 0x0D, 1, 0x13, 1, 0x04, 1, 0x01};
  EXPECT_EQ(std::memcmp(SecondaryKeyTable(), secondary_start, sizeof secondary_start), 0);
  EXPECT_EQ(std::memcmp(PrimaryKeyTable(), primary_start, sizeof primary_start), 0);
}

// The delivered key tables, byte for byte: per command in command order its key count and keys
// (1, FFh: no key), then the ending 0.
TEST(InstallationBlockTest, KeyTablesAreTheDeliveredBytes) {
  const std::uint8_t secondary[147] = {
      0x01, 0x0D, 0x02, 0x00, 0x4B, 0x02, 0x00, 0x4D, 0x02, 0x00, 0x73, 0x02, 0x00, 0x74, 0x02,
      0x00, 0x48, 0x02, 0x00, 0x50, 0x01, 0xFF, 0x01, 0xFF, 0x02, 0x00, 0x49, 0x02, 0x00, 0x51,
      0x02, 0x00, 0x47, 0x02, 0x00, 0x4F, 0x02, 0x00, 0x77, 0x02, 0x00, 0x75, 0x02, 0x00, 0x84,
      0x02, 0x00, 0x76, 0x01, 0xFF, 0x01, 0xFF, 0x02, 0x00, 0x12, 0x02, 0x00, 0x2D, 0x01, 0xFF,
      0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x02, 0x00, 0x52,
      0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x02, 0x00, 0x53, 0x01, 0x08, 0x02, 0x00,
      0x41, 0x02, 0x00, 0x42, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01,
      0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF,
      0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01,
      0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x00,
  };
  const std::uint8_t primary[161] = {
      0x01, 0x0D, 0x01, 0x13, 0x01, 0x04, 0x01, 0x01, 0x01, 0x06, 0x01, 0x05, 0x01, 0x18, 0x01,
      0x17, 0x01, 0x1A, 0x01, 0x12, 0x01, 0x03, 0x02, 0x11, 0x13, 0x02, 0x11, 0x04, 0x02, 0x11,
      0x05, 0x02, 0x11, 0x18, 0x02, 0x11, 0x12, 0x02, 0x11, 0x03, 0x01, 0xFF, 0x01, 0xFF, 0x01,
      0xFF, 0x01, 0xFF, 0x02, 0x11, 0x02, 0x02, 0x11, 0x0B, 0x02, 0x11, 0x10, 0x02, 0x11, 0x30,
      0x02, 0x11, 0x31, 0x02, 0x11, 0x32, 0x02, 0x11, 0x33, 0x01, 0x16, 0x01, 0x0E, 0x01, 0x19,
      0x02, 0x11, 0x19, 0x01, 0x14, 0x01, 0x07, 0x01, 0x7F, 0x02, 0x0B, 0x02, 0x02, 0x0B, 0x0B,
      0x02, 0x0B, 0x14, 0x02, 0x0B, 0x08, 0x02, 0x0B, 0x30, 0x02, 0x0B, 0x31, 0x02, 0x0B, 0x32,
      0x02, 0x0B, 0x33, 0x02, 0x0B, 0x03, 0x02, 0x0B, 0x16, 0x02, 0x0B, 0x19, 0x02, 0x0B, 0x12,
      0x02, 0x0B, 0x17, 0x01, 0xFF, 0x02, 0x0B, 0x10, 0x02, 0x0B, 0x04, 0x01, 0x09, 0x02, 0x11,
      0x09, 0x02, 0x0F, 0x14, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x01, 0xFF, 0x02, 0x11, 0x0C,
      0x02, 0x11, 0x06, 0x02, 0x11, 0x01, 0x01, 0x0C, 0x01, 0x10, 0x00,
  };
  // The length comes from the expected array, so the ending 0 is compared as well. Vectors let a
  // failure print the bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(SecondaryKeyTable(), SecondaryKeyTable() + sizeof secondary),
            std::vector<std::uint8_t>(std::begin(secondary), std::end(secondary)));
  EXPECT_EQ(std::vector<std::uint8_t>(PrimaryKeyTable(), PrimaryKeyTable() + sizeof primary),
            std::vector<std::uint8_t>(std::begin(primary), std::end(primary)));
}

TEST(MatchTableTest, NormalisesEveryKeyButTheFirst) {
  struct Case {
    // Some literals in the cases are split behind a hex escape because a following b, B or digit
    // would be read as part of the escape. No sequence here contains 00h, where the conversion to
    // std::string would stop.
    std::string keys;
    MatchResult result;
    // The position of the entry in the table, which is also the command number. It is not checked
    // for kNone, so the 0 in those cases means nothing.
    int command;
  } cases[] = {
      {"\x0B\x02", MatchResult::kFull, 35},  // ^K ^B MarkBlockBegin
      {"\x0B"
       "b",
       MatchResult::kFull, 35},  // ^K b
      {"\x0B"
       "B",
       MatchResult::kFull, 35},            // ^K B
      {"\x0B", MatchResult::kPrefix, 35},  // the first entry that ^K begins
      {"\x0B"
       "z",
       MatchResult::kNone, 0},
      {"\x11"
       "0",
       MatchResult::kFull, 24},  // ^Q 0 GotoMarker0
      {"\x11"
       "3",
       MatchResult::kFull, 27},
      {"\x11\x10", MatchResult::kFull, 23},  // ^Q ^P
      {"\x11"
       "p",
       MatchResult::kFull, 23},
      {"\x0F"
       "t",
       MatchResult::kFull, 53},          // ^O t ToggleTabMode
      {"\x7F", MatchResult::kFull, 34},  // DeleteCharLeft
      {"\x0D", MatchResult::kFull, 0},
      {"s", MatchResult::kNone, 0},  // the first key is compared exactly
      {"\x10", MatchResult::kFull, 62},
  };
  for (const Case& c : cases) {
    // No valid index, so a match that fails to store its entry number is noticed.
    int index = -1;
    const MatchResult got =
        MatchTable(PrimaryKeyTable(), reinterpret_cast<const std::uint8_t*>(c.keys.data()),
                   static_cast<int>(c.keys.size()), index);
    EXPECT_EQ(got, c.result) << "keys of length " << c.keys.size() << " first " << int(c.keys[0]);
    if (c.result != MatchResult::kNone) {
      EXPECT_EQ(index, c.command) << int(c.keys[0]);
    }
  }
}

TEST(MatchTableTest, ScanCodesAreComparedExactly) {
  // Behind a 00h the scan code is not normalised: 'S' (53h) is Del, 's' (73h) Ctrl-Left.
  const std::uint8_t del[] = {0x00, 0x53};
  // The two codes differ only in letter case. If both were folded to one case, Del would already
  // match entry 3, which stands before entry 33.
  const std::uint8_t ctrl_left[] = {0x00, 0x73};
  int index = -1;
  EXPECT_EQ(MatchTable(SecondaryKeyTable(), del, 2, index), MatchResult::kFull);
  EXPECT_EQ(index, 33);
  EXPECT_EQ(MatchTable(SecondaryKeyTable(), ctrl_left, 2, index), MatchResult::kFull);
  EXPECT_EQ(index, 3);
}

TEST(MatchTableTest, FirstEntryDecidesEvenAsPrefix) {
  // A sequence that is a prefix of an earlier entry waits even if a later entry equals it.
  const std::uint8_t table[] = {2, 0x0B, 0x02, 1, 0x0B, 0};
  const std::uint8_t keys[] = {0x0B};
  int index = -1;
  EXPECT_EQ(MatchTable(table, keys, 1, index), MatchResult::kPrefix);
  // The scan stops at entry 0, which ^K begins, and never gets to entry 1, which ^K equals.
  EXPECT_EQ(index, 0);
}

TEST(CommandTableTest, NoKeySequenceHidesAnotherCommand) {
  // The tables are matched entry by entry, so a sequence equal to another command's, or the
  // start of it, would make one of the two unreachable; one command may have a sequence in
  // both tables.
  auto hides = [](const CommandKeys& a, const CommandKeys& b) {
    // Length 0 means no sequence. Without this test the comparison of zero bytes would succeed and
    // commands lacking a sequence would be reported as hiding others.
    if (a.length == 0 || b.length == 0) return false;
    // Comparing only the shorter length finds equal sequences and prefixes in either direction: ^K
    // against ^K^B compares one byte and counts as hiding.
    const std::uint8_t n = std::min(a.length, b.length);
    return std::equal(a.bytes, a.bytes + n, b.bytes);
  };
  for (int i = 0; i < kCommandCount; ++i) {
    // Starting at i + 1 takes each pair once and never compares a command with itself, which may
    // repeat a sequence in its two tables.
    for (int j = i + 1; j < kCommandCount; ++j) {
      const Command& a = kCommandTable[i];
      const Command& b = kCommandTable[j];
      for (const CommandKeys* ka : {&a.primary, &a.secondary})
        for (const CommandKeys* kb : {&b.primary, &b.secondary})
          EXPECT_FALSE(hides(*ka, *kb)) << a.name << " and " << b.name;
    }
  }
}

TEST(CommandTableTest, UnassignedEntriesAreUnreachable) {
  // These numbers have the placeholder in both tables. A placeholder in one table alone does not
  // make a command unassigned: 19 and 20 have keys only in the secondary table.
  for (int reserved : {17, 18, 48, 54, 55, 56, 57}) {
    const std::uint8_t* tables[] = {PrimaryKeyTable(), SecondaryKeyTable()};
    for (const std::uint8_t* table : tables) {
      std::size_t at = 0;
      // Entries vary in length, so entry n can only be found by stepping over the n entries before
      // it.
      for (int i = 0; i < reserved; ++i) at += 1 + table[at];
      EXPECT_EQ(table[at], 1) << reserved;
      EXPECT_EQ(table[at + 1], 0xFF) << reserved;
    }
  }
  // Both names stand behind unassigned numbers. The placeholders must keep their slots, since
  // dropping one would shift every later command number.
  EXPECT_STREQ(kCommandTable[50].name, "ExitEditor");
  EXPECT_STREQ(kCommandTable[62].name, "LiteralChar");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using testing::EditorTest;

// Adds nothing to EditorTest; it only gives these tests their own suite name.
class ReadCommandTest : public EditorTest {};

TEST_F(ReadCommandTest, SequencesCharactersAndLiterals) {
  struct Case {
    const char* name;
    const char* text;
    // The x at the end of several cases shows where the sequence stopped: it must be typed as
    // text, while the keys before it leave no trace.
    const char* keys;
    const char* result;
  } cases[] = {
      {"^K then z drops both keys", "|ab", "^Kzx", "xab"},
      {"^Q then a digit", "|ab", "^Q3x", "xab"},
      {"80h has no entry: typed", "|ab", "\x80",
       "\x80"
       "ab"},
      {"FFh reaches no unassigned entry: typed", "|ab", "\xFF",
       "\xFF"
       "ab"},
      {"^P^L enters a form feed", "|ab", "^P^L",
       "\x0C"
       "ab"},
      {"^P then a blank does nothing", "|ab", "^P x", "xab"},
      {"an unbound control key does nothing", "|ab", "^]x", "xab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Edit(c.text, c.keys).text, c.result) << c.name;
}

TEST_F(ReadCommandTest, FormFeedShowsAsLInTheStatusColour) {
  Edit("|ab", "^P^L");
  // The text begins on screen row 1, below the status line. The byte 0Ch is drawn as one cell, so
  // the a follows in column 1.
  EXPECT_EQ(machine.screen.cell(1, 0), (Cell{'L', 0x0E}));
  EXPECT_EQ(machine.screen.cell(1, 1), (Cell{'a', 0x1F}));
}

TEST_F(ReadCommandTest, PrefixKeysShowOnTheStatusLineUntilTheNextTurn) {
  // One entry for each wait for a key: before ^Q, before the 3 and then at the next turn. The size
  // is asserted first because the entries are indexed.
  std::vector<std::string> status;
  frontend.on_wait = [&](const Screen& screen, int) {
    status.push_back(testing::RowText(screen, 0));
  };
  Edit("|ab", "^Q3");
  ASSERT_GE(status.size(), 3u);
  EXPECT_EQ(status[1].substr(0, 2), "^Q") << "shown while the second key is awaited";
  EXPECT_EQ(status[2].substr(0, 6), "      ") << "blanked at the next turn";
}

TEST_F(ReadCommandTest, EveryCommandShiftsThePositionHistory) {
  // ^V does not move, but being a command it shifts the history: ^Q^P then returns to
  // where End left the cursor, not to where Down did.
  EXPECT_EQ(Edit("|ab\r\ncd", "<Down><End>^V^QP").column, 3);
  // Typed characters leave the history alone.
  EXPECT_EQ(Edit("|ab\r\ncd", "<Down><End>xy^QP").column, 1);
}

}  // namespace
}  // namespace corvane
