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
  for (TextPos* position : TrackedMembers(e)) *position = move(*position);
  for (TextPos& marker : e.pos.PlaceMarkers) marker = move(marker);
}

// The number of fillers that take a TAB standing just before index to the next tab stop.
int FillersBefore(int index) { return (kTabWidth - index % kTabWidth) % kTabWidth; }

// The marks that lie in the line, for the column moves.
template <typename Move>
void MoveLineMarks(HeldLine& line, Move move) {
  if (line.BeginInLine) line.LineBlockBegin = move(line.LineBlockBegin);
  if (line.EndInLine) line.LineBlockEnd = move(line.LineBlockEnd);
}

// The move of ChangeText without its checks: opens n bytes at p (grow) or removes the n bytes
// from p, the tail and the sentinel (or end byte) moving with them, and moves the positions.
void ShiftText(Engine& e, TextPos p, TextPos n, bool grow) {
  HoldEndingSignals hold;
  if (grow) {
    // The bytes from p up to and including the sentinel move up.
    std::memmove(e.store.text + p + n, e.store.text + p, e.store.text_end - p + 1);
    e.store.text_end += n;
    const auto move = [p, n](TextPos q) { return q > p ? q + n : q; };
    MoveTrackedPositions(e, move);
    MoveErrorPositions(e, move);
    return;
  }
  std::memmove(e.store.text + p, e.store.text + p + n, e.store.text_end - (p + n) + 1);
  e.store.text_end -= n;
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

void ResetTextState(Engine& e) {
  e.pos.BlockBegin = e.pos.BlockEnd = 0;
  std::fill(std::begin(e.pos.PlaceMarkers), std::end(e.pos.PlaceMarkers), TextPos{0});
  e.pos.WindowTopLine = e.pos.CurrentLine = 0;
  e.pos.history = PositionHistory{};
  e.pos.SearchRangeEnd = e.pos.SearchRangeStart = 0;

  std::fill(e.line.LineBuffer, e.line.LineBuffer + kLineBufferSize, kBlank);
  e.line.LineBuffer[kLineBufferSize] = kCR;
  e.line.LineBuffer[kLineBufferSize + 1] = kLF;
  e.line.CursorIndex = 0;
  e.line.LoadedLength = 1;
  e.line.LineHeld = false;
  e.line.MessageShown = false;
  e.line.LineBlockBegin = e.line.LineBlockEnd = kBeforeLine;
  e.line.BeginInLine = e.line.EndInLine = false;
}

// ---- Growing and shrinking the text ----

// Every change of the text holds the ending signals (their handlers write the text to a
// recovery file) from the first byte moved until the text, its end, the tracked positions and
// the held line agree again; callers that fill opened bytes hold them across the fill too.
void ChangeText(Engine& e, TextPos p, TextPos n, bool grow) {
  if (grow) {
    // A growth that would warn or fail sees the whole text, as the message may show any of it;
    // parked, the gap keeps at least one byte above the room's warning level.
    if (e.store.text_parked && e.store.text_end + n + kWarningRoom >= e.store.largest_text_end)
      UnparkText(e);
    // The buffer is below 64 KB, so the largest text end also keeps the end below 65536.
    const TextPos new_end = e.store.text_end + n;
    if (new_end > e.store.largest_text_end) OutOfSpace(e);
    if (e.store.largest_text_end - new_end < kWarningRoom)
      e.view->SpaceLow(e, e.store.largest_text_end - new_end);
  }
  ShiftText(e, p, n, grow);
}

void ReplaceText(Engine& e, TextPos p, TextPos old_length, const std::uint8_t* bytes,
                 TextPos new_length) {
  UnparkText(e);
  HoldEndingSignals hold;
  if (new_length > old_length) ShiftText(e, p + old_length, new_length - old_length, true);
  if (new_length < old_length) ShiftText(e, p + new_length, old_length - new_length, false);
  std::memcpy(e.store.text + p, bytes, new_length);
}

// ---- Parking the rest of the text ----

void ParkTextRest(Engine& e, TextPos from) {
  if (e.store.text_parked || from >= e.store.text_end) return;
  if (e.store.text_end + 2 * kWarningRoom >= e.store.largest_text_end)
    return;  // near the end of the room
  const void* lf = std::memchr(e.store.text + from, kLF, e.store.text_end - from);
  if (!lf) return;
  const TextPos cut = static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - e.store.text) + 1;
  const TextPos rest = e.store.text_end - cut;
  if (rest == 0) return;
  HoldEndingSignals hold;
  e.store.parked_end = e.store.largest_text_end;
  e.store.parked_from = e.store.parked_end - rest;
  std::memmove(e.store.text + e.store.parked_from, e.store.text + cut,
               rest + 1);  // with the end byte
  e.store.text_end = cut;
  e.store.text[cut] = e.store.text[e.store.parked_end];
  e.store.largest_text_end = e.store.parked_from;
  e.store.text_parked = true;
}

