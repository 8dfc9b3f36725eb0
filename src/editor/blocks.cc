// The block commands and the place markers. The block is the text from BlockBegin up to, not
// including, BlockEnd; while the current line is held, a mark in it is a LineBuffer index that
// becomes exact when the line is stored, which every command here that uses the marks does
// first. Text is opened and closed with ChangeText, which keeps the marks, the markers and the
// other tracked positions on their characters; the commands then set the marks they own.
#include "editor/blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "editor/commands.h"
#include "editor/host.h"
#include "editor/key_tables.h"
#include "editor/prompts.h"
#include "editor/text_buffer.h"
#include "editor/text_bytes.h"
#include "editor/text_file.h"
#include "editor/video.h"
#include "editor/window.h"
#include "platform/cp437.h"
#include "platform/ending_signals.h"
#include "platform/machine.h"

namespace corvane {

namespace {

// A block read leaves this much room free: the gap it reads into is the room less this.
constexpr std::int64_t kReadReserve = 500;
// The longest full name of a block file: what path_buffer holds before its NUL. The file layer
// forms longer names (its directories may nest deeply); those are refused.
constexpr std::size_t kLongestBlockFileName = sizeof(PromptState::path_buffer) - 1;

bool BlockShown(const Engine& e) { return (e.control.ModeFlags & mode::kBlockShown) != 0; }

void SetMark(Engine& e, bool begin) {
  const bool was_shown = BlockShown(e);
  const bool was_in_line = begin ? e.line.BeginInLine : e.line.EndInLine;
  // The text position is the line's start until the line is stored.
  if (begin) {
    e.line.LineBlockBegin = e.line.CursorIndex;
    e.pos.BlockBegin = e.pos.CurrentLine;
    e.line.BeginInLine = true;
  } else {
    e.line.LineBlockEnd = e.line.CursorIndex;
    e.pos.BlockEnd = e.pos.CurrentLine;
    e.line.EndInLine = true;
  }
  e.control.ModeFlags |= mode::kBlockShown;
  // Only a mark moved within the cursor line of a shown block leaves the other rows as they
  // were drawn.
  DrawCursorLine(e, !was_shown || !was_in_line);
}

// Goes to a mark or marker once the line is stored: the position is read after the store, which
// makes a mark set in the line exact and moves a marker behind it by the line's change.
void GotoStored(Engine& e, const TextPos& p) {
  StoreLine(e);
  GotoTextPosition(e, p);
}

// Stores the current line with its blank columns up to the cursor and gives the insertion
// point: the text position of the cursor's column, so that text put there starts exactly at
// the cursor even beyond the end of the line.
TextPos StoreToCursor(Engine& e) {
  StoreLineTo(e, std::max(LastNonBlank(e.line) + 1, e.line.CursorIndex));
  return IndexTextPosition(e.pos, e.line, e.line.CursorIndex);
}

// The checks of CopyBlock and MoveBlock, in order: the block shown, the line stored up to the
// cursor, the insertion point not strictly inside the block, the block not empty or inverted.
bool CheckCopy(Engine& e, TextPos& at) {
  if (!BlockShown(e)) return false;
  at = StoreToCursor(e);
  if (e.pos.BlockBegin < at && at < e.pos.BlockEnd) return false;
  return e.pos.BlockBegin < e.pos.BlockEnd;
}

// Opens room for the block at `at` and copies it there; the copy becomes the block. Gives the
// position of the old block, which moved up when it began at or behind `at`.
TextPos InsertCopy(Engine& e, TextPos at) {
  const TextPos begin = e.pos.BlockBegin;
  const TextPos length = e.pos.BlockEnd - e.pos.BlockBegin;
  SetModified(e);
  HoldEndingSignals hold;  // the opened room holds no text until the copy
  ChangeText(e, at, length, true);
  const TextPos old = begin >= at ? begin + length : begin;
  std::memmove(e.store.text + at, e.store.text + old, length);
  e.pos.BlockBegin = at;
  e.pos.BlockEnd = at + length;
  return old;
}

// ---- Block files ----

// The full name of a block file is shown in upper case, though it is used as typed.
void ShowName(Engine& e, std::string_view name) {
  for (const char ch : name) ConsoleChar(ConsoleOf(e), AsciiUpper(static_cast<std::uint8_t>(ch)));
}

enum class BlockName : std::uint8_t { kFormed, kCut, kTooLong };

// Forms the full name of the file named in FileNameField, into path_buffer when it fits;
// full receives it either way, for the messages.
BlockName FormBlockName(Engine& e, std::string& full) {
  bool cut = false;
  full = FormFullName(
      *e.machine, std::string_view(e.prompts.FileNameField.chars, e.prompts.FileNameField.length),
      e.setup.DefaultExtension, cut);
  if (cut) return BlockName::kCut;
  if (full.size() > kLongestBlockFileName) return BlockName::kTooLong;
  std::memcpy(e.prompts.path_buffer, full.data(), full.size());
  e.prompts.path_buffer[full.size()] = '\0';
  return BlockName::kFormed;
}

// The file commands talk on the status row; a long name carries a prompt or a message over
// the right edge onto the first text row. So the window is drawn again when such a command
// ends, however it ends.
class RedrawAtEnd {
 public:
  explicit RedrawAtEnd(Engine& e) : e_(e) {}
  ~RedrawAtEnd() { DrawCursorLine(e_, true); }
  RedrawAtEnd(const RedrawAtEnd&) = delete;
  RedrawAtEnd& operator=(const RedrawAtEnd&) = delete;

