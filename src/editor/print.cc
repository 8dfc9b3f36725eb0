// Printing byte by byte to DOS handle 4, and walking the error list (its entries are laid out
// in control.h; the host owns it and ChangeText keeps it in step with the text).
#include "editor/print.h"

#include <string_view>

#include "editor/key_input.h"
#include "editor/prompts.h"
#include "editor/text_buffer.h"
#include "editor/video.h"
#include "platform/machine.h"

namespace corvane {

namespace {

// The common start: the line stored, q the cursor's offset in the text. Gives the first entry,
// or none when there is no list or its first entry is not valid.
const std::uint8_t* FirstEntry(Engine& e, TextPos& q) {
  StoreLine(e);
  q = CursorTextPosition(e.pos, e.line);
  const std::uint8_t* list = e.control.ErrorList;
  return list && ErrorEntryValid(list) ? list : nullptr;
}

// The cursor to the error and its message on the status row until the next key.
void ShowError(Engine& e, const std::uint8_t* entry) {
  const std::uint16_t number = ErrorEntryNumber(entry);
  GotoTextPosition(e, ErrorEntryOffset(entry));
  OpenMessageLine(e, true);
  ShowEditorMessage(e, "Error ");
  PrintNumber(ConsoleOf(e), number, 0);
  ConsoleText(ConsoleOf(e), ": ");
  if (e.control.ErrorTextHook)
    if (const char* text = e.control.ErrorTextHook(number)) ConsoleText(ConsoleOf(e), text);
  e.line.MessageShown = true;
}

[[noreturn]] void NoErrors(Engine& e) {
  OpenMessageLine(e, true);
  ShowEditorMessage(e, "*** No Errors Found");
  WaitForEscape(e);
  throw AbandonCommand{};
}

}  // namespace

void PrintBlock(Engine& e) {
  StoreLine(e);
  OpenMessageLine(e, true);
  ConsoleText(ConsoleOf(e), "Printing");
  // The block when there is one to print, else the whole text up to its final CR (the LF
  // sentinel behind it is not part of the text).
  TextPos from = 0, to = e.store.text_end;
  if ((e.control.ModeFlags & mode::kBlockShown) && e.pos.BlockBegin < e.pos.BlockEnd) {
    from = e.pos.BlockBegin;
    to = e.pos.BlockEnd;
  }
  DosFiles& files = e.machine->files;
  for (TextPos p = from; p < to; ++p) {
    std::uint32_t done = 0;
    files.Write(DosFiles::kPrinterHandle, e.store.text + p, 1, done);  // not examined
    if (KeyPending(e)) {
      // The key that stops the printing is discarded, an extended key as its two bytes.
      if (NextKey(e) == 0x00) ReadConsoleKey(e);
      break;
    }
  }
  // The bytes written make one print job.
  files.Commit(DosFiles::kPrinterHandle);
}

void PreviousError(Engine& e) {
  TextPos q = 0;
  const std::uint8_t* entry = FirstEntry(e, q);
  if (!entry) NoErrors(e);
  const std::uint8_t* before = nullptr;
  for (; ErrorEntryValid(entry) && ErrorEntryOffset(entry) < q; entry += kErrorEntrySize)
    before = entry;
  if (!before) NoErrors(e);
  ShowError(e, before);
}

void NextError(Engine& e) {
  TextPos q = 0;
  const std::uint8_t* entry = FirstEntry(e, q);
  if (!entry) NoErrors(e);
  // Only at the very start of the text does an entry at the cursor count.
  if (q == 0 && ErrorEntryOffset(entry) == 0) {
    ShowError(e, entry);
    return;
  }
  for (; ErrorEntryValid(entry); entry += kErrorEntrySize) {
    if (ErrorEntryOffset(entry) > q) {
      ShowError(e, entry);
      return;
    }
  }
  NoErrors(e);
}

}  // namespace corvane
