// INT 21h console functions (01h-0Ch) and the CON device: output through the screen's teletype
// (BEL, BS, CR, LF and the scroll at the bottom row as on the PC, TAB to the next multiple of 8),
// input from the keyboard with Ctrl-C checks, and buffered line input with editing. Each
// honours a redirection of handles 0 and 1.
//
// A program run as a tool (the console as streams) writes its output to the stream as well,
// and reads its input as DOS reads a redirected file: nothing echoed or edited, no byte taken
// for Ctrl-C, and at the end of the input Ctrl-Z for a character, an empty line, or 0 bytes.
#include <string>

#include "dos/services.h"

namespace corvane::dos {

namespace {

// The scan code of an extended key whose 00h a console read gave: the next read gives it.
struct ConsoleKeys final : Pc::GroupState {
  int scan = -1;
};
ConsoleKeys& ConsoleState(Pc& pc) { return pc.group_state<ConsoleKeys>(); }

}  // namespace

void ConsoleOut(Pc& pc, std::uint8_t ch, ConsoleStream::Output output) {
  Screen& screen = pc.machine.screen;
  pc.CountOutput(1);
  if (ConsoleStream* stream = pc.stream()) stream->Write(screen, output, ch);
  if (ch == '\t') {
    do {
      screen.Teletype(' ');
    } while (screen.cursor_column() % 8 != 0);
    return;
  }
  screen.Teletype(ch);
}

bool ConsoleKey(Pc& pc, std::uint8_t& ch) {
  ConsoleKeys& keys = ConsoleState(pc);
  if (keys.scan >= 0) {
    ch = static_cast<std::uint8_t>(keys.scan);
    keys.scan = -1;
    return true;
  }
  if (!pc.machine.keyboard.KeyPending()) return false;
  const std::uint16_t key = pc.TakeKey();
  ch = static_cast<std::uint8_t>(key);
  const auto scan = static_cast<std::uint8_t>(key >> 8);
  if (pc.stream()) return true;  // input bytes, not keys: a NUL is one byte
  if (ch == 0 || (ch == 0xE0 && scan != 0)) {
    ch = 0;
    keys.scan = scan;
  }
  return true;
}

namespace {

// Writes to handle 1 (the screen, unless redirected).
void StdOut(Pc& pc, std::uint8_t ch) {
  OpenFile* out = pc.handles.Get(pc.psp, 1);
  if (out && out->kind == DeviceKind::kFile) {
    std::uint32_t done = 0;
    pc.machine.files.Write(out->host_handle, &ch, 1, done);
    return;
  }
  if (out && out->kind == DeviceKind::kNull) return;
  ConsoleOut(pc, ch, ConsoleStream::Output::kStandard);
}

// One byte from handle 0 when it is redirected to a file: false at its end (then a Ctrl-Z).
bool RedirectedIn(Pc& pc, std::uint8_t& ch, bool& redirected) {
  OpenFile* in = pc.handles.Get(pc.psp, 0);
  redirected = in && in->kind == DeviceKind::kFile;
  if (!redirected) return false;
  std::uint32_t done = 0;
  pc.machine.files.Read(in->host_handle, &ch, 1, done);
  if (done == 0) ch = 0x1A;
  return true;
}

// A key for a reading function: from a redirected handle 0, or the keyboard; when none waits the
// call is retried once one does. check_break: Ctrl-C ends the call through INT 23h. At the end
// of a tool's input each read gives Ctrl-Z and counts as a poll that found nothing, so that a
// program doing nothing but reading on (a loop waiting for a key) is ended as a key wait is.
bool ReadKeyFor(Pc& pc, Registers& r, bool check_break, std::uint8_t& ch) {
  bool redirected = false;
  if (RedirectedIn(pc, ch, redirected)) return true;
  if (check_break && pc.CheckBreak(r)) return false;
  if (ConsoleKey(pc, ch)) return true;
  if (pc.InputEnded()) {
    pc.NoteIdlePoll();
    ch = 0x1A;
    return true;
  }
  pc.RetryReading(r);
  return false;
}

void ReadEcho(Pc& pc, Registers& r) {  // 01h
  std::uint8_t ch = 0;
  if (!ReadKeyFor(pc, r, true, ch)) return;
  if (!pc.stream()) StdOut(pc, ch);
  r.set_al(ch);
}

void WriteChar(Pc& pc, Registers& r) {  // 02h
  if (pc.CheckBreak(r)) return;
  StdOut(pc, r.dl());
  r.set_al(r.dl());
}

void AuxInput(Pc& pc, Registers& r) {  // 03h
  if (pc.CheckBreak(r)) return;
  std::uint8_t byte = 0;
  if (DeviceByteIn(pc, r, 3, byte)) r.set_al(byte);
}

void AuxOutput(Pc& pc, Registers& r) {  // 04h
  if (pc.CheckBreak(r)) return;
  DeviceByteOut(pc, r, 3, r.dl());
}

void PrinterOutput(Pc& pc, Registers& r) {  // 05h
  if (pc.CheckBreak(r)) return;
  DeviceByteOut(pc, r, 4, r.dl());
}

void DirectIo(Pc& pc, Registers& r) {  // 06h
  if (r.dl() != 0xFF) {
    StdOut(pc, r.dl());
    r.set_al(r.dl());
    return;
  }
  std::uint8_t ch = 0;
  bool redirected = false;
  const bool got = RedirectedIn(pc, ch, redirected) || ConsoleKey(pc, ch);
  if (!got) pc.NoteIdlePoll();
  r.set_flag(Registers::kZero, !got);
  r.set_al(got ? ch : 0);
}

void ReadRaw(Pc& pc, Registers& r) {  // 07h
  std::uint8_t ch = 0;
  if (ReadKeyFor(pc, r, false, ch)) r.set_al(ch);
}

void ReadNoEcho(Pc& pc, Registers& r) {  // 08h
  std::uint8_t ch = 0;
  if (ReadKeyFor(pc, r, true, ch)) r.set_al(ch);
}

void WriteString(Pc& pc, Registers& r) {  // 09h
  if (pc.CheckBreak(r)) return;
  for (std::uint32_t i = 0; i < 0x10000; ++i) {
    const std::uint8_t ch = pc.memory.Read(GuestMemory::Linear(r.ds, r.dx) + i);
    if (ch == '$') break;
    StdOut(pc, ch);
  }
  r.set_al('$');
}

}  // namespace

bool ReadStreamLine(Pc& pc, Registers& r, std::size_t max_chars, bool& ended) {
  Pc::LineInput& line = pc.line_input;
  if (!line.active) {
    line = Pc::LineInput{};
    line.active = true;
  }
  ended = false;
  for (;;) {
    std::uint8_t ch = 0;
    if (!ConsoleKey(pc, ch)) {
      if (pc.InputEnded()) {
        // An empty line at the end is a poll that found nothing, as a character read's is.
        if (line.text.empty()) pc.NoteIdlePoll();
        line.active = false;
        ended = true;
        return true;
      }
      pc.RetryReading(r);
      return false;
    }
    if (ch == '\r') {
      line.active = false;
      return true;
    }
    if (line.text.size() < max_chars) line.text.push_back(static_cast<char>(ch));
  }
}

// The line editor of 0Ah and of reads from CON: keys are taken as they come, the call retried
// while the line is open. Returns true with the line in pc.line_input.text once Enter ended it.
bool EditConsoleLine(Pc& pc, Registers& r, std::size_t max_chars) {
  if (pc.stream()) {
    bool ended = false;
    return ReadStreamLine(pc, r, max_chars, ended);
  }
  Pc::LineInput& line = pc.line_input;
  if (!line.active) {
    line = Pc::LineInput{};
    line.active = true;
  }
  for (;;) {
    if (pc.CheckBreak(r)) {
      line = Pc::LineInput{};
      return false;
    }
    std::uint8_t ch = 0;
    if (!ConsoleKey(pc, ch)) {
      pc.RetryReading(r);
      return false;
    }
    if (ch == 0) {  // an extended key: its scan code is dropped too
      ConsoleKey(pc, ch);
      continue;
    }
    switch (ch) {
      case '\r':
        line.active = false;
        ConsoleOut(pc, '\r');
        return true;
      case 0x08:
      case 0x7F:
        if (!line.text.empty()) {
          const bool control = static_cast<std::uint8_t>(line.text.back()) < 0x20;
          line.text.pop_back();
          for (int i = control ? 2 : 1; i > 0; --i) {
            ConsoleOut(pc, 0x08);
            ConsoleOut(pc, ' ');
            ConsoleOut(pc, 0x08);
          }
        }
        continue;
      case 0x1B:  // Esc: the line is cancelled and begun again on the next row
        line.text.clear();
        ConsoleOut(pc, '\\');
        ConsoleOut(pc, '\r');
        ConsoleOut(pc, '\n');
        continue;
      case '\n':
        continue;
      default:
        if (line.text.size() >= max_chars) {
          ConsoleOut(pc, 0x07);
          continue;
        }
        line.text.push_back(static_cast<char>(ch));
        if (ch < 0x20 && ch != '\t') {
          ConsoleOut(pc, '^');
          ConsoleOut(pc, static_cast<std::uint8_t>(ch + 0x40));
        } else {
          ConsoleOut(pc, ch);
        }
    }
  }
}

namespace {

void BufferedInput(Pc& pc, Registers& r) {  // 0Ah
  const std::uint32_t buffer = GuestMemory::Linear(r.ds, r.dx);
  const std::uint8_t size = pc.memory.Read(buffer);
  if (size == 0) return;
  bool redirected = false;
  std::uint8_t ch = 0;
  std::string text;
  if (pc.handles.Get(pc.psp, 0) && pc.handles.Get(pc.psp, 0)->kind == DeviceKind::kFile) {
    while (RedirectedIn(pc, ch, redirected) && ch != '\r' && ch != 0x1A) {
      if (ch != '\n' && text.size() + 1 < size) text.push_back(static_cast<char>(ch));
    }
  } else {
    if (!EditConsoleLine(pc, r, size - 1u)) return;
    text = pc.line_input.text;
    pc.line_input = Pc::LineInput{};
  }
  pc.memory.Write(buffer + 1, static_cast<std::uint8_t>(text.size()));
  pc.memory.WriteBlock(buffer + 2, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  pc.memory.Write(buffer + 2 + static_cast<std::uint32_t>(text.size()), '\r');
}

void InputStatus(Pc& pc, Registers& r) {  // 0Bh
  if (pc.CheckBreak(r)) return;
  const bool waiting = ConsoleState(pc).scan >= 0 || pc.KeyWaiting();
  if (!waiting) pc.NoteIdlePoll();
  r.set_al(waiting ? 0xFF : 0x00);
}

void FlushAndRead(Pc& pc, Registers& r) {  // 0Ch
  // The input of a program run as a tool is no type-ahead to throw away.
  if (!pc.retrying() && !pc.stream()) {
    pc.machine.keyboard.Clear();
    ConsoleState(pc).scan = -1;
  }
  switch (r.al()) {
    case 0x01:
      ReadEcho(pc, r);
      break;
    case 0x06:
      DirectIo(pc, r);
      break;
    case 0x07:
      ReadRaw(pc, r);
      break;
    case 0x08:
      ReadNoEcho(pc, r);
      break;
    case 0x0A:
      BufferedInput(pc, r);
      break;
    default:
      break;
  }
}

constexpr ServiceEntry kFunctions[] = {
    {0x01, &ReadEcho},      {0x02, &WriteChar},     {0x03, &AuxInput},    {0x04, &AuxOutput},
    {0x05, &PrinterOutput}, {0x06, &DirectIo},      {0x07, &ReadRaw},     {0x08, &ReadNoEcho},
    {0x09, &WriteString},   {0x0A, &BufferedInput}, {0x0B, &InputStatus}, {0x0C, &FlushAndRead},
};

}  // namespace

std::span<const ServiceEntry> ConsoleFunctions() { return kFunctions; }

}  // namespace corvane::dos
