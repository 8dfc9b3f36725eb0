// Messages and prompts on the status row: a message in its colour, a prompt string read with
// the editing keys of the command table, the wait for Esc, the yes/no question and the ^U that
// abandons a command.
#include "editor/prompts.h"

#include <algorithm>
#include <string_view>

#include "editor/key_input.h"
#include "editor/key_tables.h"
#include "editor/text_bytes.h"
#include "editor/video.h"
#include "editor/window.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace corvane {

namespace {

constexpr std::uint8_t kBackspace = 0x08, kEscape = 0x1B, kCtrlR = 0x12, kCtrlU = 0x15;

// Shows a prompt character in the text colour: a control character as ^ and the letter.
void EchoChar(Engine& e, std::uint8_t ch) {
  SelectColour(e.display, kTextColour);
  ConsoleText(ConsoleOf(e), EchoText(ch));
}

void EraseLastChar(Engine& e, PromptString& field) {
  if (field.length == 0) return;
  const std::uint8_t ch = static_cast<std::uint8_t>(field.chars[--field.length]);
  SelectColour(e.display, kTextColour);
  for (int columns = ch < 0x20 ? 2 : 1; columns > 0; --columns) {
    ConsoleChar(ConsoleOf(e), kBackspace);
    ConsoleChar(ConsoleOf(e), ' ');
    ConsoleChar(ConsoleOf(e), kBackspace);
  }
}

void EraseAll(Engine& e, PromptString& field) {
  while (field.length > 0) EraseLastChar(e, field);
}

// Brings back characters of the previous string (which stay in the field behind its length).
void RestoreUpTo(Engine& e, PromptString& field, int previous) {
  while (field.length < previous)
    EchoChar(e, static_cast<std::uint8_t>(field.chars[field.length++]));
}

void AppendChar(Engine& e, PromptString& field, std::uint8_t ch, bool first_key, int& previous) {
  if (first_key) EraseAll(e, field);
  if (field.length >= field.max_length) return;
  field.chars[field.length++] = static_cast<char>(ch);
  EchoChar(e, ch);
  previous = std::max<int>(previous, field.length);
}

}  // namespace

// ---- Messages ----

void ResetPromptState(Engine& e) {
  e.prompts.FindField = PromptString{30};
  e.prompts.ReplaceField = PromptString{30};
  e.prompts.OptionsField = PromptString{10};
  e.prompts.FileNameField = PromptString{64};
  e.prompts.LineNumberField = PromptString{5};
  e.prompts.find_history = PromptHistory{};
  e.prompts.replace_history = PromptHistory{};
  std::fill(std::begin(e.prompts.path_buffer), std::end(e.prompts.path_buffer), '\0');
}

void OpenMessageLine(Engine& e, bool finish_refresh_first) {
  if (finish_refresh_first) FinishRefresh(e);
  e.window.StatusDrawn = false;
  PlaceCursor(ConsoleOf(e), 0, 0);
  SelectColour(e.display, kTextColour);
  ClearRow(e, 0);
  PlaceCursor(ConsoleOf(e), 0, 0);
  SelectColour(e.display, kStatusColour);
}

void ShowEditorMessage(Engine& e, std::string_view text) {
  SelectColour(e.display, kMessageColour);
  ConsoleText(ConsoleOf(e), text);
}

void ShowPromptText(Engine& e, std::string_view text) {
  for (const char ch : text) {
    const auto byte = static_cast<std::uint8_t>(ch);
    if (byte & 0x80) {
      SelectColour(e.display, kTextColour);
      ConsoleChar(ConsoleOf(e), byte & 0x7F);
    } else {
      SelectColour(e.display, kStatusColour);
      ConsoleChar(ConsoleOf(e), byte);
    }
  }
}

void WaitForEscape(Engine& e) {
  ConsoleText(ConsoleOf(e), ". Press <ESC>");
  for (;;) {
    const std::uint8_t key = ReadConsoleKey(e);
    if (key == 0x00) {
      ReadConsoleKey(e);  // an extended key goes as its two bytes
      continue;
    }
    if (key == kEscape) return;
  }
}

bool ConfirmYesNo(Engine& e) {
  ConsoleText(ConsoleOf(e), " (Y/N)? ");
  for (;;) {
    std::uint8_t key = ReadConsoleKey(e);
    if (e.keys.key_pasted) continue;  // a pasted text answers no question
    if (key == 0x00) {
      ReadConsoleKey(e);
      continue;
    }
    key = UpperCaseChar(key);
    if (key == 'Y' || key == 'N') {
      ConsoleChar(ConsoleOf(e), key);
      return key == 'Y';
    }
  }
}

// ---- Questions and prompt strings ----

void CheckInterrupt(Engine& e, std::uint8_t key) {
  if (key != kCtrlU) return;
  OpenMessageLine(e, true);
  ShowEditorMessage(e, "*** INTERRUPTED");
  WaitForEscape(e);
  throw AbandonCommand{};
}