void UnparkTextTo(Engine& e, TextPos p) {
  if (!e.store.text_parked || p < e.store.text_end) return;
  const TextPos parked = e.store.parked_end - e.store.parked_from;
  const TextPos skip = p - e.store.text_end;
  const void* lf = skip < parked
                       ? std::memchr(e.store.text + e.store.parked_from + skip, kLF, parked - skip)
                       : nullptr;
  const TextPos count = lf ? static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) -
                                                  (e.store.text + e.store.parked_from)) +
                                 1
                           : parked;
  if (count == parked) {
    UnparkText(e);
    return;
  }
  HoldEndingSignals hold;
  std::memmove(e.store.text + e.store.text_end, e.store.text + e.store.parked_from, count);
  e.store.text_end += count;
  e.store.parked_from += count;
  e.store.text[e.store.text_end] = e.store.text[e.store.parked_end];
  e.store.largest_text_end = e.store.parked_from;
}

void UnparkText(Engine& e) {
  if (!e.store.text_parked) return;
  HoldEndingSignals hold;
  const TextPos parked = e.store.parked_end - e.store.parked_from;
  std::memmove(e.store.text + e.store.text_end, e.store.text + e.store.parked_from,
               parked + 1);  // with the end byte
  e.store.text_end += parked;
  e.store.largest_text_end = e.store.parked_end;
  e.store.text_parked = false;
}

// ---- Finding lines ----

bool NextLineStart(const TextStore& store, TextPos line, TextPos& next) {
  if (line >= store.text_end) return false;
  const void* lf = std::memchr(store.text + line, kLF, store.text_end - line);
  if (!lf) return false;
  next = static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - store.text) + 1;
  return true;
}

bool PreviousLineStart(const TextStore& store, LineEnds line_ends, TextPos line,
                       TextPos& previous) {
  // Starting two bytes back skips the line end of the previous line. In a Linux text an empty
  // first line is one LF, and the second line's previous one all the same.
  if (line_ends == LineEnds::kLinux && line == 1 && store.text[0] == kLF) {
    previous = 0;
    return true;
  }
  if (line < 2) return false;
  const void* lf = memrchr(store.text, kLF, line - 1);
  previous = lf ? static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - store.text) + 1 : 0;
  return true;
}

TextPos NextLineOrEnd(const TextStore& store, TextPos line) {
  TextPos next = 0;
  return NextLineStart(store, line, next) ? next : store.text_end;
}

