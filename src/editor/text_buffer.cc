// The text buffer: one contiguous byte array edited a line at a time. The current line is
// copied into LineBuffer (one byte per screen column, TABs followed by fillers) where typing
// happens; the text moves only when a line is stored back with a new length, when line breaks
// come and go, and for the block and replace commands. Every move of the text moves the tracked
// positions and the host's error positions with it.
#include "editor/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "editor/text_bytes.h"
#include "editor/text_view.h"
#include "platform/ending_signals.h"

namespace corvane {

namespace {

constexpr int kTabWidth = 8;
constexpr int kBreakColumn = 242;  // where a line too long to load is broken
constexpr TextPos kWarningRoom = 500;

template <typename Move>
void MoveErrorPositions(Engine& e, Move move) {
  std::uint8_t* entry = e.control.ErrorList;
  if (!entry) return;
  for (; ErrorEntryValid(entry); entry += kErrorEntrySize)
    SetErrorEntryOffset(entry, static_cast<std::uint16_t>(move(TextPos{ErrorEntryOffset(entry)})));
}

template <typename Move>
void MoveTrackedPositions(Engine& e, Move move) {
  for (TextPos Engine::*member : kTrackedPositions) e.*member = move(e.*member);
  for (TextPos& marker : e.PlaceMarkers) marker = move(marker);
}

// The number of fillers that take a TAB standing just before index to the next tab stop.
int FillersBefore(int index) { return (kTabWidth - index % kTabWidth) % kTabWidth; }

// The marks that lie in the line, for the column moves.
template <typename Move>
void MoveLineMarks(Engine& e, Move move) {
  if (e.BeginInLine) e.LineBlockBegin = move(e.LineBlockBegin);
  if (e.EndInLine) e.LineBlockEnd = move(e.LineBlockEnd);
}

// The move of ChangeText without its checks: opens n bytes at p (grow) or removes the n bytes
// from p, the tail and the sentinel (or end byte) moving with them, and moves the positions.
void ShiftText(Engine& e, TextPos p, TextPos n, bool grow) {
  HoldEndingSignals hold;
  if (grow) {
    // The bytes from p up to and including the sentinel move up.
    std::memmove(e.text + p + n, e.text + p, e.text_end - p + 1);
    e.text_end += n;
    const auto move = [p, n](TextPos q) { return q > p ? q + n : q; };
    MoveTrackedPositions(e, move);
    MoveErrorPositions(e, move);
    return;
  }
  std::memmove(e.text + p, e.text + p + n, e.text_end - (p + n) + 1);
  e.text_end -= n;
  // Tracked positions inside the removed bytes end at p; error positions are moved by n and
  // stop only at the start of the text.
  MoveTrackedPositions(e,
                       [p, n](TextPos q) { return q > p ? std::max(q - std::min(q, n), p) : q; });
  MoveErrorPositions(e, [p, n](TextPos q) { return q > p ? q - std::min(q, n) : q; });
}

// The text is whole here, before any byte moved, so a hang-up may end the program while the
// message waits, also when the caller holds the ending signals.
void OutOfSpace(Engine& e) {
  LetEndingSignalsThrough waiting;
  e.view->OutOfSpace(e);
  throw AbandonCommand{};
}

}  // namespace

void ResetEditingState(Engine& e) {
  e.BlockBegin = e.BlockEnd = 0;
  std::fill(std::begin(e.PlaceMarkers), std::end(e.PlaceMarkers), TextPos{0});
  e.WindowTopLine = e.CurrentLine = 0;
  e.PreviousLine = e.EarlierLine = 0;
  e.PreviousIndex = e.EarlierIndex = 0;
  e.SearchRangeEnd = e.SearchRangeStart = 0;

  std::fill(e.LineBuffer, e.LineBuffer + kLineBufferSize, kBlank);
  e.LineBuffer[kLineBufferSize] = kCR;
  e.LineBuffer[kLineBufferSize + 1] = kLF;
  e.CursorIndex = 0;
  e.LoadedLength = 1;
  e.LineHeld = false;
  e.MessageShown = false;
  e.LineBlockBegin = e.LineBlockEnd = kBeforeLine;
  e.BeginInLine = e.EndInLine = false;

  e.ScrollColumn = 0;
  e.CursorWindowRow = 1;
  e.CursorWindowColumn = 0;
  e.FirstPendingRow = 1;
  e.CursorRowStale = true;
  e.StatusDrawn = false;
  e.shown_line_valid = false;
  e.shown_column = -1;
  e.prefix_width = 0;
  e.ScreenOutput = true;
  e.line_down_running = false;

  e.key_count = 0;
  e.FindField = PromptString{30};
  e.ReplaceField = PromptString{30};
  e.OptionsField = PromptString{10};
  e.FileNameField = PromptString{64};
  e.LineNumberField = PromptString{5};
  e.find_history = PromptHistory{};
  e.replace_history = PromptHistory{};
  std::fill(std::begin(e.path_buffer), std::end(e.path_buffer), '\0');
}

// ---- Growing and shrinking the text ----

// Every change of the text holds the ending signals (their handlers write the text to a
// recovery file) from the first byte moved until the text, its end, the tracked positions and
// the held line agree again; callers that fill opened bytes hold them across the fill too.
void ChangeText(Engine& e, TextPos p, TextPos n, bool grow) {
  if (grow) {
    // A growth that would warn or fail sees the whole text, as the message may show any of it;
    // parked, the gap keeps at least one byte above the room's warning level.
    if (e.text_parked && e.text_end + n + kWarningRoom >= e.largest_text_end) UnparkText(e);
    // The buffer is below 64 KB, so the largest text end also keeps the end below 65536.
    const TextPos new_end = e.text_end + n;
    if (new_end > e.largest_text_end) OutOfSpace(e);
    if (e.largest_text_end - new_end < kWarningRoom)
      e.view->SpaceLow(e, e.largest_text_end - new_end);
  }
  ShiftText(e, p, n, grow);
}

void ReplaceText(Engine& e, TextPos p, TextPos old_length, const std::uint8_t* bytes,
                 TextPos new_length) {
  UnparkText(e);
  HoldEndingSignals hold;
  if (new_length > old_length) ShiftText(e, p + old_length, new_length - old_length, true);
  if (new_length < old_length) ShiftText(e, p + new_length, old_length - new_length, false);
  std::memcpy(e.text + p, bytes, new_length);
}

// ---- Parking the rest of the text ----

void ParkTextRest(Engine& e, TextPos from) {
  if (e.text_parked || from >= e.text_end) return;
  if (e.text_end + 2 * kWarningRoom >= e.largest_text_end) return;  // near the end of the room
  const void* lf = std::memchr(e.text + from, kLF, e.text_end - from);
  if (!lf) return;
  const TextPos cut = static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - e.text) + 1;
  const TextPos rest = e.text_end - cut;
  if (rest == 0) return;
  HoldEndingSignals hold;
  e.parked_end = e.largest_text_end;
  e.parked_from = e.parked_end - rest;
  std::memmove(e.text + e.parked_from, e.text + cut, rest + 1);  // with the end byte
  e.text_end = cut;
  e.text[cut] = e.text[e.parked_end];
  e.largest_text_end = e.parked_from;
  e.text_parked = true;
}

