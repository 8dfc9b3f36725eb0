#include "services/interrupt61.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/machine.h"
#include "services/convention.h"
#include "services/services.h"

namespace corvane {

namespace {

constexpr std::uint32_t kBeepHz = 220;
constexpr std::uint32_t kShortBeepMs = 50, kLongBeepMs = 500, kBeepPauseMs = 500;
constexpr int kRepeatedBeeps = 20;
constexpr std::uint32_t kDialToneMs = 150, kDialPauseMs = 100;
constexpr std::size_t kStatusLineBlank = 39;

std::uint8_t High(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
std::uint8_t Low(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }

// Plays hz for ms milliseconds, then silence.
void Tone(Machine& machine, std::uint32_t hz, std::uint32_t ms) {
  machine.speaker().StartTone(hz);
  machine.PauseMs(ms);
  machine.speaker().StopTone();
}

// 0Eh: AL 0 queries, any other AL stores DL; DX returns ANDed with the byte from before.
void ByteSetting(Services& services, ServiceRegisters& r, GuestMemory&) {
  const std::uint8_t before = services.values.StoredByte;
  if (r.al() != 0) services.values.StoredByte = Low(r.dx);
  r.dx &= before;
}

// Start and end scan line of the cursor for modes 0, 1 and 2: hidden below the cell, the
// underline, the block.
struct CursorShape {
  std::uint8_t start, end;
};
constexpr std::array<CursorShape, 3> kCursorShapes = {{{8, 7}, {6, 7}, {0, 7}}};
constexpr CursorShape kBlockCursor = {0, 7};

// 0Fh: AL 0 queries the mode, AL 1 sets mode BL and its shape, AL 2 sets mode BL with a block
// cursor. BX returns ANDed with the low nibble of the mode from before.
void CursorMode(Services& services, ServiceRegisters& r, GuestMemory&) {
  const std::uint8_t action = r.al();
  if (action > 2) return;
  const std::uint8_t mode = Low(r.bx);
  r.bx &= services.CursorModeValue & 0x0F;
  if (action == 0) return;
  services.CursorModeValue = mode;
  Screen& screen = services.machine.screen;
  if (action == 2)
    screen.SetCursorShape(kBlockCursor.start, kBlockCursor.end);
  else if (mode < kCursorShapes.size())
    screen.SetCursorShape(kCursorShapes[mode].start, kCursorShapes[mode].end);
}

// 10h: AL 0 returns the cursor's row in DH and column in DL; any other AL moves it there.
void CursorPosition(Services& services, ServiceRegisters& r, GuestMemory&) {
  Console& console = services.machine.console;
  if (r.al() == 0) {
    r.dx = static_cast<std::uint16_t>(((console.CursorRow() - 1) << 8) |
                                      ((console.CursorColumn() - 1) & 0xFF));
  } else {
    console.PlaceCursor(ConsoleColumn(Low(r.dx) + 1), ConsoleRow(High(r.dx) + 1));
  }
}

// 15h: AL 0 a short beep, AL 1 a long one, AL 2 long beeps with pauses until a key waits (not
// read) or 20 have sounded.
void Beep(Services& services, ServiceRegisters& r, GuestMemory&) {
  Machine& machine = services.machine;
  switch (r.al()) {
    case 0:
      Tone(machine, kBeepHz, kShortBeepMs);
      return;
    case 1:
      Tone(machine, kBeepHz, kLongBeepMs);
      return;
    case 2:
      for (int count = 0; count < kRepeatedBeeps; ++count) {
        Tone(machine, kBeepHz, kLongBeepMs);
        machine.PauseMs(kBeepPauseMs);
        if (machine.console.KeyWaiting()) return;
      }
      return;
    default:
      return;
  }
}

struct Note {
  std::uint8_t code;
  std::uint16_t hz;
};
// Note code, frequency: semitones from 622 Hz up.
constexpr std::array<Note, 25> kNoteTable = {{
    {0x30, 622},  {0x31, 659},  {0x32, 698},  {0x33, 740},  {0x34, 784},
    {0x35, 830},  {0x36, 880},  {0x37, 932},  {0x38, 987},  {0x39, 1046},
    {0x3A, 1108}, {0x29, 1174}, {0x3B, 1244}, {0x3C, 1318}, {0x3D, 1396},
    {0x0E, 1480}, {0x3E, 1568}, {0x2C, 1661}, {0x3F, 1760}, {0x04, 1864},
    {0x05, 1975}, {0x25, 2093}, {0x2F, 2217}, {0x06, 2349}, {0x07, 2489},
}};

// 16h: note DL for CX x 10 ms; an unknown code is a rest of the same length.
void PlayNote(Services& services, ServiceRegisters& r, GuestMemory&) {
  Machine& machine = services.machine;
  const std::uint8_t code = Low(r.dx);
  const auto wait = static_cast<std::uint16_t>(r.cx * 10u);
  const auto note = std::find_if(kNoteTable.begin(), kNoteTable.end(),
                                 [code](const Note& n) { return n.code == code; });
  if (note == kNoteTable.end()) {
    machine.PauseMs(wait);
    return;
  }
  Tone(machine, note->hz, wait);
}

struct DialTone {
  char key;
  std::uint16_t low, high;  // the keypad's row and column frequencies
};
// Key, row frequency, column frequency of the telephone keypad.
constexpr std::array<DialTone, 16> kDialToneTable = {{
    {'1', 697, 1209},
    {'2', 697, 1336},
    {'3', 697, 1477},
    {'A', 697, 1633},
    {'4', 770, 1209},
    {'5', 770, 1336},
    {'6', 770, 1477},
    {'B', 770, 1633},
    {'7', 852, 1209},
    {'8', 852, 1336},
    {'9', 852, 1477},
    {'C', 852, 1633},
    {'*', 941, 1209},
    {'0', 941, 1336},
    {'#', 941, 1477},
    {'D', 941, 1633},
}};

// 17h: the CX keys at DS:SI (none when CX is 0 or negative), each a tone of its pair's mean
// and a pause; other bytes are passed over. SI returns past the bytes read.
void PlayDialTones(Services& services, ServiceRegisters& r, GuestMemory& memory) {
  Machine& machine = services.machine;
  const int count = static_cast<std::int16_t>(r.cx);
  for (int i = 0; i < count; ++i) {
    const std::uint8_t key = ReadByte(memory, {r.ds, r.si});
    ++r.si;
    const auto tone =
        std::find_if(kDialToneTable.begin(), kDialToneTable.end(),
                     [key](const DialTone& t) { return t.key == static_cast<char>(key); });
    if (tone == kDialToneTable.end()) continue;
    Tone(machine, tone->low / 2u + tone->high / 2u, kDialToneMs);
    machine.PauseMs(kDialPauseMs);
  }
}

// 1Eh: AL 0 returns the flag in BX; any other AL stores bit 0 of BX.
void FlagSetting(Services& services, ServiceRegisters& r, GuestMemory&) {
  if (r.al() == 0)
    r.bx = services.values.StoredFlag;
  else
    services.values.StoredFlag = r.bx & 1;
}

constexpr std::array<const char*, 7> kDayNames = {"Sun ", "Mon ", "Tue ", "Wed ",
                                                  "Thu ", "Fri ", "Sat "};
constexpr std::array<const char*, 12> kMonthNames = {
    "Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ", "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

struct LockIndicator {
  std::uint8_t bit;
  const char* text;
};
// BIOS keyboard flag, indicator, in the order shown.
constexpr std::array<LockIndicator, 4> kLockIndicators = {{
    {Keyboard::kNumLock, "NUM "},
    {Keyboard::kCapsLock, "CAP "},
    {Keyboard::kScrollLock, "SCR "},
    {Keyboard::kInsert, "INS "},
}};

std::string NumberText(int number) { return std::to_string(number); }
std::string TwoDigits(int number) { return (number < 10 ? "0" : "") + NumberText(number); }

// 2Eh: at row DH, column DL + 1, AL 1 writes the day, date, time and lock indicators; any other
// AL blanks 39 columns there.
void StatusLine(Services& services, ServiceRegisters& r, GuestMemory&) {
  Machine& machine = services.machine;
  machine.console.PlaceCursor(ConsoleColumn(Low(r.dx) + 2), ConsoleRow(High(r.dx) + 1));
  if (r.al() != 1) {
    machine.console.ConsoleWrite(std::string(kStatusLineBlank, ' '));
    return;
  }
  const DosDate date = machine.clock.Date();
  const DosTime time = machine.clock.Time();
  std::string line = " ";
  line += kDayNames[static_cast<std::size_t>(std::clamp(date.weekday, 0, 6))];
  line += TwoDigits(date.day) + " ";
  line += kMonthNames[static_cast<std::size_t>(std::clamp(date.month, 1, 12) - 1)];
  line += NumberText(date.year - 1900) + " ";
  line += TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + "  ";
  const std::uint8_t flags = machine.keyboard.shift_state();
  for (const LockIndicator& lock : kLockIndicators) line += (flags & lock.bit) ? lock.text : "    ";
  machine.console.ConsoleWrite(line);
}

// 2Fh: AL returns 0.
void ReturnZero(Services&, ServiceRegisters& r, GuestMemory&) { r.set_al(0); }

// Function number, registers returned, function. 11h, 12h and 2Dh do nothing, like every
// number not listed.
constexpr std::array<ServiceRow, 9> kInterrupt61 = {{
    {0x0E, kDX, &ByteSetting},
    {0x0F, kBX, &CursorMode},
    {0x10, kDX, &CursorPosition},
    {0x15, kNone, &Beep},
    {0x16, kNone, &PlayNote},
    {0x17, kSI, &PlayDialTones},
    {0x1E, kBX, &FlagSetting},
    {0x2E, kNone, &StatusLine},
    {0x2F, kAX, &ReturnZero},
}};

}  // namespace

void Interrupt61(void* context, ServiceRegisters& registers, GuestMemory& memory) {
  Dispatch(kInterrupt61, context, registers, memory);
}

}  // namespace corvane