int CountLineEnds(const TextStore& store, TextPos from, TextPos to, int limit) {
  // Blocks of 64 bytes, which the compiler counts a vector at a time.
  constexpr TextPos kBlock = 64;
  const std::uint8_t* p = store.text + from;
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

TextPos LineStartOf(const TextStore& store, TextPos p) {
  if (store.text_parked && p > store.text_end) {
    // A parked position: the text before the gap ends with a line end.
    const std::uint8_t* parked = store.text + store.parked_from;
    TextPos at = p - store.text_end;
    while (at > 0 && parked[at - 1] != kLF) --at;
    return store.text_end + at;
  }
  while (p > 0 && store.text[p - 1] != kLF) --p;
  return p;
}

// ---- Loading and storing the current line ----

bool LoadLine(Engine& e) {
  // Until LineBuffer and LoadedLength are complete, the held line is not the line.
  std::optional<HoldEndingSignals> hold(std::in_place);
  e.line.LineHeld = true;
  e.line.LoadedLength = 0;
  e.line.LineBlockBegin = e.line.LineBlockEnd = kBeforeLine;
  e.line.BeginInLine = e.line.EndInLine = false;
  int index = 0;
  bool too_long = false;
  TextPos pos = e.pos.CurrentLine;
  const std::uint8_t* const line = e.store.text + pos;
  const TextPos available = e.store.text_end - pos;
  // Mostly a line holds no TAB and fits: then it is copied whole, and a mark that lies in it
  // (its CR or LF included) takes its offset as index.
  const TextPos look = std::min(available, static_cast<TextPos>(kLineContentMax + 1));
  const void* lf = std::memchr(line, kLF, look);
  TextPos span = lf ? static_cast<TextPos>(static_cast<const std::uint8_t*>(lf) - line) : look;
  if (const void* cr = std::memchr(line, kCR, span))
    span = static_cast<TextPos>(static_cast<const std::uint8_t*>(cr) - line);
  if (span < look && (line[span] == kCR || line[span] == kLF) && !std::memchr(line, kTab, span)) {
    std::memcpy(e.line.LineBuffer, line, span);
    index = static_cast<int>(span);
    e.line.LoadedLength = index;
    e.line.loaded_with_cr = line[span] == kCR;
    if (e.line.loaded_with_cr) {
      e.line.LineBuffer[index++] = kBlank;
      ++e.line.LoadedLength;
    }
    pos += span;
    if (e.pos.BlockBegin >= e.pos.CurrentLine && e.pos.BlockBegin <= pos) {
      e.line.LineBlockBegin = static_cast<int>(e.pos.BlockBegin - e.pos.CurrentLine);
      e.line.BeginInLine = true;
    }
    if (e.pos.BlockEnd >= e.pos.CurrentLine && e.pos.BlockEnd <= pos) {
      e.line.LineBlockEnd = static_cast<int>(e.pos.BlockEnd - e.pos.CurrentLine);
      e.line.EndInLine = true;
    }
  } else {
    e.line.loaded_with_cr = false;
    for (; pos < e.store.text_end; ++pos) {
      if (pos == e.pos.BlockBegin) {
        e.line.LineBlockBegin = index;
        e.line.BeginInLine = true;
      }
      if (pos == e.pos.BlockEnd) {
        e.line.LineBlockEnd = index;
        e.line.EndInLine = true;
      }
      const std::uint8_t byte = e.store.text[pos];
      if (byte == kCR) {
        e.line.LineBuffer[index++] = kBlank;
        ++e.line.LoadedLength;
        e.line.loaded_with_cr = true;
        break;
      }
      if (byte == kLF) break;
      // A line whose content needs more than 248 columns is too long (also one ended by a
      // lone LF, so that indexes 248 and 249 always stay blank).
      if (index == kLineContentMax) {
        too_long = true;
        break;
      }
      e.line.LineBuffer[index++] = byte;
      ++e.line.LoadedLength;
      // The fillers of a TAB reach the next tab stop, at most index 248.
      if (byte == kTab)
        for (int fillers = FillersBefore(index); fillers > 0; --fillers)
          e.line.LineBuffer[index++] = kFiller;
    }
  }
  if (e.pos.BlockEnd > pos) e.line.LineBlockEnd = kAfterLine, e.line.EndInLine = false;
  if (e.pos.BlockBegin > pos) e.line.LineBlockBegin = kAfterLine, e.line.BeginInLine = false;
  std::fill(e.line.LineBuffer + index, e.line.LineBuffer + kLineBufferSize, kBlank);
  hold.reset();

  if (too_long) {
    // LineBuffer now holds the first 248 columns, held as a line of its own: if the break
    // below cannot be made, storing it leaves the rest of the line behind its CR.
    UnparkText(e);  // the message finishes drawing the window
    e.view->LineTooLong(e);
    InsertLineBreak(e, IndexTextPosition(e.pos, e.line, kBreakColumn));
    LoadLine(e);
    e.view->TextChanged(e);
    return true;
  }
  return e.view->LineLoaded(e);
}

void EnsureLineLoaded(Engine& e) {
  if (!e.line.LineHeld && LoadLine(e)) e.view->LineChanged(e);
}

int StoredLineEnd(const FileKind& file, const HeldLine& line) {
  return file.line_ends == LineEnds::kDos || line.loaded_with_cr ? 1 : 0;
}

namespace {

// Walks the held line's bytes in the text beside LineBuffer as LoadLine filled it: at gives
// each index its text position (a filler the position of the byte behind its TAB), as long as
// LineBuffer still holds what LoadLine made of the bytes. Gives the index of the line's end,
// or -1 when LineBuffer differs.
template <typename At>
int WalkLoadedLine(const TextStore& store, const TrackedPositions& positions, const HeldLine& line,
                   At at) {
  TextPos pos = positions.CurrentLine;
  const TextPos end = positions.CurrentLine + static_cast<TextPos>(line.LoadedLength);
  int index = 0;
  for (; pos < end; ++pos) {
    const std::uint8_t byte = store.text[pos];
    if (byte == kCR) break;  // loaded as a blank
    if (index >= kLineContentMax || line.LineBuffer[index] != byte) return -1;
    at(index++, pos);
    if (byte == kTab)
      for (int fillers = FillersBefore(index); fillers > 0; --fillers) {
        if (line.LineBuffer[index] != kFiller) return -1;
        at(index++, pos + 1);
      }
  }
  const int line_end = index;
  for (; index < kLineBufferSize; ++index)
    if (line.LineBuffer[index] != kBlank) return -1;
  return line_end;
}

}  // namespace

bool LineKeptAsIs(const TextStore& store, const FileKind& file, const TrackedPositions& pos,
                  const HeldLine& line, int k) {
  if (file.line_ends != LineEnds::kLinux || !line.LineHeld) return false;
  const int line_end = WalkLoadedLine(store, pos, line, [](int, TextPos) {});
  return line_end >= 0 && k >= LastNonBlank(line) + 1 && k <= line_end;
}

namespace {

// StoreLineTo; with keep, a line only visited keeps its bytes.
void StoreHeldLine(Engine& e, int k, bool keep) {
  if (!e.line.LineHeld) return;
  HoldEndingSignals hold;  // the line's bytes are stale from the move until the copy
  if (keep && LineKeptAsIs(e.store, e.file, e.pos, e.line, k)) {
    // A Linux text's line only visited keeps its bytes, trailing blanks and NULs included;
    // the marks in it take the positions of their columns.
    const int line_end = WalkLoadedLine(e.store, e.pos, e.line, [](int, TextPos) {});
    const TextPos end_pos = e.pos.CurrentLine + static_cast<TextPos>(e.line.LoadedLength) -
                            static_cast<TextPos>(e.line.loaded_with_cr ? 1 : 0);
    const auto place = [&](bool in_line, int mark, TextPos& position) {
      if (!in_line) return;
      if (mark >= line_end) {
        position = end_pos;
        return;
      }
      WalkLoadedLine(e.store, e.pos, e.line, [&](int index, TextPos pos) {
        if (index == mark) position = pos;
      });
    };
    place(e.line.BeginInLine, e.line.LineBlockBegin, e.pos.BlockBegin);
    place(e.line.EndInLine, e.line.LineBlockEnd, e.pos.BlockEnd);
    e.line.LineHeld = false;
    return;
  }
  if (e.line.BeginInLine) e.line.LineBlockBegin = std::min(e.line.LineBlockBegin, k);
  if (e.line.EndInLine) e.line.LineBlockEnd = std::min(e.line.LineBlockEnd, k);
  const int line_end = StoredLineEnd(e.file, e.line);
  const int length =
      static_cast<int>(NonFillerCount(e.line.LineBuffer, static_cast<std::size_t>(k))) + line_end;
  // Mostly no TAB and so no filler stands in the line: then it is copied whole.
  const bool fillers = length - line_end != k;
  // The size change is made at the line start, whatever column was edited.
  if (length > e.line.LoadedLength)
    ChangeText(e, e.pos.CurrentLine, static_cast<TextPos>(length - e.line.LoadedLength), true);
  else if (length < e.line.LoadedLength)
    ChangeText(e, e.pos.CurrentLine, static_cast<TextPos>(e.line.LoadedLength - length), false);
  e.line.LineHeld = false;
  TextPos pos = e.pos.CurrentLine;
  if (!fillers) {
    std::memcpy(e.store.text + pos, e.line.LineBuffer, static_cast<std::size_t>(k));
    if (e.line.LineBlockBegin >= 0 && e.line.LineBlockBegin <= k)
      e.pos.BlockBegin = pos + static_cast<TextPos>(e.line.LineBlockBegin);
    if (e.line.LineBlockEnd >= 0 && e.line.LineBlockEnd <= k)
      e.pos.BlockEnd = pos + static_cast<TextPos>(e.line.LineBlockEnd);
    pos += static_cast<TextPos>(k);
  } else {
    for (int index = 0; index <= k; ++index) {
      if (index == e.line.LineBlockBegin) e.pos.BlockBegin = pos;
      if (index == e.line.LineBlockEnd) e.pos.BlockEnd = pos;
      if (index < k && e.line.LineBuffer[index] != kFiller)
        e.store.text[pos++] = e.line.LineBuffer[index];
    }
  }
  if (line_end) e.store.text[pos] = kCR;
}

}  // namespace

void StoreLineTo(Engine& e, int k) { StoreHeldLine(e, k, true); }

TextPos StoredMarkPosition(const TextStore& store, const FileKind& file,
                           const TrackedPositions& pos, const HeldLine& line, int k, int mark) {
  if (LineKeptAsIs(store, file, pos, line, k)) {
    const int line_end = WalkLoadedLine(store, pos, line, [](int, TextPos) {});
    TextPos position = pos.CurrentLine + static_cast<TextPos>(line.LoadedLength) -
                       static_cast<TextPos>(line.loaded_with_cr ? 1 : 0);
    if (mark < line_end)
      WalkLoadedLine(store, pos, line, [&](int index, TextPos at) {
        if (index == mark) position = at;
      });
    return position;
  }
  return pos.CurrentLine +
         NonFillerCount(line.LineBuffer, static_cast<std::size_t>(std::min(mark, k)));
}

void StoreLine(Engine& e) { StoreLineTo(e, LastNonBlank(e.line) + 1); }

void StoreChangedLine(Engine& e) { StoreHeldLine(e, LastNonBlank(e.line) + 1, false); }

// ---- Positions in the line ----

int LastNonBlank(const HeldLine& line) {
  // Mostly blanks follow the content: they are skipped eight at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020;
  int index = kLineBufferSize;
  while (index >= 8) {
    std::uint64_t word;
    std::memcpy(&word, line.LineBuffer + index - 8, sizeof word);
    if (word != kBlanks) break;
    index -= 8;
  }
  while (--index >= 0)
    if (line.LineBuffer[index] != kBlank) return index;
  return -1;
}

TextPos NonFillerCount(const std::uint8_t* bytes, std::size_t count) {
  if (!std::memchr(bytes, kFiller, count)) return static_cast<TextPos>(count);
  return static_cast<TextPos>(
      std::count_if(bytes, bytes + count, [](std::uint8_t b) { return b != kFiller; }));
}

TextPos IndexTextPosition(const TrackedPositions& pos, const HeldLine& line, int k) {
  return pos.CurrentLine + NonFillerCount(line.LineBuffer, static_cast<std::size_t>(k));
}

TextPos CursorTextPosition(const TrackedPositions& pos, const HeldLine& line) {
  return IndexTextPosition(pos, line, std::min(line.CursorIndex, LastNonBlank(line) + 1));
}

void GotoTextPosition(Engine& e, TextPos p) {
  StoreLine(e);
  p = std::min(p, e.store.text_end - 1);  // not beyond the final CR
  e.pos.CurrentLine = LineStartOf(e.store, p);
  const TextPos m = p - e.pos.CurrentLine;
  e.view->CursorLineMoved(e);
  EnsureLineLoaded(e);
  // Without fillers before it, the m-th byte stands at index m.
  int index = static_cast<int>(std::min(m, static_cast<TextPos>(kLineContentMax)));
  if (std::memchr(e.line.LineBuffer, kFiller, static_cast<std::size_t>(index))) {
    index = 0;
    for (TextPos passed = 0; passed < m && index < kLineContentMax; ++index)
      if (e.line.LineBuffer[index] != kFiller) ++passed;
  }
  e.line.CursorIndex = index;
  e.view->CursorColumnMoved(e);
}

// ---- Column edits in LineBuffer ----

void InsertColumn(HeldLine& line, int k) {
  HoldEndingSignals hold;  // the held line is half shifted until the move is done
  MoveLineMarks(line, [k](int mark) { return mark >= k ? mark + 1 : mark; });
  // The byte at index 247 is pushed out; the column opened at k is blank until the caller
  // stores its byte there.
  if (k < kLineContentMax - 1)
    std::memmove(line.LineBuffer + k + 1, line.LineBuffer + k, kLineContentMax - 1 - k);
  if (k < kLineBufferSize) line.LineBuffer[k] = kBlank;
  line.LineBuffer[kLineContentMax] = kBlank;
}

void DeleteColumn(HeldLine& line, int k) {
  HoldEndingSignals hold;  // the held line is half shifted until the move is done
  MoveLineMarks(line, [k](int mark) { return mark > k ? mark - 1 : mark; });
  std::memmove(line.LineBuffer + k, line.LineBuffer + k + 1, kLineBufferSize - 1 - k);
  line.LineBuffer[kLineBufferSize - 1] = kBlank;
}

void ClampLineMarks(HeldLine& line, int k) {
  MoveLineMarks(line, [k](int mark) { return std::min(mark, k); });
}

// Works as DeleteColumn at every filler and then InsertColumn behind every TAB, in one pass
// each: a mark moves left by the fillers before it and right by the fillers inserted before it,
// and what the fillers push past index 247 is lost.
void RetabLine(Engine& e) {
  HoldEndingSignals hold;  // the held line is rewritten in place
  std::uint8_t* const line = e.line.LineBuffer;
  std::uint8_t compact[kLineBufferSize];
  int length = 0;
  int begin_shift = 0, end_shift = 0;
  for (int index = 0; index < kLineBufferSize; ++index) {
    if (line[index] == kFiller) {
      if (e.line.BeginInLine && index < e.line.LineBlockBegin) --begin_shift;
      if (e.line.EndInLine && index < e.line.LineBlockEnd) --end_shift;
      continue;
    }
    compact[length++] = line[index];
  }
  std::fill(compact + length, compact + kLineBufferSize, kBlank);
  if (e.line.BeginInLine) e.line.LineBlockBegin += begin_shift;
  if (e.line.EndInLine) e.line.LineBlockEnd += end_shift;

  begin_shift = end_shift = 0;
  int out = 0;
  for (int index = 0; index < kLineContentMax && out < kLineContentMax; ++index) {
    line[out++] = compact[index];
    if (compact[index] != kTab) continue;
    const int fillers = FillersBefore(out);
    if (e.line.BeginInLine && index < e.line.LineBlockBegin) begin_shift += fillers;
    if (e.line.EndInLine && index < e.line.LineBlockEnd) end_shift += fillers;
    for (int f = 0; f < fillers; ++f) line[out++] = kFiller;
  }
  std::fill(line + out, line + kLineBufferSize, kBlank);
  if (e.line.BeginInLine) e.line.LineBlockBegin += begin_shift;
  if (e.line.EndInLine) e.line.LineBlockEnd += end_shift;

  e.view->LineChangedFromCursor(e);
}

void TypeChar(Engine& e, std::uint8_t b) {
  if (e.line.CursorIndex >= kLineContentMax) {
    SetModified(e);
    e.view->LineFull(e);
    return;
  }
  {
    // The recovery writer takes the held line as it is: it must see the line before the key
    // or after it, never the opened column without the character.
    HoldEndingSignals hold;
    SetModified(e);
    if (e.control.ModeFlags & mode::kInsertMode) InsertColumn(e.line, e.line.CursorIndex);
    e.line.LineBuffer[e.line.CursorIndex] = b;
    RetabLine(e);
  }
  ++e.line.CursorIndex;
  e.view->CursorColumnMoved(e);
}

// ---- Line breaks ----

void InsertLineBreak(Engine& e, TextPos p) {
  HoldEndingSignals hold;
  if (e.file.line_ends == LineEnds::kLinux) {
    ChangeText(e, p, 1, true);
    e.store.text[p] = kLF;
    return;
  }
  ChangeText(e, p, 2, true);
  e.store.text[p] = kCR;
  e.store.text[p + 1] = kLF;
}

void SplitLine(Engine& e, int row, int column) {
  StoreLine(e);
  InsertLineBreak(e, CursorTextPosition(e.pos, e.line));
  e.view->LineBroken(e, row, column);
}

void JoinNextLine(Engine& e, int k) {
  // A join changes the line: it is stored as an edited one, trailing blanks dropped.
  StoreHeldLine(e, k, false);
  TextPos next = 0;
  if (!NextLineStart(e.store, e.pos.CurrentLine, next)) {
    EnsureLineLoaded(e);
    return;
  }
  // The stored line ends with CR LF, unless an LF typed literally into it ended it earlier: then
  // that lone LF is the line end to remove.
  const bool cr_lf = next >= e.pos.CurrentLine + 2 && e.store.text[next - 2] == kCR;
  ChangeText(e, cr_lf ? next - 2 : next - 1, cr_lf ? 2 : 1, false);
  e.view->LinesJoined(e);
  EnsureLineLoaded(e);
}

void SetModified(Engine& e) {
  e.control.StateFlags |= kModified;
  ++e.change_count;
}

}  // namespace corvane