void UnparkTextTo(Engine& e, TextPos p) {
  if (!e.text_parked || p < e.text_end) return;
  const TextPos parked = e.parked_end - e.parked_from;
  const TextPos skip = p - e.text_end;
  const void* lf =
      skip < parked ? std::memchr(e.text + e.parked_from + skip, kLF, parked - skip) : nullptr;
  const TextPos count =
      lf ? static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - (e.text + e.parked_from)) + 1
         : parked;
  if (count == parked) {
    UnparkText(e);
    return;
  }
  HoldEndingSignals hold;
  std::memmove(e.text + e.text_end, e.text + e.parked_from, count);
  e.text_end += count;
  e.parked_from += count;
  e.text[e.text_end] = e.text[e.parked_end];
  e.largest_text_end = e.parked_from;
}

void UnparkText(Engine& e) {
  if (!e.text_parked) return;
  HoldEndingSignals hold;
  const TextPos parked = e.parked_end - e.parked_from;
  std::memmove(e.text + e.text_end, e.text + e.parked_from, parked + 1);  // with the end byte
  e.text_end += parked;
  e.largest_text_end = e.parked_end;
  e.text_parked = false;
}

// ---- Finding lines ----

bool NextLineStart(const Engine& e, TextPos line, TextPos& next) {
  if (line >= e.text_end) return false;
  const void* lf = std::memchr(e.text + line, kLF, e.text_end - line);
  if (!lf) return false;
  next = static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - e.text) + 1;
  return true;
}

