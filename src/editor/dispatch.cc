// The command table with the installation block generated from it, the added commands, and the
// edit loop.
#include "editor/dispatch.h"

#include <array>
#include <cstring>
#include <string_view>

#include "editor/blocks.h"
#include "editor/commands.h"
#include "editor/find.h"
#include "editor/key_input.h"
#include "editor/print.h"
#include "editor/status_line.h"
#include "editor/text_buffer.h"
#include "editor/undo.h"
#include "editor/window.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/scan_codes.h"

namespace corvane {

namespace {

// ---- The installation block ----

using Keys = CommandKeys;
// Length 0 stands for "no key" in the command table only; WriteTable turns it into a one-byte FFh
// entry in the installation block.
constexpr Keys None() { return Keys{}; }
// Expects an upper-case letter: 'M' (4Dh) less '@' (40h) gives 0Dh, while 'm' would give 2Dh,
// which is no control code.
constexpr Keys Ctrl(char letter) { return Keys{1, {static_cast<std::uint8_t>(letter - '@')}}; }
constexpr Keys Byte(std::uint8_t b) { return Keys{1, {b}}; }
// Both keys are stored as control codes, so ('Q', 'S') becomes 11h 13h. MatchTable folds the typed
// second key the same way, and one entry serves ^Q^S, ^QS and ^Qs.
constexpr Keys Ctrl2(char first, char second) {
  return Keys{2, {static_cast<std::uint8_t>(first - '@'), static_cast<std::uint8_t>(second - '@')}};
}
// The digit keeps its character code, so ('Q', '0') becomes 11h 30h; Normalise leaves digits as
// they are.
constexpr Keys CtrlDigit(char first, char digit) {
  return Keys{2, {static_cast<std::uint8_t>(first - '@'), static_cast<std::uint8_t>(digit)}};
}
// An extended key: 00h and its scan code.
constexpr Keys Ext(std::uint8_t scan) { return Keys{2, {0x00, scan}}; }

// ---- The commands of this module ----

void DoNothing(Engine&) {}

// The exception leaves Turn and also EditLoop, which catches only AbandonCommand. Matched exit
// keys give indexes from 0 up, so -1 can't be mistaken for one.
void ExitEditor(Engine&) { throw EndRun{-1}; }

// ^K^S: the run ends for the host to save the text; it runs the editor again where it was.
void SaveAndGoOn(Engine& e) {
  e.go_on_index = e.line.CursorIndex;
  e.go_on_offset = static_cast<std::uint16_t>(CursorTextPosition(e.pos, e.line));
  throw EndRun{kSaveAndGoOn};
}

void LiteralChar(Engine& e) {
  if (!KeyPending(e)) {
    e.keys.key_sequence[0] = 0x10;  // ^P
    e.keys.key_count = 1;
    ShowPrefixKeys(ConsoleOf(e), e.keys, e.window);
  }
  const std::uint8_t key = NextKey(e);
  if (key != ' ') TypeChar(e, key);
}

}  // namespace

// ---- The command table ----

// One row per command, numbered in the comment: its name, its handler, and its delivered keys
// in the primary and the secondary key table (None(): no key). The installation block's two
// key tables are generated from the key columns.
// clang-format off
constexpr Command kCommandTable[kCommandCount] = {
    {"NewLine", NewLine, Ctrl('M'), Ctrl('M')},                                            // 0
    {"CharLeft", CharLeft, Ctrl('S'), Ext(scan::kLeft)},                                   // 1
    {"CharRight", CharRight, Ctrl('D'), Ext(scan::kRight)},                                // 2
    {"WordLeft", WordLeft, Ctrl('A'), Ext(scan::kCtrlLeft)},                               // 3
    {"WordRight", WordRight, Ctrl('F'), Ext(scan::kCtrlRight)},                            // 4
    {"LineUp", LineUp, Ctrl('E'), Ext(scan::kUp)},                                         // 5
    {"LineDown", LineDown, Ctrl('X'), Ext(scan::kDown)},                                   // 6
    {"ScrollUp", ScrollUp, Ctrl('W'), None()},                                             // 7
    {"ScrollDown", ScrollDown, Ctrl('Z'), None()},                                         // 8
    {"PageUp", PageUp, Ctrl('R'), Ext(scan::kPgUp)},                                       // 9
    {"PageDown", PageDown, Ctrl('C'), Ext(scan::kPgDn)},                                   // 10
    {"LineStart", LineStart, Ctrl2('Q', 'S'), Ext(scan::kHome)},                           // 11
    {"LineEnd", LineEnd, Ctrl2('Q', 'D'), Ext(scan::kEnd)},                                // 12
    {"CursorToWindowTop", CursorToWindowTop, Ctrl2('Q', 'E'), Ext(scan::kCtrlHome)},       // 13
    {"CursorToWindowBottom", CursorToWindowBottom, Ctrl2('Q', 'X'), Ext(scan::kCtrlEnd)},  // 14
    {"TextStart", TextStart, Ctrl2('Q', 'R'), Ext(scan::kCtrlPgUp)},                       // 15
    {"TextEnd", TextEnd, Ctrl2('Q', 'C'), Ext(scan::kCtrlPgDn)},                           // 16
    {"Reserved17", DoNothing, None(), None()},                                             // 17
    {"Reserved18", DoNothing, None(), None()},                                             // 18
    {"PreviousError", PreviousError, None(), Ext(scan::Letter('E'))},                      // 19
    {"NextError", NextError, None(), Ext(scan::Letter('X'))},                              // 20
    {"GotoBlockBegin", GotoBlockBegin, Ctrl2('Q', 'B'), None()},                           // 21
    {"GotoBlockEnd", GotoBlockEnd, Ctrl2('Q', 'K'), None()},                               // 22
    {"GotoPreviousPosition", GotoPreviousPosition, Ctrl2('Q', 'P'), None()},               // 23
    {"GotoMarker0", GotoMarker0, CtrlDigit('Q', '0'), None()},                             // 24
    {"GotoMarker1", GotoMarker1, CtrlDigit('Q', '1'), None()},                             // 25
    {"GotoMarker2", GotoMarker2, CtrlDigit('Q', '2'), None()},                             // 26
    {"GotoMarker3", GotoMarker3, CtrlDigit('Q', '3'), None()},                             // 27
    {"ToggleInsert", ToggleInsert, Ctrl('V'), Ext(scan::kIns)},                            // 28
    {"InsertLine", InsertLine, Ctrl('N'), None()},                                         // 29
    {"DeleteLine", DeleteLine, Ctrl('Y'), None()},                                         // 30
    {"DeleteToLineEnd", DeleteToLineEnd, Ctrl2('Q', 'Y'), None()},                         // 31
    {"DeleteWord", DeleteWord, Ctrl('T'), None()},                                         // 32
    {"DeleteChar", DeleteChar, Ctrl('G'), Ext(scan::kDel)},                                // 33
    {"DeleteCharLeft", DeleteCharLeft, Byte(0x7F), Ctrl('H')},                             // 34
    {"MarkBlockBegin", MarkBlockBegin, Ctrl2('K', 'B'), Ext(scan::F(7))},                  // 35
    {"MarkBlockEnd", MarkBlockEnd, Ctrl2('K', 'K'), Ext(scan::F(8))},                      // 36
    {"MarkWord", MarkWord, Ctrl2('K', 'T'), None()},                                       // 37
    {"ToggleBlockDisplay", ToggleBlockDisplay, Ctrl2('K', 'H'), None()},                   // 38
    {"SetMarker0", SetMarker0, CtrlDigit('K', '0'), None()},                               // 39
    {"SetMarker1", SetMarker1, CtrlDigit('K', '1'), None()},                               // 40
    {"SetMarker2", SetMarker2, CtrlDigit('K', '2'), None()},                               // 41
    {"SetMarker3", SetMarker3, CtrlDigit('K', '3'), None()},                               // 42
    {"CopyBlock", CopyBlock, Ctrl2('K', 'C'), None()},                                     // 43
    {"MoveBlock", MoveBlock, Ctrl2('K', 'V'), None()},                                     // 44
    {"DeleteBlock", DeleteBlock, Ctrl2('K', 'Y'), None()},                                 // 45
    {"ReadBlock", ReadBlock, Ctrl2('K', 'R'), None()},                                     // 46
    {"WriteBlock", WriteBlock, Ctrl2('K', 'W'), None()},                                   // 47
    {"Reserved48", DoNothing, None(), None()},                                             // 48
    {"PrintBlock", PrintBlock, Ctrl2('K', 'P'), None()},                                   // 49
    {"ExitEditor", ExitEditor, Ctrl2('K', 'D'), None()},                                   // 50
    {"Tab", Tab, Ctrl('I'), None()},                                                       // 51
    {"ToggleAutoIndent", ToggleAutoIndent, Ctrl2('Q', 'I'), None()},                       // 52
    {"ToggleTabMode", ToggleTabMode, Ctrl2('O', 'T'), None()},                             // 53
    {"Reserved54", DoNothing, None(), None()},                                             // 54
    {"Reserved55", DoNothing, None(), None()},                                             // 55
    {"Reserved56", DoNothing, None(), None()},                                             // 56
    {"Reserved57", DoNothing, None(), None()},                                             // 57
    {"RestoreLine", RestoreLine, Ctrl2('Q', 'L'), None()},                                 // 58
    {"Find", Find, Ctrl2('Q', 'F'), None()},                                               // 59
    {"FindReplace", FindReplace, Ctrl2('Q', 'A'), None()},                                 // 60
    {"FindNext", FindNext, Ctrl('L'), None()},                                             // 61
    {"LiteralChar", LiteralChar, Ctrl('P'), None()},                                       // 62
};
// clang-format on

// The added commands, one row each: name, handler, key. Their keys are looked for after the
// installation block's tables, and each is one those tables leave unbound, so no key of the
// block changes its meaning; the block itself is generated from the command table alone.
// clang-format off
constexpr AddedCommand kAddedCommandTable[kAddedCommandCount] = {
    {"Undo", Undo, Ctrl('U')},                       // 63
    {"Redo", Redo, Byte(0x1E)},                      // 64: ^^, Ctrl-6
    {"SaveAndGoOn", SaveAndGoOn, Ctrl2('K', 'S')},   // 65
    {"GotoLine", GotoLine, Ctrl2('Q', 'N')},         // 66
};
// clang-format on

namespace {

// A missing row would be left without a name.
constexpr bool EveryRowNamed() {
  // The array always has kCommandCount elements. With too few initialisers the last ones are
  // zero-filled and their name is null, even when the forgotten row belongs in the middle; too
  // many initialisers don't compile anyway.
  for (const Command& command : kCommandTable)
    if (command.name == nullptr) return false;
  return true;
}
static_assert(EveryRowNamed(), "a row of the command table is missing");

constexpr bool Named(int index, std::string_view name) {
  return std::string_view(kCommandTable[index].name) == name;
}
static_assert(Named(command::kNewLine, "NewLine") && Named(command::kCharLeft, "CharLeft") &&
              Named(command::kCharRight, "CharRight") && Named(command::kWordLeft, "WordLeft") &&
              Named(command::kWordRight, "WordRight") && Named(command::kLineUp, "LineUp") &&
              Named(command::kLineDown, "LineDown") && Named(command::kNextError, "NextError") &&
              Named(command::kDeleteCharLeft, "DeleteCharLeft") &&
              Named(command::kMarkBlockBegin, "MarkBlockBegin") &&
              Named(command::kExitEditor, "ExitEditor") &&
              Named(command::kLiteralChar, "LiteralChar"));

// Every key sequence fits its table entry: up to three bytes, nothing behind them.
constexpr bool KeysWellFormed(const Keys& keys) {
  // The length is checked first because the loop below and WriteTable both index bytes with it.
  if (keys.length > 3) return false;
  for (int i = keys.length; i < 3; ++i)
    if (keys.bytes[i] != 0) return false;
  return true;
}
// Every binding reaches a command: a reserved row (a number without a command) has no keys.
constexpr bool EveryBindingReachesACommand() {
  for (const Command& command : kCommandTable) {
    if (!KeysWellFormed(command.primary) || !KeysWellFormed(command.secondary)) return false;
    // A reserved row only keeps its number occupied, so that the rows after it keep theirs. A key
    // bound to it would be swallowed by DoNothing.
    if (std::string_view(command.name).starts_with("Reserved") &&
        (command.primary.length != 0 || command.secondary.length != 0))
      return false;
  }
  return true;
}
static_assert(EveryBindingReachesACommand());

// The delivered word delimiters: < > , [ ] . * + - / $ : = ( ) { } ^ # \ ' ; TAB blank NUL.
constexpr std::string_view kDelimiters("<>,[].*+-/$:=(){}^#\\';\t \0", 25);
// Exactly 32 characters; the terminating NUL is the array's 33rd element and isn't copied into the
// block.
constexpr char kMarker[] = "QUORVANTELLIX INSTALLATION AREA,";

static_assert(kBlankSetOffset == kDelimiterOffset + kDelimiters.find(' '));

// Writes one entry per command in table order, each a length byte followed by its keys: ^Q^S
// becomes 02h 11h 13h. The entry's position is the command number that MatchTable reports, so a
// command without a key must still take up an entry.
template <typename Pick>
constexpr void WriteTable(std::array<std::uint8_t, kInstallationBlockSize>& block, std::size_t at,
                          Pick pick) {
  for (const Command& command : kCommandTable) {
    const Keys keys = pick(command);
    if (keys.length == 0) {
      // A length of 0 would end the table here and cut off the commands behind it, so the
      // placeholder is a one-byte entry with FFh as its key.
      block[at++] = 1;
      block[at++] = kUnassigned;
      continue;
    }
    block[at++] = keys.length;
    for (int i = 0; i < keys.length; ++i) block[at++] = keys.bytes[i];
  }
  block[at] = 0;  // the end of the table; the rest stays 0
}

// Evaluated at compile time, since the block it fills is constinit. The array starts zeroed, which
// leaves the unused tail of each key table at 0.
constexpr std::array<std::uint8_t, kInstallationBlockSize> MakeInstallationBlock() {
  std::array<std::uint8_t, kInstallationBlockSize> block{};
  for (std::size_t i = 0; i < 32; ++i) block[i] = static_cast<std::uint8_t>(kMarker[i]);
  block[32] = 0x01;
  WriteTable(block, kSecondaryOffset, [](const Command& c) { return c.secondary; });
  // The 25 delimiters are followed by seven bytes of 41h, so the scan in IsDelimiter finds its end
  // inside the area.
  for (std::size_t i = 0; i < 32; ++i)
    block[kDelimiterOffset + i] =
        i < kDelimiters.size() ? static_cast<std::uint8_t>(kDelimiters[i]) : kDelimiterEnd;
  WriteTable(block, kPrimaryOffset, [](const Command& c) { return c.primary; });
  return block;
}

}  // namespace

// The block lives in the program's constant data with its marker, so an installation tool can
// find it in the program file and patch the key tables and delimiters.
[[gnu::used]] constinit const std::array<std::uint8_t, kInstallationBlockSize> kInstallationBlock =
    MakeInstallationBlock();

namespace {

constexpr std::array<std::uint8_t, kAddedKeyTableSize> MakeAddedKeyTable() {
  std::array<std::uint8_t, kAddedKeyTableSize> table{};
  std::size_t at = 0;
  for (const AddedCommand& command : kAddedCommandTable) {
    table[at++] = command.keys.length;
    for (int i = 0; i < command.keys.length; ++i) table[at++] = command.keys.bytes[i];
  }
  table[at] = 0;
  return table;
}

}  // namespace

constinit const std::array<std::uint8_t, kAddedKeyTableSize> kAddedKeyTable = MakeAddedKeyTable();

CommandHandler HandlerOf(int command) {
  return command < kCommandCount ? kCommandTable[command].handler
                                 : kAddedCommandTable[command - kCommandCount].handler;
}

// ---- The edit loop ----

namespace {

void Turn(Engine& e) {
  EnsureLineLoaded(e);
  // The cursor never rests on a TAB filler between commands.
  while (e.line.LineBuffer[e.line.CursorIndex] == kFiller && e.line.CursorIndex < kLineContentMax) {
    CharRight(e);
    EnsureLineLoaded(e);
  }
  RefreshWindow(e);
  if (e.line.MessageShown) {
    e.line.MessageShown = false;
    // Without an idle hook to call there is nothing to poll for: the wait blocks.
    if (e.control.IdleHook) {
      while (!KeyPending(e)) {
      }
    } else if (!KeyPending(e)) {
      WaitForKey(e);
    }
  }
  if (e.window.prefix_width > 0) BlankPrefixKeys(ConsoleOf(e), e.window);
  UpdateStatus(e);
  const ReadResult read = ReadCommand(e);
  switch (read.kind) {
    case ReadResult::Kind::kCharacter:
      BeforeTyping(e, false);
      TypeChar(e, read.byte);
      break;
    case ReadResult::Kind::kPasted:
      BeforeTyping(e, true);
      TypePasted(e, read.byte);
      break;
    case ReadResult::Kind::kUnbound:
      break;
    case ReadResult::Kind::kCommand:
      e.pos.history.earlier.line = e.pos.history.previous.line;
      e.pos.history.earlier.index = e.pos.history.previous.index;
      e.pos.history.previous.line = e.pos.CurrentLine;
      e.pos.history.previous.index = e.line.CursorIndex;
      BeforeCommand(e);
      HandlerOf(read.command)(e);
      CloseUndoStep(e);
      break;
  }
}

}  // namespace

void EditLoop(Engine& e) {
  for (;;) {
    try {
      for (;;) Turn(e);
    } catch (const AbandonCommand&) {
      // The command's scoped values have put back the state it changed for its length; what it
      // changed of the text before it was abandoned is one step.
      CloseUndoStep(e);
    }
  }
}

}  // namespace corvane