namespace {

// What a command does to a prompt string.
enum class PromptEdit : std::uint8_t {
  kAccept,      // the string as shown is the answer
  kRestoreOne,  // the next character of the previous string comes back
  kRestoreAll,  // the rest of the previous string comes back
  kEraseAll,
  kEraseLast,
  kLiteral,  // the next key's character is typed as it is
  kOlder,    // the next older string of the prompt's history (ignored without one)
  kNewer,    // the next newer one, and after the newest the string as it was
  kIgnore,
};

// Command, what it does to a prompt string; other commands are ignored.
struct PromptKey {
  int command;
  PromptEdit edit;
};
constexpr PromptKey kPromptKeys[] = {
    {command::kNewLine, PromptEdit::kAccept},
    {command::kCharRight, PromptEdit::kRestoreOne},
    {command::kWordRight, PromptEdit::kRestoreAll},
    {command::kWordLeft, PromptEdit::kEraseAll},
    {command::kCharLeft, PromptEdit::kEraseLast},
    {command::kDeleteCharLeft, PromptEdit::kEraseLast},
    {command::kMarkBlockBegin, PromptEdit::kEraseLast},
    {command::kLiteralChar, PromptEdit::kLiteral},
    {command::kLineUp, PromptEdit::kOlder},
    {command::kLineDown, PromptEdit::kNewer},
};

PromptEdit PromptEditOf(const Engine& e, int command) {
  PromptEdit edit = PromptEdit::kIgnore;
  for (const PromptKey& key : kPromptKeys)
    if (key.command == command) edit = key.edit;
  // A command whose keys start with ^R brings the previous string back as well.
  if (edit != PromptEdit::kAccept && edit != PromptEdit::kRestoreOne &&
      e.keys.key_sequence[0] == kCtrlR)
    edit = PromptEdit::kRestoreAll;
  return edit;
}

// Shows length characters in the field instead of its string; they become its previous string.
void ShowString(Engine& e, PromptString& field, const char* chars, int length, int& previous) {
  EraseAll(e, field);
  std::copy(chars, chars + length, field.chars);
  previous = length;
  RestoreUpTo(e, field, previous);
}

// The accepted string joins the history as its newest (an equal older one goes).
void Remember(PromptHistory& history, const PromptString& field) {
  if (field.length == 0 || field.length > kPromptHistoryLength) return;
  const std::string_view text(field.chars, field.length);
  int found = history.count < kPromptHistorySize ? history.count : kPromptHistorySize - 1;
  for (int i = 0; i < history.count; ++i) {
    const PromptHistory::Entry& entry = history.entries[i];
    if (std::string_view(entry.chars, entry.length) == text) found = i;
  }
  if (found == history.count) ++history.count;
  std::copy_backward(history.entries, history.entries + found, history.entries + found + 1);
  PromptHistory::Entry& newest = history.entries[0];
  newest.length = field.length;
  std::copy(text.begin(), text.end(), newest.chars);
}

}  // namespace

// The previous string is offered again. The first key decides whether it is kept: a character
// replaces it, and the keys that bring characters back (CharRight, WordRight, ^R) start again
// from an empty string, so ^D^D gives the first two characters; Enter accepts it as shown.
void ReadPromptString(Engine& e, PromptString& field, PromptHistory* history) {
  SelectColour(e.display, kStatusColour);
  ConsoleText(ConsoleOf(e), ": ");
  int previous = field.length;
  field.length = 0;
  RestoreUpTo(e, field, previous);
  bool first_key = true;
  // Stepping through the history: the entry shown (-1: none), and the string as it was before.
  int shown = -1;
  PromptString before_history = field;
  int previous_before_history = previous;
  for (;;) {
    ReadResult read{};
    {
      ScopedValue<bool> output(e.display.ScreenOutput, false);  // the prefix keys are not echoed
      read = ReadCommand(e, false);
    }
    if (read.kind == ReadResult::Kind::kUnbound) {
      CheckInterrupt(e, read.byte);
      continue;
    }
    if (read.kind == ReadResult::Kind::kPasted) {
      // A pasted line end does not end the prompt.
      if (read.byte != kCR) AppendChar(e, field, read.byte, first_key, previous);
    } else if (read.kind == ReadResult::Kind::kCharacter) {
      AppendChar(e, field, read.byte, first_key, previous);
      first_key = false;
      continue;
    }
    switch (PromptEditOf(e, read.command)) {
      case PromptEdit::kAccept:
        field.chars[field.length] = '\0';
        if (history) Remember(*history, field);
        return;
      case PromptEdit::kRestoreOne:
        if (first_key) EraseAll(e, field);
        if (field.length < previous) RestoreUpTo(e, field, field.length + 1);
        break;
      case PromptEdit::kRestoreAll:
        if (first_key) EraseAll(e, field);
        RestoreUpTo(e, field, previous);
        break;
      case PromptEdit::kEraseAll:
        EraseAll(e, field);
        break;
      case PromptEdit::kEraseLast:
        EraseLastChar(e, field);
        break;
      case PromptEdit::kLiteral:
        AppendChar(e, field, ReadConsoleKey(e), first_key, previous);
        break;
      case PromptEdit::kOlder:
        if (!history || shown + 1 >= history->count) break;
        if (shown < 0) {
          before_history = field;
          previous_before_history = previous;
        }
        ++shown;
        ShowString(e, field, history->entries[shown].chars, history->entries[shown].length,
                   previous);
        break;
      case PromptEdit::kNewer:
        if (!history || shown < 0) break;
        --shown;
        if (shown >= 0) {
          ShowString(e, field, history->entries[shown].chars, history->entries[shown].length,
                     previous);
        } else {
          ShowString(e, field, before_history.chars, before_history.length, previous);
          previous = previous_before_history;
          std::copy(before_history.chars, before_history.chars + field.max_length, field.chars);
        }
        break;
      case PromptEdit::kIgnore:
        break;
    }
    first_key = false;
  }
}

}  // namespace corvane