 private:
  Engine& e_;
};

// A file handle closed at the end of a scope, or before.
class OpenHandle {
 public:
  OpenHandle(DosFiles& files, std::uint16_t handle) : files_(files), handle_(handle) {}
  ~OpenHandle() { Close(); }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  void Close() {
    if (open_) files_.Close(handle_);
    open_ = false;
  }

 private:
  DosFiles& files_;
  std::uint16_t handle_;
  bool open_ = true;
};

bool CanOpenForReading(DosFiles& files, const std::string& name) {
  std::uint16_t handle = 0;
  if (files.Open(name, OpenMode::kRead, handle) != dos::kOk) return false;
  files.Close(handle);
  return true;
}

void ShowOutOfSpace(Engine& e) {
  OpenMessageLine(e, true);
  ShowEditorMessage(e, "ERROR: Out of space");
  WaitForEscape(e);
}

}  // namespace

// ---- Marks ----

void MarkBlockBegin(Engine& e) { SetMark(e, true); }
void MarkBlockEnd(Engine& e) { SetMark(e, false); }

void MarkWord(Engine& e) {
  // To the start of the word under or after the cursor, along it, and back.
  WordRight(e);
  WordLeft(e);
  int index = e.line.CursorIndex;
  while (index < kLineContentMax && !IsDelimiter(e.keys, e.line.LineBuffer[index])) ++index;
  e.line.CursorIndex = index;
  KeepColumnVisible(e, index);
  MarkBlockEnd(e);
  WordLeft(e);
  MarkBlockBegin(e);
}

void ToggleBlockDisplay(Engine& e) {
  e.control.ModeFlags ^= mode::kBlockShown;
  DrawCursorLine(e, true);
}

void GotoBlockBegin(Engine& e) { GotoStored(e, e.pos.BlockBegin); }
void GotoBlockEnd(Engine& e) { GotoStored(e, e.pos.BlockEnd); }

// ---- Place markers ----

// A marker is set where the cursor stands in the line as held, without storing it; a change
// of the line's length moves it when the line is stored, as any position inside the line.
void SetMarker0(Engine& e) { e.pos.PlaceMarkers[0] = CursorTextPosition(e.pos, e.line); }
void SetMarker1(Engine& e) { e.pos.PlaceMarkers[1] = CursorTextPosition(e.pos, e.line); }
void SetMarker2(Engine& e) { e.pos.PlaceMarkers[2] = CursorTextPosition(e.pos, e.line); }
void SetMarker3(Engine& e) { e.pos.PlaceMarkers[3] = CursorTextPosition(e.pos, e.line); }
void GotoMarker0(Engine& e) { GotoStored(e, e.pos.PlaceMarkers[0]); }
void GotoMarker1(Engine& e) { GotoStored(e, e.pos.PlaceMarkers[1]); }
void GotoMarker2(Engine& e) { GotoStored(e, e.pos.PlaceMarkers[2]); }
void GotoMarker3(Engine& e) { GotoStored(e, e.pos.PlaceMarkers[3]); }

// ---- Copy, move, delete ----

void CopyBlock(Engine& e) {
  TextPos at = 0;
  if (!CheckCopy(e, at)) return;
  InsertCopy(e, at);
  KeepLineVisible(e);
  EnsureLineLoaded(e);  // the cursor line now holds the copy from the cursor on
  DrawCursorLine(e, true);
}

void MoveBlock(Engine& e) {
  TextPos at = 0;
  if (!CheckCopy(e, at)) return;
  // A window top inside the block goes to where the block was once it has been removed. Taken
  // after the checks, with the marks exact, so that a refused move leaves the window alone.
  const bool top_in_block =
      e.pos.BlockBegin <= e.pos.WindowTopLine && e.pos.WindowTopLine < e.pos.BlockEnd;
  const TextPos length = e.pos.BlockEnd - e.pos.BlockBegin;
  {
    HoldEndingSignals hold;  // the text holds the block twice until the old one goes
    const TextPos old = InsertCopy(e, at);
    // The old block goes; positions behind it, the new marks among them, move down.
    ChangeText(e, old, length, false);
    if (top_in_block) e.pos.WindowTopLine = old;
  }
  // The place where the block was need not be the start of a line (nor need a position just
  // behind a block that ended at a line start), but the window counts its rows from
  // WindowTopLine by line starts: it goes back to the start of the line that holds it.
  e.pos.WindowTopLine = LineStartOf(e.store, e.pos.WindowTopLine);
  GotoTextPosition(e, e.pos.BlockBegin);
  DrawCursorLine(e, true);
}

void DeleteBlock(Engine& e) {
  StoreLine(e);
  if (!BlockShown(e)) return;
  SetModified(e);
  // The cursor keeps its column on the line where the block begins.
  e.pos.CurrentLine = LineStartOf(e.store, e.pos.BlockBegin);
  if (e.pos.BlockBegin < e.pos.history.previous.line &&
      e.pos.history.previous.line < e.pos.BlockEnd)
    e.pos.history.previous.line = e.pos.CurrentLine;
  // The window follows the cursor also when an inverted block stops the command here.
  KeepLineVisible(e);
  if (e.pos.BlockEnd < e.pos.BlockBegin) return;
  if (e.pos.BlockEnd > e.pos.BlockBegin)
    ChangeText(e, e.pos.BlockBegin, e.pos.BlockEnd - e.pos.BlockBegin, false);
  e.pos.BlockBegin = e.pos.BlockEnd = e.pos.CurrentLine;
  EnsureLineLoaded(e);
  DrawCursorLine(e, true);
}

// ---- Block files ----

void WriteBlock(Engine& e) {
  if (!BlockShown(e)) return;
  StoreLine(e);
  if (LoadLine(e)) DrawCursorLine(e);  // the marks of the line are exact now
  if (e.pos.BlockBegin >= e.pos.BlockEnd) return;
  DosFiles& files = e.machine->files;
  RedrawAtEnd redraw(e);
  std::string full;
  for (;;) {
    OpenMessageLine(e, true);
    ConsoleText(ConsoleOf(e), "Write block to file");
    ReadPromptString(e, e.prompts.FileNameField);
    if (e.prompts.FileNameField.length == 0) return;
    const BlockName formed = FormBlockName(e, full);
    if (formed == BlockName::kCut) return;
    if (formed == BlockName::kFormed && CanOpenForReading(files, e.prompts.path_buffer)) {
      OpenMessageLine(e, false);
      ConsoleText(ConsoleOf(e), "Overwrite old ");
      ShowName(e, full);
      if (!ConfirmYesNo(e)) continue;
    }
    std::uint16_t handle = 0;
    // A name too long for the full-name area is refused as one that cannot be created.
    if (formed == BlockName::kTooLong || files.Create(e.prompts.path_buffer, handle) != dos::kOk) {
      OpenMessageLine(e, false);
      ShowEditorMessage(e, "Unable to create ");
      ShowName(e, full);
      WaitForEscape(e);
      continue;
    }

    // The block in the text's kind: from a DOS text with a 1Ah behind it, in UTF-8 from a
    // UTF-8 text.
    OpenMessageLine(e, false);
    const TextPos length = e.pos.BlockEnd - e.pos.BlockBegin;
    bool written = false;
    if (e.file.line_ends == LineEnds::kLinux || e.file.charset == Charset::kUtf8) {
      written =
          WriteInCharset(files, handle, e.store.text + e.pos.BlockBegin, length, e.file.charset);
      if (written && e.file.line_ends == LineEnds::kDos) {
        std::uint32_t done = 0;
        files.Write(handle, &kCtrlZ, 1, done);  // all but the final 1Ah is a success
      }
    } else {
      // The block and a 1Ah behind it go out in one write. The 1Ah stands behind the block
      // only for the write; the ending signals wait, so that a recovery file never holds it in
      // place of the text's own byte.
      std::uint32_t done = 0;
      {
        HoldEndingSignals hold;
        ScopedValue<std::uint8_t> behind(e.store.text[e.pos.BlockEnd], kCtrlZ);
        written =
            files.Write(handle, e.store.text + e.pos.BlockBegin, length + 1, done) == dos::kOk;
      }
      // All bytes, or all but the final 1Ah, are a success.
      written = written && done >= length;
    }
    // The file layer reports a disk that fills up while the file is flushed at its close.
    const bool closed = files.Close(handle) == dos::kOk;
    if (!written || !closed) {
      files.Delete(e.prompts.path_buffer);
      ShowEditorMessage(e, "Disk full");
      WaitForEscape(e);
    }
    return;
  }
}

void ReadBlock(Engine& e) {
  DosFiles& files = e.machine->files;
  RedrawAtEnd redraw(e);
  std::string full;
  std::uint16_t handle = 0;
  // The prompt comes back until a name opens (or a name is cut short, or ^U interrupts).
  for (;;) {
    OpenMessageLine(e, true);
    ConsoleText(ConsoleOf(e), "Read block from file");
    ReadPromptString(e, e.prompts.FileNameField);
    const BlockName formed = FormBlockName(e, full);
    if (formed == BlockName::kCut) return;
    // A name too long for the full-name area is refused as one that is not found.
    if (formed == BlockName::kFormed &&
        files.Open(e.prompts.path_buffer, OpenMode::kRead, handle) == dos::kOk)
      break;
    OpenMessageLine(e, false);
    ShowEditorMessage(e, "File ");
    ShowName(e, full);
    ConsoleText(ConsoleOf(e), " not found");
    WaitForEscape(e);
  }
  OpenHandle file(files, handle);

  SetModified(e);
  const TextPos at = StoreToCursor(e);
  // The room the text may still grow by, as ChangeText counts it (held signed: a text loaded
  // at full capacity ends one byte beyond the largest text end during a run).
  const std::int64_t room = std::int64_t{e.store.largest_text_end} - std::int64_t{e.store.text_end};
  if (room <= kReadReserve) {
    file.Close();
    ShowOutOfSpace(e);
    throw AbandonCommand{};
  }
  const auto gap = static_cast<TextPos>(room - kReadReserve);
  std::uint32_t done = 0;
  bool read = false;
  bool no_pc_form = false;
  {
    // The room opened for the file holds no text until what was read is in and the rest gone.
    HoldEndingSignals hold;
    ChangeText(e, at, gap, true);
    read = files.Read(handle, e.store.text + at, gap, done) == dos::kOk;
    file.Close();
    // The data ends at its first 1Ah, if any; its lines and characters become the text's.
    std::optional<std::size_t> length;
    if (read && done < gap) {
      const void* end = std::memchr(e.store.text + at, kCtrlZ, done);
      length = ConvertForText(e.store.text + at,
                              end ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) -
                                                             (e.store.text + at))
                                  : done,
                              e.file.line_ends, e.file.charset);
      no_pc_form = !length;
    }
    if (length) {
      e.pos.BlockBegin = at;
      e.pos.BlockEnd = at + static_cast<TextPos>(*length);
      e.control.ModeFlags |= mode::kBlockShown;
      ChangeText(e, e.pos.BlockEnd, gap - static_cast<TextPos>(*length), false);
    } else {
      // A read error, a file that fills all the room given to it, or UTF-8 a UTF-8 text
      // cannot hold: the text is as it was.
      ChangeText(e, at, gap, false);
    }
  }
  if (no_pc_form) {
    OpenMessageLine(e, true);
    ShowEditorMessage(e, "UTF-8 characters without a PC form in ");
    ShowName(e, full);
    WaitForEscape(e);
    return;
  }
  if (!read || done == gap) {
    if (read) {
      ShowOutOfSpace(e);
    } else {
      OpenMessageLine(e, true);
      ShowEditorMessage(e, "Error reading file ");
      ShowName(e, full);
      WaitForEscape(e);
    }
    return;
  }
  GotoTextPosition(e, e.pos.BlockBegin);
}

}  // namespace corvane
