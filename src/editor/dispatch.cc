// The installation block, the command table, key-sequence matching and the edit loop.
#include "editor/dispatch.h"

#include <array>
#include <cstring>
#include <string_view>

#include "editor/blocks.h"
#include "editor/commands.h"
#include "editor/display.h"
#include "editor/find.h"
#include "editor/print.h"
#include "editor/text_buffer.h"
#include "platform/machine.h"

namespace corvane {

namespace {

// ---- The installation block ----

constexpr std::uint8_t kUnassigned = 0xFF;
constexpr std::uint8_t kDelimiterEnd = 0x41;  // 'A' ends the delimiter set

// A key sequence of up to three bytes; length 0 is an unassigned entry.
struct Keys {
  std::uint8_t length = 0;
  std::uint8_t bytes[3] = {};
};
constexpr Keys None() { return Keys{}; }
constexpr Keys Ctrl(char letter) { return Keys{1, {static_cast<std::uint8_t>(letter - '@')}}; }
constexpr Keys Byte(std::uint8_t b) { return Keys{1, {b}}; }
constexpr Keys Ctrl2(char first, char second) {
  return Keys{2, {static_cast<std::uint8_t>(first - '@'), static_cast<std::uint8_t>(second - '@')}};
}
constexpr Keys CtrlDigit(char first, char digit) {
  return Keys{2, {static_cast<std::uint8_t>(first - '@'), static_cast<std::uint8_t>(digit)}};
}
constexpr Keys Extended(std::uint8_t scan) { return Keys{2, {0x00, scan}}; }

// Command index -> primary keys, secondary keys (the delivered bindings).
struct Binding {
  Keys primary, secondary;
};
constexpr Binding kBindings[kCommandCount] = {
    {Ctrl('M'), Ctrl('M')},             // 0 NewLine
    {Ctrl('S'), Extended(0x4B)},        // 1 CharLeft: Left
    {Ctrl('D'), Extended(0x4D)},        // 2 CharRight: Right
    {Ctrl('A'), Extended(0x73)},        // 3 WordLeft: Ctrl-Left
    {Ctrl('F'), Extended(0x74)},        // 4 WordRight: Ctrl-Right
    {Ctrl('E'), Extended(0x48)},        // 5 LineUp: Up
    {Ctrl('X'), Extended(0x50)},        // 6 LineDown: Down
    {Ctrl('W'), None()},                // 7 ScrollUp
    {Ctrl('Z'), None()},                // 8 ScrollDown
    {Ctrl('R'), Extended(0x49)},        // 9 PageUp: PgUp
    {Ctrl('C'), Extended(0x51)},        // 10 PageDown: PgDn
    {Ctrl2('Q', 'S'), Extended(0x47)},  // 11 LineStart: Home
    {Ctrl2('Q', 'D'), Extended(0x4F)},  // 12 LineEnd: End
    {Ctrl2('Q', 'E'), Extended(0x77)},  // 13 CursorToWindowTop: Ctrl-Home
    {Ctrl2('Q', 'X'), Extended(0x75)},  // 14 CursorToWindowBottom: Ctrl-End
    {Ctrl2('Q', 'R'), Extended(0x84)},  // 15 TextStart: Ctrl-PgUp
    {Ctrl2('Q', 'C'), Extended(0x76)},  // 16 TextEnd: Ctrl-PgDn
    {None(), None()},                   // 17 Reserved17
    {None(), None()},                   // 18 Reserved18
    {None(), Extended(0x12)},           // 19 PreviousError: Alt-E
    {None(), Extended(0x2D)},           // 20 NextError: Alt-X
    {Ctrl2('Q', 'B'), None()},          // 21 GotoBlockBegin
    {Ctrl2('Q', 'K'), None()},          // 22 GotoBlockEnd
    {Ctrl2('Q', 'P'), None()},          // 23 GotoPreviousPosition
    {CtrlDigit('Q', '0'), None()},      // 24 GotoMarker0
    {CtrlDigit('Q', '1'), None()},      // 25 GotoMarker1
    {CtrlDigit('Q', '2'), None()},      // 26 GotoMarker2
    {CtrlDigit('Q', '3'), None()},      // 27 GotoMarker3
    {Ctrl('V'), Extended(0x52)},        // 28 ToggleInsert: Ins
    {Ctrl('N'), None()},                // 29 InsertLine
    {Ctrl('Y'), None()},                // 30 DeleteLine
    {Ctrl2('Q', 'Y'), None()},          // 31 DeleteToLineEnd
    {Ctrl('T'), None()},                // 32 DeleteWord
    {Ctrl('G'), Extended(0x53)},        // 33 DeleteChar: Del
    {Byte(0x7F), Ctrl('H')},            // 34 DeleteCharLeft
    {Ctrl2('K', 'B'), Extended(0x41)},  // 35 MarkBlockBegin: F7
    {Ctrl2('K', 'K'), Extended(0x42)},  // 36 MarkBlockEnd: F8
    {Ctrl2('K', 'T'), None()},          // 37 MarkWord
    {Ctrl2('K', 'H'), None()},          // 38 ToggleBlockDisplay
    {CtrlDigit('K', '0'), None()},      // 39 SetMarker0
    {CtrlDigit('K', '1'), None()},      // 40 SetMarker1
    {CtrlDigit('K', '2'), None()},      // 41 SetMarker2
    {CtrlDigit('K', '3'), None()},      // 42 SetMarker3
    {Ctrl2('K', 'C'), None()},          // 43 CopyBlock
    {Ctrl2('K', 'V'), None()},          // 44 MoveBlock
    {Ctrl2('K', 'Y'), None()},          // 45 DeleteBlock
    {Ctrl2('K', 'R'), None()},          // 46 ReadBlock
    {Ctrl2('K', 'W'), None()},          // 47 WriteBlock
    {None(), None()},                   // 48 Reserved48
    {Ctrl2('K', 'P'), None()},          // 49 PrintBlock
    {Ctrl2('K', 'D'), None()},          // 50 ExitEditor
    {Ctrl('I'), None()},                // 51 Tab
    {Ctrl2('Q', 'I'), None()},          // 52 ToggleAutoIndent
    {Ctrl2('O', 'T'), None()},          // 53 ToggleTabMode
    {None(), None()},                   // 54 Reserved54
    {None(), None()},                   // 55 Reserved55
    {None(), None()},                   // 56 Reserved56
    {None(), None()},                   // 57 Reserved57
    {Ctrl2('Q', 'L'), None()},          // 58 RestoreLine
    {Ctrl2('Q', 'F'), None()},          // 59 Find
    {Ctrl2('Q', 'A'), None()},          // 60 FindReplace
    {Ctrl('L'), None()},                // 61 FindNext
    {Ctrl('P'), None()},                // 62 LiteralChar
};

// The delivered word delimiters: < > , [ ] . * + - / $ : = ( ) { } ^ # \ ' ; TAB blank NUL.
constexpr std::string_view kDelimiters("<>,[].*+-/$:=(){}^#\\';\t \0", 25);
constexpr char kMarker[] = "QUORVANTELLIX INSTALLATION AREA,";

// Layout: marker (32), 01h, secondary table (300), delimiter set (32), primary table (300).
constexpr std::size_t kSecondaryOffset = 33;
constexpr std::size_t kDelimiterOffset = 333;
constexpr std::size_t kPrimaryOffset = 365;
constexpr std::size_t kTableSize = 300;
constexpr std::size_t kBlankSetOffset = kDelimiterOffset + kDelimiters.find(' ');

template <typename Pick>
constexpr void WriteTable(std::array<std::uint8_t, kInstallationBlockSize>& block, std::size_t at,
                          Pick pick) {
  for (const Binding& binding : kBindings) {
    const Keys keys = pick(binding);
    if (keys.length == 0) {
      block[at++] = 1;
      block[at++] = kUnassigned;
      continue;
    }
    block[at++] = keys.length;
    for (int i = 0; i < keys.length; ++i) block[at++] = keys.bytes[i];
  }
  block[at] = 0;  // the end of the table; the rest stays 0
}

constexpr std::array<std::uint8_t, kInstallationBlockSize> MakeInstallationBlock() {
  std::array<std::uint8_t, kInstallationBlockSize> block{};
  for (std::size_t i = 0; i < 32; ++i) block[i] = static_cast<std::uint8_t>(kMarker[i]);
  block[32] = 0x01;
  WriteTable(block, kSecondaryOffset, [](const Binding& b) { return b.secondary; });
  for (std::size_t i = 0; i < 32; ++i)
    block[kDelimiterOffset + i] =
        i < kDelimiters.size() ? static_cast<std::uint8_t>(kDelimiters[i]) : kDelimiterEnd;
  WriteTable(block, kPrimaryOffset, [](const Binding& b) { return b.primary; });
  return block;
}

}  // namespace

// The block lives in the program's constant data with its marker, so an installation tool can
// find it in the program file and patch the key tables and delimiters.
[[gnu::used]] constinit const std::array<std::uint8_t, kInstallationBlockSize> kInstallationBlock =
    MakeInstallationBlock();

const std::uint8_t* SecondaryKeyTable() { return kInstallationBlock.data() + kSecondaryOffset; }
const std::uint8_t* PrimaryKeyTable() { return kInstallationBlock.data() + kPrimaryOffset; }
const std::uint8_t* DelimiterSet() { return kInstallationBlock.data() + kDelimiterOffset; }
const std::uint8_t* BlankSet() { return kInstallationBlock.data() + kBlankSetOffset; }

bool IsDelimiter(const Engine& e, std::uint8_t byte) {
  for (const std::uint8_t* d = e.delimiters ? e.delimiters : DelimiterSet(); *d != kDelimiterEnd;
       ++d)
    if (*d == byte) return true;
  return false;
}

// ---- Matching ----

namespace {

std::uint8_t Normalise(std::uint8_t key) {
  if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  if (key >= 'A' && key <= 'Z') key = static_cast<std::uint8_t>(key - 'A' + 1);
  return key;
}

}  // namespace

MatchResult MatchTable(const std::uint8_t* table, const std::uint8_t* keys, int count, int& index) {
  int i = 0;
  for (const std::uint8_t* entry = table; entry && entry[0] != 0; entry += 1 + entry[0], ++i) {
    const int length = entry[0];
    if (length < count) continue;
    // The one-byte FFh entry marks a command no key reaches: a typed FFh is a character.
    if (length == 1 && entry[1] == kUnassigned) continue;
    bool same = entry[1] == keys[0];
    for (int k = 1; same && k < count; ++k) {
      const std::uint8_t typed = entry[k] != 0x00 ? Normalise(keys[k]) : keys[k];
      same = typed == entry[k + 1];
    }
    if (!same) continue;
    index = i;
    return length == count ? MatchResult::kFull : MatchResult::kPrefix;
  }
  return MatchResult::kNone;
}

ReadResult ReadCommand(Engine& e) {
  const std::uint8_t first = NextKey(e);
  if (e.key_pasted) return {ReadResult::Kind::kPasted, first, 0};
  if (first >= 0x20 && first < 0x7F) return {ReadResult::Kind::kCharacter, first, 0};
  e.key_sequence[0] = first;
  e.key_count = 1;
  bool shown = false;
  for (;;) {
    int index = 0;
    MatchResult match = MatchTable(e.control.ExitKeys, e.key_sequence, e.key_count, index);
    if (match == MatchResult::kFull) throw EndRun{static_cast<EditorExitCode>(index)};
    if (match == MatchResult::kNone) {
      match = MatchTable(SecondaryKeyTable(), e.key_sequence, e.key_count, index);
      if (match == MatchResult::kNone)
        match = MatchTable(PrimaryKeyTable(), e.key_sequence, e.key_count, index);
      if (match == MatchResult::kFull) return {ReadResult::Kind::kCommand, first, index};
    }
    if (match == MatchResult::kNone || e.key_count == 3) {
      if (first >= 0x20) return {ReadResult::Kind::kCharacter, first, 0};
      return {ReadResult::Kind::kUnbound, first, 0};
    }
    // A prefix: show the keys typed so far unless more are waiting, and take the next.
    if (!KeyPending(e)) {
      ShowPrefixKeys(e);
      shown = true;
    }
    e.key_sequence[e.key_count++] = NextKey(e);
    // A paste after a prefix key is typed; the prefix is dropped.
    if (e.key_pasted) return {ReadResult::Kind::kPasted, e.key_sequence[e.key_count - 1], 0};
    if (shown && !KeyPending(e)) ShowPrefixKeys(e);
  }
}

// ---- The commands of this module ----

namespace {

void DoNothing(Engine&) {}

void ExitEditor(Engine&) { throw EndRun{-1}; }

void LiteralChar(Engine& e) {
  if (!KeyPending(e)) {
    e.key_sequence[0] = 0x10;  // ^P
    e.key_count = 1;
    ShowPrefixKeys(e);
  }
  const std::uint8_t key = NextKey(e);
  if (key != ' ') TypeChar(e, key);
}

}  // namespace

const Command kCommandTable[kCommandCount] = {
    {"NewLine", NewLine},
    {"CharLeft", CharLeft},
    {"CharRight", CharRight},
    {"WordLeft", WordLeft},
    {"WordRight", WordRight},
    {"LineUp", LineUp},
    {"LineDown", LineDown},
    {"ScrollUp", ScrollUp},
    {"ScrollDown", ScrollDown},
    {"PageUp", PageUp},
    {"PageDown", PageDown},
    {"LineStart", LineStart},
    {"LineEnd", LineEnd},
    {"CursorToWindowTop", CursorToWindowTop},
    {"CursorToWindowBottom", CursorToWindowBottom},
    {"TextStart", TextStart},
    {"TextEnd", TextEnd},
    {"Reserved17", DoNothing},
    {"Reserved18", DoNothing},
    {"PreviousError", PreviousError},
    {"NextError", NextError},
    {"GotoBlockBegin", GotoBlockBegin},
    {"GotoBlockEnd", GotoBlockEnd},
    {"GotoPreviousPosition", GotoPreviousPosition},
    {"GotoMarker0", GotoMarker0},
    {"GotoMarker1", GotoMarker1},
    {"GotoMarker2", GotoMarker2},
    {"GotoMarker3", GotoMarker3},
    {"ToggleInsert", ToggleInsert},
    {"InsertLine", InsertLine},
    {"DeleteLine", DeleteLine},
    {"DeleteToLineEnd", DeleteToLineEnd},
    {"DeleteWord", DeleteWord},
    {"DeleteChar", DeleteChar},
    {"DeleteCharLeft", DeleteCharLeft},
    {"MarkBlockBegin", MarkBlockBegin},
    {"MarkBlockEnd", MarkBlockEnd},
    {"MarkWord", MarkWord},
    {"ToggleBlockDisplay", ToggleBlockDisplay},
    {"SetMarker0", SetMarker0},
    {"SetMarker1", SetMarker1},
    {"SetMarker2", SetMarker2},
    {"SetMarker3", SetMarker3},
    {"CopyBlock", CopyBlock},
    {"MoveBlock", MoveBlock},
    {"DeleteBlock", DeleteBlock},
    {"ReadBlock", ReadBlock},
    {"WriteBlock", WriteBlock},
    {"Reserved48", DoNothing},
    {"PrintBlock", PrintBlock},
    {"ExitEditor", ExitEditor},
    {"Tab", Tab},
    {"ToggleAutoIndent", ToggleAutoIndent},
    {"ToggleTabMode", ToggleTabMode},
    {"Reserved54", DoNothing},
    {"Reserved55", DoNothing},
    {"Reserved56", DoNothing},
    {"Reserved57", DoNothing},
    {"RestoreLine", RestoreLine},
    {"Find", Find},
    {"FindReplace", FindReplace},
    {"FindNext", FindNext},
    {"LiteralChar", LiteralChar},
};

// ---- The edit loop ----

namespace {

void Turn(Engine& e) {
  EnsureLineLoaded(e);
  // The cursor never rests on a TAB filler between commands.
  while (e.LineBuffer[e.CursorIndex] == kFiller && e.CursorIndex < kLineContentMax) {
    CharRight(e);
    EnsureLineLoaded(e);
  }
  RefreshWindow(e);
  if (e.MessageShown) {
    e.MessageShown = false;
    // Without an idle hook to call there is nothing to poll for: the wait blocks.
    if (e.control.IdleHook) {
      while (!KeyPending(e)) {
      }
    } else if (!KeyPending(e)) {
      e.machine->keyboard.WaitPending();
    }
  }
  if (e.prefix_width > 0) BlankPrefixKeys(e);
  UpdateStatus(e);
  const ReadResult read = ReadCommand(e);
  switch (read.kind) {
    case ReadResult::Kind::kCharacter:
      TypeChar(e, read.byte);
      break;
    case ReadResult::Kind::kPasted:
      TypePasted(e, read.byte);
      break;
    case ReadResult::Kind::kUnbound:
      break;
    case ReadResult::Kind::kCommand:
      e.EarlierLine = e.PreviousLine;
      e.EarlierIndex = e.PreviousIndex;
      e.PreviousLine = e.CurrentLine;
      e.PreviousIndex = e.CursorIndex;
      kCommandTable[read.command].handler(e);
      break;
  }
}

}  // namespace

void EditLoop(Engine& e) {
  for (;;) {
    try {
      for (;;) Turn(e);
    } catch (const AbandonCommand&) {
      e.ScreenOutput = true;
      e.line_down_running = false;
    }
  }
}

}  // namespace corvane
