// The undo history. A step records where the text changed (the bytes between the longest common
// start and end of the text before and after it), the bytes there, and the places before and
// after it: the cursor, the window's top line, the block marks and the place markers. The bytes
// are kept in one array per step, max(old, new) long: the old ones while the step is done, the
// new ones once it is undone; undoing or redoing swaps them with the copy of the text.
//
// Steps lie one behind the other in a ring of kUndoStepRoom bytes; a step that finds no room
// drops the oldest. Their starts are kept in a ring of offsets, oldest first.
//
// Some changes are made by nothing the user asked for: a stored line loses its trailing blanks,
// a line ended by a lone LF gains a CR, a line too long to load is broken. The text then differs
// from the copy without a command having changed it. Such a change becomes a silent step of its
// own at the next step's start (so the places the next step records are exact), and is undone
// and redone together with the step before it. While steps wait to be redone, it is kept aside
// instead, and joins the history only once a real change discards them.
#include "editor/undo.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "editor/prompts.h"
#include "editor/text_buffer.h"
#include "editor/window.h"
#include "platform/ending_signals.h"
#include "platform/machine.h"

namespace corvane {

namespace {

constexpr std::uint8_t kCR = 0x0D;
constexpr int kMaxSteps = 1 << 15;
constexpr std::uint64_t kTypingPauseMs = 1000;  // a pause this long starts a new typing step
constexpr std::uint32_t kNoState = 0xFFFFFFFF;

// A place in the text: what an undo or redo puts back besides the text. Text positions fit 16
// bits (the buffer is smaller than 64 KB).
struct StepPlace {
  std::uint16_t current_line = 0, window_top_line = 0;
  std::uint16_t block_begin = 0, block_end = 0;
  std::uint16_t markers[4] = {};
  std::uint8_t cursor_index = 0;
  std::uint8_t block_shown = 0;
};

// The head of a step; its bytes follow it.
struct StepHeader {
  std::uint32_t size;           // of the step, head included, a multiple of 4
  std::uint32_t state;          // the state the step leads to (a silent step: the one before)
  std::uint32_t earlier_state;  // the state before it
  std::uint16_t at;             // where the change starts, in the text before and after
  std::uint16_t old_length, new_length;
  bool silent;
  StepPlace before, after;
};
static_assert(sizeof(StepHeader) % 4 == 0);
static_assert(kUndoStepRoom >= 4 * (sizeof(StepHeader) + 65536),
              "the room must hold several steps of a whole text");

enum class StepKind : std::uint8_t { kTyping, kPaste, kCommand };

// The text as the history sees it: the buffer's text with the held line as storing it would
// leave it (StoreLine), in up to three pieces.
struct Document {
  const std::uint8_t* bytes[3] = {};
  TextPos lengths[3] = {};
  int pieces = 0;
  TextPos size = 0;
};

}  // namespace

// The step the edit loop has open: what it is and where the text stood before it.
struct OpenedStep {
  bool open = false;
  StepKind kind = StepKind::kCommand;
  StepPlace before;
  std::uint32_t change_count = 0;
  std::uint64_t last_key_ms = 0;
};

// A change made by nothing the user asked for while steps waited to be redone: kept aside (its
// new bytes in scratch) until the open step turns out to change the text.
struct AsideChange {
  bool kept = false;
  TextPos at = 0, old_length = 0, new_length = 0;
  StepPlace place;
};

// The memory the history owns, allocated once.
struct UndoMemory {
  std::unique_ptr<std::uint8_t[]> copy, scratch, room;
  std::unique_ptr<std::uint32_t[]> offsets;
};

struct UndoHistory {
  UndoMemory memory;
  std::uint8_t* copy = nullptr;  // the text as the last step left it
  TextPos copy_length = 0;
  std::uint8_t* scratch = nullptr;  // a text's room: swapped bytes, a kept-aside change
  std::uint8_t* room = nullptr;     // the steps
  std::uint32_t* offsets = nullptr;
  std::uint8_t line[kLineBufferSize + 1] = {};  // the held line as stored, with its CR