bool PreviousLineStart(const Engine& e, TextPos line, TextPos& previous) {
  // Starting two bytes back skips the line end of the previous line. In a Linux text an empty
  // first line is one LF, and the second line's previous one all the same.
  if (e.line_ends == LineEnds::kLinux && line == 1 && e.text[0] == kLF) {
    previous = 0;
    return true;
  }
  if (line < 2) return false;
  const void* lf = memrchr(e.text, kLF, line - 1);
  previous = lf ? static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - e.text) + 1 : 0;
  return true;
}

int CountLineEnds(const Engine& e, TextPos from, TextPos to, int limit) {
  // Blocks of 64 bytes, which the compiler counts a vector at a time.
  constexpr TextPos kBlock = 64;
  const std::uint8_t* p = e.text + from;
  int count = 0;
  for (; to - from >= kBlock; from += kBlock, p += kBlock) {
    std::uint8_t in_block = 0;  // at most 64: byte lanes suffice
    for (TextPos i = 0; i < kBlock; ++i)
      in_block = static_cast<std::uint8_t>(in_block + (p[i] == kLF));
    count += in_block;
    if (count > limit) return count;
  }
  for (; from < to; ++from) count += *p++ == kLF;
  return count;
}

TextPos LineStartOf(const Engine& e, TextPos p) {
  if (e.text_parked && p > e.text_end) {
    // A parked position: the text before the gap ends with a line end.
    const std::uint8_t* parked = e.text + e.parked_from;
    TextPos at = p - e.text_end;
    while (at > 0 && parked[at - 1] != kLF) --at;
    return e.text_end + at;
  }
  while (p > 0 && e.text[p - 1] != kLF) --p;
  return p;
}

// ---- Loading and storing the current line ----

