// Find and replace. The search runs on the raw text, never through LineBuffer: the current line
// is stored before it starts, and every replacement goes through ChangeText so that the tracked
// positions (the block, the markers, the window, the search range) follow it.
#include "editor/find.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "editor/key_input.h"
#include "editor/prompts.h"
#include "editor/status_line.h"
#include "editor/text_buffer.h"
#include "editor/text_bytes.h"
#include "editor/video.h"
#include "editor/window.h"
#include "platform/cp437.h"
#include "platform/ending_signals.h"
#include "platform/machine.h"

namespace corvane {

namespace {

using namespace search;

constexpr std::uint8_t kCtrlY = 0x19;
constexpr std::uint8_t kCaseBit = 0x20;
constexpr std::uint8_t kPassedOver = 0;  // the sounds-like code of vowels, H, W, Y and Q

// The question, its Y and N marked (bit 7) to stand out in the text colour; the hardware
// cursor blinks between the match and the column behind the question.
constexpr std::string_view kQuestion = "Replace (\xD9/\xCE): ";
constexpr int kQuestionEndColumn = 15;
// The cursor rests at each place for kRestChecks pauses of kRestPauseMs, a key being looked
// for before each.
constexpr int kRestChecks = 4;
constexpr std::uint32_t kRestPauseMs = 100;

// Option letter, SearchMode bit.
struct OptionLetter {
  char letter;
  std::uint8_t bit;
};
constexpr OptionLetter kOptionLetters[] = {
    {'W', kWholeWords}, {'U', kIgnoreCase}, {'N', kNoQuestions}, {'G', kGlobal},
    {'B', kBackwards},  {'L', kLocal},      {'S', kSoundsLike},
};

const std::uint8_t* Pattern(const Engine& e) {
  return reinterpret_cast<const std::uint8_t*>(e.prompts.FindField.chars);
}

std::uint8_t SoundOf(std::uint8_t byte) { return kCharClassTable[byte].sound; }

bool IsWordChar(std::uint8_t byte) {
  return kCharClassTable[byte].letter || kCharClassTable[byte].digit;
}

// A text byte against a pattern byte under U: a letter of the pattern also matches itself in
// the other case; any other pattern byte only itself.
bool SameIgnoringCase(std::uint8_t text, std::uint8_t pattern) {
  return text == pattern || (kCharClassTable[pattern].letter && (text ^ pattern) == kCaseBit);
}

// The sounds-like comparison at p (below SearchRangeEnd): the first byte as under U, then only
// the codes, passing over on both sides the bytes whose code is 0 or repeats the last code
// taken. On success stop is the byte behind the match, which takes in the bytes after it that
// would be passed over.
bool SoundsLikeAt(const Engine& e, TextPos p, TextPos& stop) {
  const std::uint8_t* pattern = Pattern(e);
  const TextPos n = e.prompts.FindField.length;
  const TextPos end = e.pos.SearchRangeEnd;
  if (!SameIgnoringCase(e.store.text[p], pattern[0])) return false;
  std::uint8_t last = kPassedOver;
  const auto passed_over = [&last](std::uint8_t code) {
    return code == kPassedOver || code == last;
  };
  TextPos at = p + 1;
  for (TextPos i = 1; i < n; ++i) {
    const std::uint8_t wanted = SoundOf(pattern[i]);
    if (passed_over(wanted)) continue;
    while (at < end && passed_over(SoundOf(e.store.text[at]))) ++at;
    if (at >= end || SoundOf(e.store.text[at]) != wanted) return false;
    ++at;
    last = wanted;
  }
  while (at < end && passed_over(SoundOf(e.store.text[at]))) ++at;
  stop = at;
  return true;
}

// The comparison the flags choose (S before U before exact) at p, the match wholly inside the
// range, and with W or S the whole-word test by letters and digits.
bool MatchAt(const Engine& e, TextPos p, TextPos& stop) {
  const std::uint8_t* pattern = Pattern(e);
  const TextPos n = e.prompts.FindField.length;
  const TextPos end = e.pos.SearchRangeEnd;
  if (e.prompts.SearchMode & kSoundsLike) {
    if (!SoundsLikeAt(e, p, stop)) return false;
  } else {
    if (p + n > end) return false;
    if (e.prompts.SearchMode & kIgnoreCase) {
      for (TextPos i = 0; i < n; ++i)
        if (!SameIgnoringCase(e.store.text[p + i], pattern[i])) return false;
    } else if (std::memcmp(e.store.text + p, pattern, n) != 0) {
      return false;
    }
    stop = p + n;
  }
  if (!(e.prompts.SearchMode & (kWholeWords | kSoundsLike))) return true;
  if (stop < end && IsWordChar(e.store.text[stop])) return false;
  return p <= e.pos.SearchRangeStart || !IsWordChar(e.store.text[p - 1]);
}

// Stores the held line as StoreLine does, keeping the search's positions on their bytes.
// StoreLine makes the line's size change at its start, which would shift a position inside the
// line by the trailing blanks dropped behind it; here a position inside the line moves only by
// the NUL bytes dropped before it and stays within the stored content, and a position behind
// the line moves by the size change.
void StoreLineKeepingSearch(Engine& e) {
  if (!e.line.LineHeld) return;
  const int last = LastNonBlank(e.line);
  if (LineKeptAsIs(e.store, e.file, e.pos, e.line, last + 1)) {
    StoreLineTo(e, last + 1);  // no byte moves
    return;
  }
  TextPos TrackedPositions::*const kept[] = {
      &TrackedPositions::SearchPosition, &TrackedPositions::match_end,
      &TrackedPositions::SearchRangeStart, &TrackedPositions::SearchRangeEnd};
  const TextPos line = e.pos.CurrentLine;
  const TextPos line_end = line + static_cast<TextPos>(e.line.LoadedLength);  // at its LF
  const TextPos content = NonFillerCount(e.line.LineBuffer, static_cast<std::size_t>(last + 1));
  // At the LF behind the line end written back.
  const TextPos stored_line_end =
      line + content + static_cast<TextPos>(StoredLineEnd(e.file, e.line));
  TextPos moved[std::size(kept)];
  for (std::size_t i = 0; i < std::size(kept); ++i) {
    const TextPos q = e.pos.*kept[i];
    if (q < line) {
      moved[i] = q;
    } else if (q >= line_end) {
      moved[i] = q - line_end + stored_line_end;
    } else {
      moved[i] = line + std::min(NonFillerCount(e.store.text + line, q - line), content);
    }
  }
  StoreLineTo(e, last + 1);
  for (std::size_t i = 0; i < std::size(kept); ++i) e.pos.*kept[i] = moved[i];
}

// Shows the question and blinks the cursor until a key waits; true for Y or ^Y. ^U abandons
// the command.
bool ReplaceConfirmed(Engine& e) {
  OpenMessageLine(e, false);
  ShowPromptText(e, kQuestion);
  for (bool at_match = true;; at_match = !at_match) {
    if (at_match)
      PutCursor(e);
    else
      PlaceCursor(ConsoleOf(e), 0, kQuestionEndColumn);
    int check = 0;
    while (check < kRestChecks && !KeyPending(e)) {
      e.machine->PauseMs(kRestPauseMs);
      ++check;
      // A new screen size while the question waits: drawn at once, the question kept.
      FollowResize(e);
    }
    if (check < kRestChecks) break;
  }
  std::uint8_t key = NextKey(e);
  while (e.keys.key_pasted) key = NextKey(e);  // a pasted text answers no question
  if (key == 0x00) {
    NextKey(e);  // an extended key means no, and goes as its two bytes
    return false;
  }
  CheckInterrupt(e, key);
  key = UpperCaseChar(key);
  return key == 'Y' || key == kCtrlY;
}

// A replace of every match without questions, forwards, by bytes (not S), with no line end in
// the search or replacement string: with the rest of the text parked, the matches still lie
// wholly inside the text before the gap, and the lines keep their ends.
bool ParkingReplace(const Engine& e) {
  if ((e.prompts.SearchMode & (kReplace | kNoQuestions)) != (kReplace | kNoQuestions)) return false;
  if ((e.prompts.SearchMode & (kBackwards | kSoundsLike)) != 0 || e.prompts.FindField.length == 0)
    return false;
  const auto has_lf = [](const PromptString& field) {
    return std::memchr(field.chars, kLF, static_cast<std::size_t>(field.length)) != nullptr;
  };
  return !has_lf(e.prompts.FindField) && !has_lf(e.prompts.ReplaceField);
}

// The text is whole again when the search ends, however it ends.
struct UnparkAtEnd {
  Engine& e;
  ~UnparkAtEnd() { UnparkText(e); }
};

// SearchText with the rest of the text parked: the search runs up to the gap and, finding
// nothing, takes in the next stretch of parked text (up to a line end), until a match or the
// range's end. A match cannot span the gap, which stands behind a line end. On failure the
// search position is where it was, as SearchText leaves it.
bool SearchParked(Engine& e, TextPos& cursor) {
  constexpr TextPos kStretch = 256;
  const TextPos start = e.pos.SearchPosition;
  while (e.store.text_parked && e.pos.SearchRangeEnd > e.store.text_end) {
    bool found = false;
    {
      const ScopedValue<TextPos> end(e.pos.SearchRangeEnd, e.store.text_end);
      found = SearchText(e, cursor);
    }
    if (found) return true;
    e.pos.SearchPosition = std::max(e.pos.SearchPosition, e.store.text_end);
    UnparkTextTo(e, e.store.text_end + kStretch);
  }
  if (SearchText(e, cursor)) return true;
  e.pos.SearchPosition = start;
  return false;
}

// The search common to the three commands, with SearchMode as the command left it.
void RunSearch(Engine& e) {
  StoreLine(e);
  e.pos.SearchPosition = CursorTextPosition(e.pos, e.line);
  e.prompts.RepeatCount = 0;
  e.pos.SearchRangeStart = 0;
  e.pos.SearchRangeEnd = e.store.text_end - 1;  // the final CR is outside the range
  ParseFindOptions(e);
  const bool all = (e.prompts.SearchMode & (kGlobal | kLocal)) != 0;
  const bool replace = (e.prompts.SearchMode & kReplace) != 0;
  if (all)
    e.pos.SearchPosition =
        (e.prompts.SearchMode & kBackwards) ? e.pos.SearchRangeEnd : e.pos.SearchRangeStart;

  bool count_done = false;
  TextPos cursor = 0;
  // Without questions nothing waits inside the loop (but the out-of-space message, which lets
  // the signals through): one hold across it spares a signal-mask change per match.
  std::optional<HoldEndingSignals> hold;
  if (replace && (e.prompts.SearchMode & kNoQuestions) != 0) hold.emplace();
  const bool park = all && ParkingReplace(e);
  const UnparkAtEnd unpark{e};
  while (true) {
    if (park) ParkTextRest(e, e.pos.SearchPosition);
    if (!(e.store.text_parked ? SearchParked(e, cursor) : SearchText(e, cursor))) break;
    e.pos.SearchPosition = replace ? ReplaceMatch(e) : cursor;
    if (all) {
      // An empty search string matches where the search stands, so with G or L it would match
      // there for ever: it is taken once and the search ends.
      if (e.prompts.FindField.length == 0) break;
      continue;
    }
    if (--e.prompts.RepeatCount == 0) {
      count_done = true;
      break;
    }
  }
  UnparkText(e);
  hold.reset();
  // SearchPosition holds where the search would go on: behind the last match taken, or the
  // starting point.
  StoreLineKeepingSearch(e);
  GotoTextPosition(e, e.pos.SearchPosition);
  if (count_done || all) return;
  OpenMessageLine(e, true);
  ShowEditorMessage(e, "Search string not found");
  WaitForEscape(e);
}

void Prompt(Engine& e, std::string_view label, PromptString& field,
            PromptHistory* history = nullptr) {
  OpenMessageLine(e, true);
  ConsoleText(ConsoleOf(e), label);
  ReadPromptString(e, field, history);
}

// The hardware cursor waits at the right end of the status row while the search runs.
void ParkCursor(Engine& e) { PlaceCursor(ConsoleOf(e), 0, e.display.WindowColumns); }

}  // namespace

void ParseFindOptions(Engine& e) {
  for (int i = 0; i < e.prompts.OptionsField.length; ++i) {
    auto ch = static_cast<std::uint8_t>(e.prompts.OptionsField.chars[i]);
    if (ch >= '0' && ch <= '9') {
      e.prompts.RepeatCount = static_cast<std::uint16_t>(e.prompts.RepeatCount * 10 + (ch - '0'));
      continue;
    }
    ch = UpperCaseChar(ch);
    for (const OptionLetter& option : kOptionLetters)
      if (option.letter == ch) e.prompts.SearchMode |= option.bit;
  }
  // L may also stand in SearchMode from the last command, which FindNext repeats.
  if (e.prompts.SearchMode & kLocal) {
    e.pos.SearchRangeStart = e.pos.BlockBegin;
    e.pos.SearchRangeEnd = e.pos.BlockEnd;
  }
  if (e.prompts.RepeatCount <= 1) e.prompts.RepeatCount = 1;
}

bool SearchText(Engine& e, TextPos& cursor) {
  const TextPos n = e.prompts.FindField.length;
  const bool backwards = (e.prompts.SearchMode & kBackwards) != 0;
  if (n == 0) {
    e.pos.match_end = e.pos.SearchPosition;
    cursor = e.pos.SearchPosition;
    return true;
  }
  // The quick test on the first byte, bit 20h ignored, which every comparison implies.
  const auto first = static_cast<std::uint8_t>(Pattern(e)[0] & ~kCaseBit);
  const auto promising = [&e, first](TextPos p) { return (e.store.text[p] & ~kCaseBit) == first; };
  TextPos stop = 0;
  if (backwards) {
    for (TextPos p = e.pos.SearchPosition; p > e.pos.SearchRangeStart;) {
      --p;
      if (!promising(p) || !MatchAt(e, p, stop)) continue;
      e.pos.SearchPosition = p;
      e.pos.match_end = stop;
      cursor = p;
      return true;
    }
    return false;
  }
  for (TextPos p = e.pos.SearchPosition; p < e.pos.SearchRangeEnd; ++p) {
    if (!promising(p) || !MatchAt(e, p, stop)) continue;
    e.pos.SearchPosition = p;
    e.pos.match_end = stop;
    cursor = stop;
    return true;
  }
  return false;
}

TextPos ReplaceMatch(Engine& e) {
  const bool ask = (e.prompts.SearchMode & kNoQuestions) == 0;
  const bool backwards = (e.prompts.SearchMode & kBackwards) != 0;
  // The line loaded after the last replacement goes back before the text changes again.
  StoreLineKeepingSearch(e);
  if (ask || !KeyPending(e)) {
    GotoTextPosition(e, backwards ? e.pos.SearchPosition : e.pos.match_end);
    StoreLineKeepingSearch(e);
    // Without questions nothing shows the window between frames: it is drawn when a frame is
    // due (and at the end), the steps otherwise the same.
    if (ask || e.machine->frontend.FrameDue())
      RefreshWindow(e);
    else
      DeferRefresh(e);
    if (ask && !ReplaceConfirmed(e)) return backwards ? e.pos.SearchPosition : e.pos.match_end;
  }
  SetModified(e);
  const TextPos p = e.pos.SearchPosition;
  const TextPos n = e.pos.match_end - p;
  const TextPos m = e.prompts.ReplaceField.length;
  {
    HoldEndingSignals hold;  // the match is half replaced until the copy
    if (m > n) ChangeText(e, p, m - n, true);
    if (m < n) ChangeText(e, p, n - m, false);
    std::memcpy(e.store.text + p, e.prompts.ReplaceField.chars, m);
    // A replaced line break can leave the tracked line starts inside a line.
    for (TextPos* line : {&e.pos.CurrentLine, &e.pos.WindowTopLine, &e.pos.history.previous.line,
                          &e.pos.history.earlier.line})
      *line = LineStartOf(e.store, *line);
  }
  RedrawWindow(e);
  if (!KeyPending(e)) EnsureLineLoaded(e);
  // A replacement is never searched again: backwards the next candidate is p - 1.
  return backwards ? p : p + m;
}

void Find(Engine& e) {
  Prompt(e, "Find", e.prompts.FindField, &e.prompts.find_history);
  Prompt(e, "Options", e.prompts.OptionsField);
  ParkCursor(e);
  e.prompts.SearchMode = 0;
  RunSearch(e);
}

void FindReplace(Engine& e) {
  Prompt(e, "Find", e.prompts.FindField, &e.prompts.find_history);
  Prompt(e, "Replace with", e.prompts.ReplaceField, &e.prompts.replace_history);
  Prompt(e, "Options", e.prompts.OptionsField);
  ParkCursor(e);
  e.prompts.SearchMode = kReplace;
  RunSearch(e);
}

void FindNext(Engine& e) {
  // The key echo, unless more keys wait.
  if (!KeyPending(e)) ShowPrefixKeys(ConsoleOf(e), e.keys, e.window);
  RunSearch(e);
}

}  // namespace corvane