  int first = 0;         // offsets index of the oldest step
  int count = 0;         // steps kept
  int done = 0;          // of them, the ones done; the others wait to be redone
  bool dropped = false;  // older steps were dropped for room
  std::uint32_t state = 0, next_state = 1, saved_state = 0;
  bool fresh = true;    // emptied: the next run takes its text as the start
  bool in_sync = true;  // at the end of the last run the copy was the text

  OpenedStep step;
  AsideChange aside;
};

UndoHistory* CreateUndoHistory(std::size_t text_room) {
  auto history = std::unique_ptr<UndoHistory>(new (std::nothrow) UndoHistory());
  if (!history) return nullptr;
  history->memory.copy.reset(new (std::nothrow) std::uint8_t[text_room]);
  history->memory.scratch.reset(new (std::nothrow) std::uint8_t[text_room]);
  history->memory.room.reset(new (std::nothrow) std::uint8_t[kUndoStepRoom]);
  history->memory.offsets.reset(new (std::nothrow) std::uint32_t[kMaxSteps]);
  if (!history->memory.copy || !history->memory.scratch || !history->memory.room ||
      !history->memory.offsets)
    return nullptr;
  history->copy = history->memory.copy.get();
  history->scratch = history->memory.scratch.get();
  history->room = history->memory.room.get();
  history->offsets = history->memory.offsets.get();
  return history.release();
}

void DestroyUndoHistory(UndoHistory* history) { delete history; }

namespace {

// ---- The text as the history sees it ----

Document DocumentOf(Engine& e, UndoHistory& h) {
  UnparkText(e);
  Document d;
  const int stored = e.line.LineHeld ? LastNonBlank(e.line) + 1 : 0;
  if (!e.line.LineHeld || LineKeptAsIs(e.store, e.file, e.pos, e.line, stored)) {
    d.bytes[0] = e.store.text;
    d.lengths[0] = e.store.text_end;
    d.pieces = 1;
    d.size = e.store.text_end;
    return d;
  }
  TextPos n = 0;
  for (int i = 0; i < stored; ++i)
    if (e.line.LineBuffer[i] != kFiller) h.line[n++] = e.line.LineBuffer[i];
  if (StoredLineEnd(e.file, e.line) == 1) h.line[n++] = kCR;
  const TextPos line = e.pos.CurrentLine;
  const TextPos rest = line + static_cast<TextPos>(e.line.LoadedLength);
  d.bytes[0] = e.store.text;
  d.lengths[0] = line;
  d.bytes[1] = h.line;
  d.lengths[1] = n;
  d.bytes[2] = e.store.text + rest;
  d.lengths[2] = e.store.text_end - rest;
  d.pieces = 3;
  d.size = line + n + (e.store.text_end - rest);
  return d;
}

// The length of the common start of a and b (count bytes each).
TextPos SameFromStart(const std::uint8_t* a, const std::uint8_t* b, TextPos count) {
  constexpr TextPos kBlock = 256;
  TextPos i = 0;
  while (count - i >= kBlock && std::memcmp(a + i, b + i, kBlock) == 0) i += kBlock;
  while (i < count && a[i] == b[i]) ++i;
  return i;
}

// The length of the common end of the count bytes before a_end and before b_end.
TextPos SameFromEnd(const std::uint8_t* a_end, const std::uint8_t* b_end, TextPos count) {
  constexpr TextPos kBlock = 256;
  TextPos i = 0;
  while (count - i >= kBlock && std::memcmp(a_end - i - kBlock, b_end - i - kBlock, kBlock) == 0)
    i += kBlock;
  while (i < count &&
         a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)])
    ++i;
  return i;
}

// Where the document and the copy differ: the common start, and the common end within what
// the start leaves.
struct Difference {
  TextPos at = 0, old_length = 0, new_length = 0;
  bool empty() const { return old_length == 0 && new_length == 0; }
};

Difference DifferenceOf(const Document& d, const std::uint8_t* copy, TextPos copy_length) {
  TextPos start = 0;
  for (int i = 0; i < d.pieces; ++i) {
    const TextPos count = std::min(d.lengths[i], copy_length - start);
    const TextPos same = SameFromStart(d.bytes[i], copy + start, count);
    start += same;
    if (same < d.lengths[i]) break;
  }
  const TextPos limit = std::min(d.size, copy_length) - start;
  TextPos end = 0;
  for (int i = d.pieces - 1; i >= 0 && end < limit; --i) {
    const TextPos count = std::min(d.lengths[i], limit - end);
    const TextPos same = SameFromEnd(d.bytes[i] + d.lengths[i], copy + (copy_length - end), count);
    end += same;
    if (same < d.lengths[i]) break;
  }
  return {start, copy_length - start - end, d.size - start - end};
}