bool LoadLine(Engine& e) {
  // Until LineBuffer and LoadedLength are complete, the held line is not the line.
  std::optional<HoldEndingSignals> hold(std::in_place);
  e.LineHeld = true;
  e.LoadedLength = 0;
  e.LineBlockBegin = e.LineBlockEnd = kBeforeLine;
  e.BeginInLine = e.EndInLine = false;
  int index = 0;
  bool too_long = false;
  TextPos pos = e.CurrentLine;
  const std::uint8_t* const line = e.text + pos;
  const TextPos available = e.text_end - pos;
  // Mostly a line holds no TAB and fits: then it is copied whole, and a mark that lies in it
  // (its CR or LF included) takes its offset as index.
  const TextPos look = std::min(available, static_cast<TextPos>(kLineContentMax + 1));
  const void* lf = std::memchr(line, kLF, look);
  TextPos span = lf ? static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - line) : look;
  if (const void* cr = std::memchr(line, kCR, span))
    span = static_cast<TextPos>(static_cast<const std::uint8_t*>(cr) - line);
  if (span < look && (line[span] == kCR || line[span] == kLF) && !std::memchr(line, kTab, span)) {
    std::memcpy(e.LineBuffer, line, span);
    index = static_cast<int>(span);
    e.LoadedLength = index;
    e.loaded_with_cr = line[span] == kCR;
    if (e.loaded_with_cr) {
      e.LineBuffer[index++] = kBlank;
      ++e.LoadedLength;
    }
    pos += span;
    if (e.BlockBegin >= e.CurrentLine && e.BlockBegin <= pos) {
      e.LineBlockBegin = static_cast<int>(e.BlockBegin - e.CurrentLine);
      e.BeginInLine = true;
    }
    if (e.BlockEnd >= e.CurrentLine && e.BlockEnd <= pos) {
      e.LineBlockEnd = static_cast<int>(e.BlockEnd - e.CurrentLine);
      e.EndInLine = true;
    }
  } else {
    e.loaded_with_cr = false;
    for (; pos < e.text_end; ++pos) {
      if (pos == e.BlockBegin) {
        e.LineBlockBegin = index;
        e.BeginInLine = true;
      }
      if (pos == e.BlockEnd) {
        e.LineBlockEnd = index;
        e.EndInLine = true;
      }
      const std::uint8_t byte = e.text[pos];
      if (byte == kCR) {
        e.LineBuffer[index++] = kBlank;
        ++e.LoadedLength;
        e.loaded_with_cr = true;
        break;
      }
      if (byte == kLF) break;
      // A line whose content needs more than 248 columns is too long (also one ended by a
      // lone LF, so that indexes 248 and 249 always stay blank).
      if (index == kLineContentMax) {
        too_long = true;
        break;
      }
      e.LineBuffer[index++] = byte;
      ++e.LoadedLength;
      // The fillers of a TAB reach the next tab stop, at most index 248.
      if (byte == kTab)
        for (int fillers = FillersBefore(index); fillers > 0; --fillers)
          e.LineBuffer[index++] = kFiller;
    }
  }
  if (e.BlockEnd > pos) e.LineBlockEnd = kAfterLine, e.EndInLine = false;
  if (e.BlockBegin > pos) e.LineBlockBegin = kAfterLine, e.BeginInLine = false;
  std::fill(e.LineBuffer + index, e.LineBuffer + kLineBufferSize, kBlank);
  hold.reset();

  if (too_long) {
    // LineBuffer now holds the first 248 columns, held as a line of its own: if the break
    // below cannot be made, storing it leaves the rest of the line behind its CR.
    UnparkText(e);  // the message finishes drawing the window
    e.view->LineTooLong(e);
    InsertLineBreak(e, IndexTextPosition(e, kBreakColumn));
    LoadLine(e);
    e.view->TextChanged(e);
    return true;
  }
  return e.view->LineLoaded(e);
}

void EnsureLineLoaded(Engine& e) {
  if (!e.LineHeld && LoadLine(e)) e.view->LineChanged(e);
}

int StoredLineEnd(const Engine& e) {
  return e.line_ends == LineEnds::kDos || e.loaded_with_cr ? 1 : 0;
}

namespace {

// Walks the held line's bytes in the text beside LineBuffer as LoadLine filled it: at gives
// each index its text position (a filler the position of the byte behind its TAB), as long as
// LineBuffer still holds what LoadLine made of the bytes. Gives the index of the line's end,
// or -1 when LineBuffer differs.
template <typename At>
int WalkLoadedLine(const Engine& e, At at) {
  TextPos pos = e.CurrentLine;
  const TextPos end = e.CurrentLine + static_cast<TextPos>(e.LoadedLength);
  int index = 0;
  for (; pos < end; ++pos) {
    const std::uint8_t byte = e.text[pos];
    if (byte == kCR) break;  // loaded as a blank
    if (index >= kLineContentMax || e.LineBuffer[index] != byte) return -1;
    at(index++, pos);
    if (byte == kTab)
      for (int fillers = FillersBefore(index); fillers > 0; --fillers) {
        if (e.LineBuffer[index] != kFiller) return -1;
        at(index++, pos + 1);
      }
  }
  const int line_end = index;
  for (; index < kLineBufferSize; ++index)
    if (e.LineBuffer[index] != kBlank) return -1;
  return line_end;
}

}  // namespace