// Copies count bytes of the document from from on to out.
void CopyFromDocument(const Document& d, TextPos from, TextPos count, std::uint8_t* out) {
  TextPos piece_start = 0;
  for (int i = 0; i < d.pieces && count > 0; piece_start += d.lengths[i], ++i) {
    const TextPos piece_end = piece_start + d.lengths[i];
    if (from >= piece_end) continue;
    const TextPos n = std::min(count, piece_end - from);
    std::memcpy(out, d.bytes[i] + (from - piece_start), n);
    out += n;
    from += n;
    count -= n;
  }
}

// Replaces the old_length bytes at at in the copy by new_length bytes.
void ReplaceInCopy(UndoHistory& h, TextPos at, TextPos old_length, const std::uint8_t* bytes,
                   TextPos new_length) {
  std::memmove(h.copy + at + new_length, h.copy + at + old_length, h.copy_length - at - old_length);
  std::memcpy(h.copy + at, bytes, new_length);
  h.copy_length = h.copy_length - old_length + new_length;
}

// ---- Places ----

std::uint16_t Short(TextPos p) { return static_cast<std::uint16_t>(p); }

// The place as the document has it: with the line held, the positions as storing the line
// would leave them (its change of size made at its start, the marks in it exact).
StepPlace PlaceOf(const Engine& e) {
  StepPlace place;
  place.cursor_index = static_cast<std::uint8_t>(e.line.CursorIndex);
  place.block_shown = (e.control.ModeFlags & mode::kBlockShown) != 0;
  const TextPos line = e.pos.CurrentLine;
  place.current_line = Short(line);
  int stored = 0;
  TextPos length = 0, loaded = 0;
  if (e.line.LineHeld) {
    stored = LastNonBlank(e.line) + 1;
    loaded = static_cast<TextPos>(e.line.LoadedLength);
    length = LineKeptAsIs(e.store, e.file, e.pos, e.line, stored)
                 ? loaded
                 : NonFillerCount(e.line.LineBuffer, static_cast<std::size_t>(stored)) +
                       static_cast<TextPos>(StoredLineEnd(e.file, e.line));
  }
  const auto stored_at = [&](TextPos q) -> TextPos {
    if (!e.line.LineHeld || q <= line) return q;
    if (length >= loaded) return q + (length - loaded);
    return std::max(q - std::min(q, loaded - length), line);
  };
  const auto mark = [&](bool in_line, int index, TextPos q) -> TextPos {
    if (!e.line.LineHeld || !in_line) return stored_at(q);
    return StoredMarkPosition(e.store, e.file, e.pos, e.line, stored, index);
  };
  place.block_begin = Short(mark(e.line.BeginInLine, e.line.LineBlockBegin, e.pos.BlockBegin));
  place.block_end = Short(mark(e.line.EndInLine, e.line.LineBlockEnd, e.pos.BlockEnd));
  place.window_top_line = Short(stored_at(e.pos.WindowTopLine));
  for (int i = 0; i < 4; ++i) place.markers[i] = Short(stored_at(e.pos.PlaceMarkers[i]));
  return place;
}

// Puts a place back on the text the history just made the text (no line held).
void PutPlace(Engine& e, const StepPlace& place) {
  const TextPos last = e.store.text_end - 1;  // the final CR
  const auto inside = [last](TextPos p) { return std::min<TextPos>(p, last); };
  e.pos.BlockBegin = inside(place.block_begin);
  e.pos.BlockEnd = inside(place.block_end);
  for (int i = 0; i < 4; ++i) e.pos.PlaceMarkers[i] = inside(place.markers[i]);
  if (place.block_shown)
    e.control.ModeFlags |= mode::kBlockShown;
  else
    e.control.ModeFlags &= static_cast<std::uint16_t>(~mode::kBlockShown);
  e.pos.WindowTopLine = LineStartOf(e.store, inside(place.window_top_line));
  e.pos.CurrentLine = LineStartOf(e.store, inside(place.current_line));
  e.pos.history.previous.line = LineStartOf(e.store, inside(e.pos.history.previous.line));
  e.pos.history.earlier.line = LineStartOf(e.store, inside(e.pos.history.earlier.line));
  RedrawWindow(e);
  KeepLineVisible(e);
  e.line.CursorIndex = std::min<int>(place.cursor_index, kLineContentMax);
  EnsureLineLoaded(e);
  KeepColumnVisible(e, e.line.CursorIndex);
}

// ---- The ring of steps ----

StepHeader& StepAt(UndoHistory& h, int index) {
  return *std::launder(
      reinterpret_cast<StepHeader*>(h.room + h.offsets[(h.first + index) % kMaxSteps]));
}
std::uint8_t* BytesOf(StepHeader& step) { return reinterpret_cast<std::uint8_t*>(&step + 1); }

void DropOldest(UndoHistory& h) {
  h.first = (h.first + 1) % kMaxSteps;
  --h.count;
  --h.done;
  h.dropped = true;
}

// Room for a step of size bytes behind the newest (undone steps are gone already), the oldest
// dropped as far as needed.
std::uint8_t* Reserve(UndoHistory& h, std::uint32_t size) {
  if (h.count == kMaxSteps) DropOldest(h);
  std::uint32_t at = 0;
  if (h.count > 0) {
    const StepHeader& newest = StepAt(h, h.count - 1);
    at = h.offsets[(h.first + h.count - 1) % kMaxSteps] + newest.size;
  } else {
    h.first = 0;
  }
  // Steps at or behind at were written before the ring last wrapped: they are the oldest.
  if (at + size > kUndoStepRoom) {
    while (h.count > 0 && h.offsets[h.first] >= at) DropOldest(h);
    at = 0;
  }
  while (h.count > 0 && h.offsets[h.first] >= at && h.offsets[h.first] < at + size) DropOldest(h);
  if (h.count == 0) h.first = 0;
  h.offsets[(h.first + h.count) % kMaxSteps] = at;
  ++h.count;
  ++h.done;
  return h.room + at;
}

// Records the change from the copy to the document as a step and makes the copy the document.
// after is the place the step leaves.
void Record(UndoHistory& h, const Document& d, const Difference& change, const StepPlace& before,
            const StepPlace& after, bool silent) {
  h.count = h.done;  // the steps waiting to be redone are gone
  const TextPos kept = std::max(change.old_length, change.new_length);
  const auto size = static_cast<std::uint32_t>((sizeof(StepHeader) + kept + 3) & ~std::size_t{3});
  std::uint8_t* memory = Reserve(h, size);
  StepHeader* step = new (memory) StepHeader{};
  step->size = size;
  step->earlier_state = h.state;
  step->state = silent ? h.state : h.next_state++;
  step->at = Short(change.at);
  step->old_length = Short(change.old_length);
  step->new_length = Short(change.new_length);
  step->silent = silent;
  step->before = before;
  step->after = after;
  std::memcpy(BytesOf(*step), h.copy + change.at, change.old_length);
  std::memmove(h.copy + change.at + change.new_length, h.copy + change.at + change.old_length,
               h.copy_length - change.at - change.old_length);
  CopyFromDocument(d, change.at, change.new_length, h.copy + change.at);
  h.copy_length = d.size;
  h.state = step->state;
}

// Undoes (or redoes) a step on the copy: the bytes of the copy and of the step change places.
void SwapStep(UndoHistory& h, StepHeader& step, bool undo) {
  const TextPos in_copy = undo ? step.new_length : step.old_length;
  const TextPos in_step = undo ? step.old_length : step.new_length;
  std::memcpy(h.scratch, h.copy + step.at, in_copy);
  ReplaceInCopy(h, step.at, in_copy, BytesOf(step), in_step);
  std::memcpy(BytesOf(step), h.scratch, in_copy);
}

bool Ready(const Engine& e) { return e.undo && e.store.in_run && !e.undo->fresh; }