bool LineKeptAsIs(const Engine& e, int k) {
  if (e.line_ends != LineEnds::kLinux || !e.LineHeld) return false;
  const int line_end = WalkLoadedLine(e, [](int, TextPos) {});
  return line_end >= 0 && k >= LastNonBlank(e) + 1 && k <= line_end;
}

namespace {

// StoreLineTo; with keep, a line only visited keeps its bytes.
void StoreHeldLine(Engine& e, int k, bool keep) {
  if (!e.LineHeld) return;
  HoldEndingSignals hold;  // the line's bytes are stale from the move until the copy
  if (keep && LineKeptAsIs(e, k)) {
    // A Linux text's line only visited keeps its bytes, trailing blanks and NULs included;
    // the marks in it take the positions of their columns.
    const int line_end = WalkLoadedLine(e, [](int, TextPos) {});
    const TextPos end_pos = e.CurrentLine + static_cast<TextPos>(e.LoadedLength) -
                            static_cast<TextPos>(e.loaded_with_cr ? 1 : 0);
    const auto place = [&](bool in_line, int mark, TextPos& position) {
      if (!in_line) return;
      if (mark >= line_end) {
        position = end_pos;
        return;
      }
      WalkLoadedLine(e, [&](int index, TextPos pos) {
        if (index == mark) position = pos;
      });
    };
    place(e.BeginInLine, e.LineBlockBegin, e.BlockBegin);
    place(e.EndInLine, e.LineBlockEnd, e.BlockEnd);
    e.LineHeld = false;
    return;
  }
  if (e.BeginInLine) e.LineBlockBegin = std::min(e.LineBlockBegin, k);
  if (e.EndInLine) e.LineBlockEnd = std::min(e.LineBlockEnd, k);
  const int line_end = StoredLineEnd(e);
  const int length =
      static_cast<int>(NonFillerCount(e.LineBuffer, static_cast<std::size_t>(k))) + line_end;
  // Mostly no TAB and so no filler stands in the line: then it is copied whole.
  const bool fillers = length - line_end != k;
  // The size change is made at the line start, whatever column was edited.
  if (length > e.LoadedLength)
    ChangeText(e, e.CurrentLine, static_cast<TextPos>(length - e.LoadedLength), true);
  else if (length < e.LoadedLength)
    ChangeText(e, e.CurrentLine, static_cast<TextPos>(e.LoadedLength - length), false);
  e.LineHeld = false;
  TextPos pos = e.CurrentLine;
  if (!fillers) {
    std::memcpy(e.text + pos, e.LineBuffer, static_cast<std::size_t>(k));
    if (e.LineBlockBegin >= 0 && e.LineBlockBegin <= k)
      e.BlockBegin = pos + static_cast<TextPos>(e.LineBlockBegin);
    if (e.LineBlockEnd >= 0 && e.LineBlockEnd <= k)
      e.BlockEnd = pos + static_cast<TextPos>(e.LineBlockEnd);
    pos += static_cast<TextPos>(k);
  } else {
    for (int index = 0; index <= k; ++index) {
      if (index == e.LineBlockBegin) e.BlockBegin = pos;
      if (index == e.LineBlockEnd) e.BlockEnd = pos;
      if (index < k && e.LineBuffer[index] != kFiller) e.text[pos++] = e.LineBuffer[index];
    }
  }
  if (line_end) e.text[pos] = kCR;
}

}  // namespace

void StoreLineTo(Engine& e, int k) { StoreHeldLine(e, k, true); }