// A change the text has and the copy has not, made by nothing the user asked for: a silent step
// at once, or kept aside while steps wait to be redone.
void TakeUnaskedChange(Engine& e, UndoHistory& h) {
  h.aside.kept = false;
  const Document d = DocumentOf(e, h);
  const Difference change = DifferenceOf(d, h.copy, h.copy_length);
  if (change.empty()) return;
  const StepPlace place = PlaceOf(e);
  if (h.done == h.count) {
    Record(h, d, change, place, place, true);
    return;
  }
  h.aside.kept = true;
  h.aside.at = change.at;
  h.aside.old_length = change.old_length;
  h.aside.new_length = change.new_length;
  h.aside.place = place;
  CopyFromDocument(d, change.at, change.new_length, h.scratch);
}

void OpenStep(Engine& e, UndoHistory& h, StepKind kind) {
  TakeUnaskedChange(e, h);
  h.step.open = true;
  h.step.kind = kind;
  h.step.before = PlaceOf(e);
  h.step.change_count = e.change_count;
}

// The text is made the copy: the held line given up, the differing bytes replaced.
void TextFromCopy(Engine& e, UndoHistory& h) {
  HoldEndingSignals hold;
  e.line.LineHeld = false;
  UnparkText(e);
  Document d;
  d.bytes[0] = e.store.text;
  d.lengths[0] = e.store.text_end;
  d.pieces = 1;
  d.size = e.store.text_end;
  const Difference change = DifferenceOf(d, h.copy, h.copy_length);
  // The difference as the text sees it: old and new change sides.
  ReplaceText(e, change.at, change.new_length, h.copy + change.at, change.old_length);
}

void SetModifiedAsState(Engine& e, const UndoHistory& h) {
  if (h.state == h.saved_state)
    e.control.StateFlags &= static_cast<std::uint16_t>(~kModified);
  else
    e.control.StateFlags |= kModified;
}

void ShowUndoMessage(Engine& e, std::string_view text) {
  OpenMessageLine(e, true);
  ShowEditorMessage(e, text);
  e.line.MessageShown = true;
}

// The done step that an undo takes back last: the newest real one (silent steps above it go
// with it), or -1.
int NewestRealStep(UndoHistory& h) {
  int index = h.done - 1;
  while (index >= 0 && StepAt(h, index).silent) --index;
  return index;
}

}  // namespace

void ForgetUndoHistory(Engine& e) {
  if (e.undo) e.undo->fresh = true;
}

void StartUndoRun(Engine& e) {
  if (!e.undo || !e.store.in_run) return;
  UndoHistory& h = *e.undo;
  h.step.open = false;
  h.aside.kept = false;
  if (!h.fresh) return;
  h.fresh = false;
  std::memcpy(h.copy, e.store.text, e.store.text_end);
  h.copy_length = e.store.text_end;
  h.first = h.count = h.done = 0;
  h.dropped = false;
  h.state = 0;
  h.next_state = 1;
  h.saved_state = (e.control.StateFlags & kModified) ? kNoState : 0;
  h.in_sync = true;
}

void BeforeTyping(Engine& e, bool pasted) {
  if (!Ready(e)) return;
  UndoHistory& h = *e.undo;
  const std::uint64_t now = e.machine->clock.NowMs();
  const StepKind kind = pasted ? StepKind::kPaste : StepKind::kTyping;
  // A paste is one step however long it is; typing goes on until a pause.
  const bool same_run =
      h.step.open && h.step.kind == kind && (pasted || now - h.step.last_key_ms < kTypingPauseMs);
  h.step.last_key_ms = now;
  if (same_run) return;
  CloseUndoStep(e);
  OpenStep(e, h, kind);
}

void BeforeCommand(Engine& e) {
  if (!Ready(e)) return;
  CloseUndoStep(e);
  OpenStep(e, *e.undo, StepKind::kCommand);
}