TextPos StoredMarkPosition(const Engine& e, int k, int mark) {
  if (LineKeptAsIs(e, k)) {
    const int line_end = WalkLoadedLine(e, [](int, TextPos) {});
    TextPos position = e.CurrentLine + static_cast<TextPos>(e.LoadedLength) -
                       static_cast<TextPos>(e.loaded_with_cr ? 1 : 0);
    if (mark < line_end)
      WalkLoadedLine(e, [&](int index, TextPos pos) {
        if (index == mark) position = pos;
      });
    return position;
  }
  return e.CurrentLine + NonFillerCount(e.LineBuffer, static_cast<std::size_t>(std::min(mark, k)));
}

void StoreLine(Engine& e) { StoreLineTo(e, LastNonBlank(e) + 1); }

// ---- Positions in the line ----

int LastNonBlank(const Engine& e) {
  // Mostly blanks follow the content: they are skipped eight at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  int index = kLineBufferSize;
  while (index >= 8) {
    std::uint64_t word;
    std::memcpy(&word, e.LineBuffer + index - 8, sizeof word);
    if (word != kBlanks) break;
    index -= 8;
  }
  while (--index >= 0)
    if (e.LineBuffer[index] != kBlank) return index;
  return -1;
}

TextPos NonFillerCount(const std::uint8_t* bytes, std::size_t count) {
  if (!std::memchr(bytes, kFiller, count)) return static_cast<TextPos>(count);
  return static_cast<TextPos>(
      std::count_if(bytes, bytes + count, [](std::uint8_t b) { return b != kFiller; }));
}

TextPos IndexTextPosition(const Engine& e, int k) {
  return e.CurrentLine + NonFillerCount(e.LineBuffer, static_cast<std::size_t>(k));
}

TextPos CursorTextPosition(const Engine& e) {
  return IndexTextPosition(e, std::min(e.CursorIndex, LastNonBlank(e) + 1));
}

void GotoTextPosition(Engine& e, TextPos p) {
  StoreLine(e);
  p = std::min(p, e.text_end - 1);  // not beyond the final CR
  e.CurrentLine = LineStartOf(e, p);
  const TextPos m = p - e.CurrentLine;
  e.view->CursorLineMoved(e);
  EnsureLineLoaded(e);
  // Without fillers before it, the m-th byte stands at index m.
  int index = static_cast<int>(std::min(m, static_cast<TextPos>(kLineContentMax)));
  if (std::memchr(e.LineBuffer, kFiller, static_cast<std::size_t>(index))) {
    index = 0;
    for (TextPos passed = 0; passed < m && index < kLineContentMax; ++index)
      if (e.LineBuffer[index] != kFiller) ++passed;
  }
  e.CursorIndex = index;
  e.view->CursorColumnMoved(e);
}

// ---- Column edits in LineBuffer ----

void InsertColumn(Engine& e, int k) {
  HoldEndingSignals hold;  // the held line is half shifted until the move is done
  MoveLineMarks(e, [k](int mark) { return mark >= k ? mark + 1 : mark; });
  // The byte at index 247 is pushed out; the column opened at k is blank until the caller
  // stores its byte there.
  if (k < kLineContentMax - 1)
    std::memmove(e.LineBuffer + k + 1, e.LineBuffer + k, kLineContentMax - 1 - k);
  if (k < kLineBufferSize) e.LineBuffer[k] = kBlank;
  e.LineBuffer[kLineContentMax] = kBlank;
}

void DeleteColumn(Engine& e, int k) {
  HoldEndingSignals hold;  // the held line is half shifted until the move is done
  MoveLineMarks(e, [k](int mark) { return mark > k ? mark - 1 : mark; });
  std::memmove(e.LineBuffer + k, e.LineBuffer + k + 1, kLineBufferSize - 1 - k);
  e.LineBuffer[kLineBufferSize - 1] = kBlank;
}

void ClampLineMarks(Engine& e, int k) {
  MoveLineMarks(e, [k](int mark) { return std::min(mark, k); });
}

// Works as DeleteColumn at every filler and then InsertColumn behind every TAB, in one pass
// each: a mark moves left by the fillers before it and right by the fillers inserted before it,
// and what the fillers push past index 247 is lost.
void RetabLine(Engine& e) {
  HoldEndingSignals hold;  // the held line is rewritten in place
  std::uint8_t* const line = e.LineBuffer;
  std::uint8_t compact[kLineBufferSize];
  int length = 0;
  int begin_shift = 0, end_shift = 0;
  for (int index = 0; index < kLineBufferSize; ++index) {
    if (line[index] == kFiller) {
      if (e.BeginInLine && index < e.LineBlockBegin) --begin_shift;
      if (e.EndInLine && index < e.LineBlockEnd) --end_shift;
      continue;
    }
    compact[length++] = line[index];
  }
  std::fill(compact + length, compact + kLineBufferSize, kBlank);
  if (e.BeginInLine) e.LineBlockBegin += begin_shift;
  if (e.EndInLine) e.LineBlockEnd += end_shift;

  begin_shift = end_shift = 0;
  int out = 0;
  for (int index = 0; index < kLineContentMax && out < kLineContentMax; ++index) {
    line[out++] = compact[index];
    if (compact[index] != kTab) continue;
    const int fillers = FillersBefore(out);
    if (e.BeginInLine && index < e.LineBlockBegin) begin_shift += fillers;
    if (e.EndInLine && index < e.LineBlockEnd) end_shift += fillers;
    for (int f = 0; f < fillers; ++f) line[out++] = kFiller;
  }
  std::fill(line + out, line + kLineBufferSize, kBlank);
  if (e.BeginInLine) e.LineBlockBegin += begin_shift;
  if (e.EndInLine) e.LineBlockEnd += end_shift;

  e.view->LineChangedFromCursor(e);
}

void TypeChar(Engine& e, std::uint8_t b) {
  if (e.CursorIndex >= kLineContentMax) {
    SetModified(e);
    e.view->LineFull(e);
    return;
  }
  {
    // The recovery writer takes the held line as it is: it must see the line before the key
    // or after it, never the opened column without the character.
    HoldEndingSignals hold;
    SetModified(e);
    if (e.control.ModeFlags & mode::kInsertMode) InsertColumn(e, e.CursorIndex);
    e.LineBuffer[e.CursorIndex] = b;
    RetabLine(e);
  }
  ++e.CursorIndex;
  e.view->CursorColumnMoved(e);
}

// ---- Line breaks ----

void InsertLineBreak(Engine& e, TextPos p) {
  HoldEndingSignals hold;
  if (e.line_ends == LineEnds::kLinux) {
    ChangeText(e, p, 1, true);
    e.text[p] = kLF;
    return;
  }
  ChangeText(e, p, 2, true);
  e.text[p] = kCR;
  e.text[p + 1] = kLF;
}

void SplitLine(Engine& e, int row, int column) {
  StoreLine(e);
  InsertLineBreak(e, CursorTextPosition(e));
  e.view->LineBroken(e, row, column);
}

void JoinNextLine(Engine& e, int k) {
  // A join changes the line: it is stored as an edited one, trailing blanks dropped.
  StoreHeldLine(e, k, false);
  TextPos next = 0;
  if (!NextLineStart(e, e.CurrentLine, next)) {
    EnsureLineLoaded(e);
    return;
  }
  // The stored line ends with CR LF, unless an LF typed literally into it ended it earlier: then
  // that lone LF is the line end to remove.
  const bool cr_lf = next >= e.CurrentLine + 2 && e.text[next - 2] == kCR;
  ChangeText(e, cr_lf ? next - 2 : next - 1, cr_lf ? 2 : 1, false);
  e.view->LinesJoined(e);
  EnsureLineLoaded(e);
}

void SetModified(Engine& e) {
  e.control.StateFlags |= kModified;
  ++e.change_count;
}

}  // namespace corvane