void CloseUndoStep(Engine& e) {
  if (!Ready(e) || !e.undo->step.open) return;
  UndoHistory& h = *e.undo;
  h.step.open = false;
  // Without Modified set, a change is one nobody asked for; it waits for the next step.
  if (e.change_count == h.step.change_count) {
    h.aside.kept = false;
    return;
  }
  const Document d = DocumentOf(e, h);
  if (h.aside.kept) {
    // The change kept aside joins the history first, now that the steps to redo go. Its new
    // bytes come from the scratch copy; the rest of its document is the copy itself, which
    // recording reads only where those bytes stand.
    h.aside.kept = false;
    if (DifferenceOf(d, h.copy, h.copy_length).empty()) return;
    Document aside;
    aside.bytes[0] = h.copy;
    aside.lengths[0] = h.aside.at;
    aside.bytes[1] = h.scratch;
    aside.lengths[1] = h.aside.new_length;
    aside.bytes[2] = h.copy + h.aside.at + h.aside.old_length;
    aside.lengths[2] = h.copy_length - h.aside.at - h.aside.old_length;
    aside.pieces = 3;
    aside.size = h.copy_length - h.aside.old_length + h.aside.new_length;
    Record(h, aside, {h.aside.at, h.aside.old_length, h.aside.new_length}, h.aside.place,
           h.aside.place, true);
  }
  const Difference change = DifferenceOf(d, h.copy, h.copy_length);
  if (change.empty()) return;
  Record(h, d, change, h.step.before, PlaceOf(e), false);
}

void EndUndoRun(Engine& e) {
  if (!Ready(e)) return;
  UndoHistory& h = *e.undo;
  CloseUndoStep(e);
  TakeUnaskedChange(e, h);
  h.in_sync = !h.aside.kept;
  h.aside.kept = false;
}

void NoteTextSaved(Engine& e) {
  if (!e.undo || e.undo->fresh) return;
  UndoHistory& h = *e.undo;
  h.saved_state = h.in_sync ? h.state : kNoState;
}

// The copy's length once the steps from first up to (not including) end are swapped, each
// undone or redone: a text that would not fit the buffer is never put back.
bool FitsAfterSwaps(const Engine& e, UndoHistory& h, int first, int end, bool undo) {
  std::int64_t length = h.copy_length;
  for (int index = first; index < end; ++index) {
    const StepHeader& step = StepAt(h, index);
    length += undo ? std::int64_t{step.old_length} - step.new_length
                   : std::int64_t{step.new_length} - step.old_length;
  }
  return length <= std::int64_t{e.store.largest_text_end} + 1;
}

void Undo(Engine& e) {
  if (!Ready(e)) return;
  UndoHistory& h = *e.undo;
  h.step.open = false;  // the step opened for this command
  h.aside.kept = false;
  const int real = NewestRealStep(h);
  if (real < 0) {
    ShowUndoMessage(e, h.dropped ? "No older changes kept" : "Nothing to undo");
    return;
  }
  if (!FitsAfterSwaps(e, h, real, h.done, true)) {
    ShowUndoMessage(e, "No room to undo");
    return;
  }
  for (int index = h.done - 1; index >= real; --index) SwapStep(h, StepAt(h, index), true);
  StepHeader& step = StepAt(h, real);
  h.done = real;
  h.state = step.earlier_state;
  TextFromCopy(e, h);
  PutPlace(e, step.before);
  SetModifiedAsState(e, h);
  if (h.dropped && NewestRealStep(h) < 0) ShowUndoMessage(e, "No older changes kept");
}

void Redo(Engine& e) {
  if (!Ready(e)) return;
  UndoHistory& h = *e.undo;
  h.step.open = false;
  h.aside.kept = false;
  if (h.done == h.count) {
    ShowUndoMessage(e, "Nothing to redo");
    return;
  }
  // The step and the silent ones behind it.
  int end = h.done;
  do {
    ++end;
  } while (end < h.count && StepAt(h, end).silent);
  if (!FitsAfterSwaps(e, h, h.done, end, false)) {
    ShowUndoMessage(e, "No room to redo");
    return;
  }
  int index = h.done;
  do {
    SwapStep(h, StepAt(h, index), false);
    ++index;
  } while (index < h.count && StepAt(h, index).silent);
  StepHeader& last = StepAt(h, index - 1);
  h.done = index;
  h.state = last.state;
  TextFromCopy(e, h);
  PutPlace(e, last.after);
  SetModifiedAsState(e, h);
}

UndoUsage UndoHistoryUsage(const Engine& e) {
  UndoUsage usage;
  if (!e.undo) return usage;
  UndoHistory& h = *e.undo;
  usage.steps = h.count;
  for (int i = 0; i < h.count; ++i) usage.bytes += StepAt(h, i).size;
  return usage;
}

}  // namespace corvane
