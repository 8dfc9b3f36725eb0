// Tests of the terminal key decoder: byte forms of xterm, tmux/screen, rxvt and the Linux console
// against the PC BIOS key words, the Esc timer, split reads, rejects and UTF-8.
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

using namespace std::literals;
using Status = DecodedKey::Status;

constexpr Status kKey = Status::kKey;
constexpr Status kNeedMore = Status::kNeedMore;
constexpr Status kReject = Status::kReject;
// The largest size, which no row can consume, stands for the length of the row's bytes.
constexpr std::size_t kAll = ~std::size_t{0};
constexpr int kLate = kSequenceTimeoutMs;  // every wait is over
constexpr int kEscDelay = kDefaultEscapeDelayMs;

// Pads with zeros to at least the given number of digits: 11Bh in four digits is 011B.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Makes one line of text of a result, so that a failed comparison shows both sides readably. The
// key word appears just for a key, and the wait time not at all, so comparisons through this text
// do not cover them.
std::string Describe(const DecodedKey& result) {
  switch (result.status) {
    case Status::kKey:
      return "key " + Hex(result.key, 4) + "h, consumed " + std::to_string(result.consumed);
    case Status::kReject:
      return "reject, consumed " + std::to_string(result.consumed);
    case Status::kNeedMore:
      return "need more, consumed " + std::to_string(result.consumed);
    case Status::kPasteBegin:
      return "paste begins, consumed " + std::to_string(result.consumed);
    case Status::kPasteEnd:
      return "paste ends, consumed " + std::to_string(result.consumed);
  }
  // The switch handles each status by name, and this is reached just for a value outside them.
  return "?";
}

// The bytes with ESC, controls and non-ASCII bytes made visible.
std::string Visible(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, a byte such as C3h is negative and would give wrong digits. As an
    // unsigned byte it keeps its value.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1B)
      text += "ESC ";
    else if (byte < 0x20 || byte >= 0x7F)
      text += "\\x" + Hex(byte, 2) + " ";
    else
      text += std::string(1, c) + " ";
  }
  return text;
}

// One row: the bytes, the time since their last byte, and what DecodeKey must answer.
struct Case {
  std::string_view name;
  // A view carries its own length, so a row can hold a NUL byte, provided the literal has the sv
  // suffix. A plain literal would end at the NUL.
  std::string_view bytes;
  std::uint16_t key;  // the key word, for kKey
  Status status = kKey;
  // Given where the decoder must leave bytes for the next call. ESC [1 ESC [A is rejected with 3
  // bytes, so the Up sequence that follows is still whole. A row that waits gives 0, as nothing
  // may be taken yet.
  std::size_t consumed = kAll;  // kAll: every byte
  // One byte string can stand in several rows with different times: a lone ESC waits at one
  // millisecond less than the Esc delay and is the Esc key at the delay itself.
  int ms = 0;
};

// Name, bytes, key word [, status, bytes consumed, ms since the last byte].
constexpr Case kCases[] = {
    // Printable ASCII: the character with the scan code of its key on a US keyboard.
    {"a", "a", 0x1E61},
    {"A", "A", 0x1E41},
    {"z", "z", 0x2C7A},
    {"1", "1", 0x0231},
    {"!", "!", 0x0221},
    {"@", "@", 0x0340},
    {"0", "0", 0x0B30},
    {"space", " ", 0x3920},
    {"minus", "-", 0x0C2D},
    {"underscore", "_", 0x0C5F},
    {"equals", "=", 0x0D3D},
    {"plus", "+", 0x0D2B},
    {"left bracket", "[", 0x1A5B},
    {"right brace", "}", 0x1B7D},
    {"colon", ":", 0x273A},
    {"quote", "\"", 0x2822},
    {"tilde", "~", 0x297E},
    {"backslash", "\\", 0x2B5C},
    {"less than", "<", 0x333C},
    {"question mark", "?", 0x353F},
    {"only the first key is taken", "ab", 0x1E61, kKey, 1},

    // Control bytes.
    {"Enter (CR)", "\r", 0x1C0D},
    {"LF is Ctrl-J", "\n", 0x240A},
    {"Tab", "\t", 0x0F09},
    {"Backspace as DEL", "\x7f", 0x0E08},
    {"Backspace as BS", "\b", 0x0E08},
    {"Ctrl-A", "\x01", 0x1E01},
    {"Ctrl-C", "\x03", 0x2E03},
    {"Ctrl-K", "\x0b", 0x250B},
    {"Ctrl-O", "\x0f", 0x180F},
    {"Ctrl-Q", "\x11", 0x1011},
    {"Ctrl-S", "\x13", 0x1F13},
    {"Ctrl-V", "\x16", 0x2F16},
    {"Ctrl-Y", "\x19", 0x1519},
    {"Ctrl-Z", "\x1a", 0x2C1A},
    {"Ctrl-@ (NUL)", "\0"sv, 0x0300},
    {"Ctrl-backslash", "\x1c", 0x2B1C},
    {"Ctrl-]", "\x1d", 0x1B1D},
    {"Ctrl-^", "\x1e", 0x071E},
    {"Ctrl-_", "\x1f", 0x0C1F},

    // Esc and its timer.
    {"lone Esc waits", "\033", 0, kNeedMore, 0},
    {"lone Esc waits just short of the delay", "\033", 0, kNeedMore, 0, kEscDelay - 1},
    {"lone Esc is Esc after the delay", "\033", 0x011B, kKey, 1, kEscDelay},
    {"lone Esc is Esc much later", "\033", 0x011B, kKey, 1, 5000},
    {"Esc Esc waits", "\033\033", 0, kNeedMore, 0},
    {"Esc Esc is Esc, then Esc", "\033\033", 0x011B, kKey, 1, kEscDelay},
    {"Esc Esc letter is Esc, then Alt-letter", "\033\033x", 0x011B, kKey, 1},
    {"Esc Esc unknown sequence is Esc", "\033\033[I", 0x011B, kKey, 1},
    {"Esc Esc unfinished sequence waits", "\033\033[1;", 0, kNeedMore, 0},
    {"Esc Esc unfinished sequence, late: Esc", "\033\033[1;", 0x011B, kKey, 1, kLate},

    // Shift-Tab.
    {"xterm Shift-Tab", "\033[Z", 0x0F00},

    // Function keys, xterm and tmux/screen.
    {"xterm F1", "\033OP", 0x3B00},
    {"xterm F2", "\033OQ", 0x3C00},
    {"xterm F3", "\033OR", 0x3D00},
    {"xterm F4", "\033OS", 0x3E00},
    {"xterm F5", "\033[15~", 0x3F00},
    {"xterm F6", "\033[17~", 0x4000},
    {"xterm F7", "\033[18~", 0x4100},
    {"xterm F8", "\033[19~", 0x4200},
    {"xterm F9", "\033[20~", 0x4300},
    {"xterm F10", "\033[21~", 0x4400},
    {"xterm F11", "\033[23~", 0x8500},
    {"xterm F12", "\033[24~", 0x8600},
    {"xterm Shift-F1", "\033[1;2P", 0x5400},
    {"xterm Alt-F1", "\033[1;3P", 0x6800},
    {"xterm Ctrl-F1", "\033[1;5P", 0x5E00},
    {"xterm Shift-F5", "\033[15;2~", 0x5800},
    {"xterm Shift-F6", "\033[17;2~", 0x5900},
    {"xterm Ctrl-F10", "\033[21;5~", 0x6700},
    {"xterm Alt-F10", "\033[21;3~", 0x7100},
    {"xterm Shift-F11", "\033[23;2~", 0x8700},
    {"xterm Ctrl-F11", "\033[23;5~", 0x8900},
    {"xterm Alt-F12", "\033[24;3~", 0x8C00},
    {"xterm Ctrl-Shift-F2 is Ctrl-F2", "\033[1;6Q", 0x5F00},
    {"xterm Ctrl-Alt-F3 is Alt-F3", "\033[1;7R", 0x6A00},
    {"xterm Meta-F4 is Alt-F4", "\033[1;9S", 0x6B00},
    {"old xterm Shift-F1", "\033O2P", 0x5400},
    {"tmux F1", "\033OP", 0x3B00},
    {"tmux Ctrl-F3", "\033[1;5R", 0x6000},
    {"tmux F12", "\033[24~", 0x8600},

    // Function keys, the Linux console.
    {"console F1", "\033[[A", 0x3B00},
    {"console F2", "\033[[B", 0x3C00},
    {"console F3", "\033[[C", 0x3D00},
    {"console F4", "\033[[D", 0x3E00},
    {"console F5", "\033[[E", 0x3F00},
    {"console F6", "\033[17~", 0x4000},
    {"console Shift-F1 (F13)", "\033[25~", 0x5400},
    {"console Shift-F2 (F14)", "\033[26~", 0x5500},
    {"console Shift-F3 (F15)", "\033[28~", 0x5600},
    {"console Shift-F4 (F16)", "\033[29~", 0x5700},
    {"console Shift-F5 (F17)", "\033[31~", 0x5800},
    {"console Shift-F6 (F18)", "\033[32~", 0x5900},
    {"console Shift-F7 (F19)", "\033[33~", 0x5A00},
    {"console Shift-F8 (F20)", "\033[34~", 0x5B00},

    // Function keys, rxvt.
    {"rxvt F1", "\033[11~", 0x3B00},
    {"rxvt F2", "\033[12~", 0x3C00},
    {"rxvt F3", "\033[13~", 0x3D00},
    {"rxvt F4", "\033[14~", 0x3E00},
    {"rxvt Ctrl-F1", "\033[11^", 0x5E00},
    {"rxvt Ctrl-F12", "\033[24^", 0x8A00},
    {"rxvt Shift-F11", "\033[23$", 0x8700},
    {"rxvt Alt-F1", "\033\033[11~", 0x6800},

    // Cursor block, xterm (normal and application cursor mode).
    {"xterm Up", "\033[A", 0x4800},
    {"xterm Down", "\033[B", 0x5000},
    {"xterm Right", "\033[C", 0x4D00},
    {"xterm Left", "\033[D", 0x4B00},
    {"xterm Home", "\033[H", 0x4700},
    {"xterm End", "\033[F", 0x4F00},
    {"xterm app Up", "\033OA", 0x4800},
    {"xterm app Down", "\033OB", 0x5000},
    {"xterm app Right", "\033OC", 0x4D00},
    {"xterm app Left", "\033OD", 0x4B00},
    {"xterm app Home", "\033OH", 0x4700},
    {"xterm app End", "\033OF", 0x4F00},
    {"xterm Ins", "\033[2~", 0x5200},
    {"xterm Del", "\033[3~", 0x5300},
    {"xterm PgUp", "\033[5~", 0x4900},
    {"xterm PgDn", "\033[6~", 0x5100},
    {"xterm Ctrl-Left", "\033[1;5D", 0x7300},
    {"xterm Ctrl-Right", "\033[1;5C", 0x7400},
    {"xterm Ctrl-Home", "\033[1;5H", 0x7700},
    {"xterm Ctrl-End", "\033[1;5F", 0x7500},
    {"xterm Ctrl-PgUp", "\033[5;5~", 0x8400},
    {"xterm Ctrl-PgDn", "\033[6;5~", 0x7600},
    {"xterm Ctrl-Up", "\033[1;5A", 0x8D00},
    {"xterm Ctrl-Down", "\033[1;5B", 0x9100},
    {"xterm Ctrl-Ins", "\033[2;5~", 0x9200},
    {"xterm Ctrl-Del", "\033[3;5~", 0x9300},
    {"xterm Shift-Up is Up", "\033[1;2A", 0x4800},
    {"xterm Shift-End is End", "\033[1;2F", 0x4F00},
    {"xterm Shift-Del is Del", "\033[3;2~", 0x5300},
    {"xterm Ctrl-Shift-Left is Ctrl-Left", "\033[1;6D", 0x7300},
    {"xterm Alt-Up", "\033[1;3A", 0x9800},
    {"xterm Alt-Down", "\033[1;3B", 0xA000},
    {"xterm Alt-Right", "\033[1;3C", 0x9D00},
    {"xterm Alt-Left", "\033[1;3D", 0x9B00},
    {"xterm Alt-Home", "\033[1;3H", 0x9700},
    {"xterm Alt-End", "\033[1;3F", 0x9F00},
    {"xterm Alt-PgUp", "\033[5;3~", 0x9900},
    {"xterm Alt-PgDn", "\033[6;3~", 0xA100},
    {"xterm Alt-Ins", "\033[2;3~", 0xA200},
    {"xterm Alt-Del", "\033[3;3~", 0xA300},
    {"xterm Ctrl-Alt-Left is Alt-Left", "\033[1;7D", 0x9B00},
    {"xterm app Ctrl-Left", "\033O5D", 0x7300},
    {"old xterm Ctrl-Left", "\033[5D", 0x7300},
    {"xterm alt-sends-escape Alt-Up", "\033\033[A", 0x9800},
    {"xterm keypad Enter", "\033OM", 0x1C0D},
    {"xterm keypad plus", "\033Ok", 0x4E2B},
    {"xterm keypad 0", "\033Op", 0x5230},
    {"xterm keypad 9", "\033Oy", 0x4939},

    // Cursor block, tmux/screen and the Linux console.
    {"tmux Home", "\033[1~", 0x4700},
    {"tmux End", "\033[4~", 0x4F00},
    {"tmux Ctrl-Left", "\033[1;5D", 0x7300},
    {"tmux Ctrl-PgDn", "\033[6;5~", 0x7600},
    {"screen app Up", "\033OA", 0x4800},
    {"console Home", "\033[1~", 0x4700},
    {"console End", "\033[4~", 0x4F00},
    {"console Ins", "\033[2~", 0x5200},
    {"console Del", "\033[3~", 0x5300},
    {"console Up", "\033[A", 0x4800},

    // Cursor block, rxvt.
    {"rxvt Home", "\033[7~", 0x4700},
    {"rxvt End", "\033[8~", 0x4F00},
    {"rxvt Shift-Up is Up", "\033[a", 0x4800},
    {"rxvt Ctrl-Up", "\033Oa", 0x8D00},
    {"rxvt Ctrl-Down", "\033Ob", 0x9100},
    {"rxvt Ctrl-Right", "\033Oc", 0x7400},
    {"rxvt Ctrl-Left", "\033Od", 0x7300},
    {"rxvt Ctrl-Home", "\033[7^", 0x7700},
    {"rxvt Ctrl-End", "\033[8^", 0x7500},
    {"rxvt Ctrl-PgUp", "\033[5^", 0x8400},
    {"rxvt Ctrl-PgDn", "\033[6^", 0x7600},
    {"rxvt Ctrl-Del", "\033[3^", 0x9300},
    {"rxvt Shift-Ins is Ins", "\033[2$", 0x5200},
    {"rxvt Ctrl-Shift-Ins is Ctrl-Ins", "\033[2@", 0x9200},
    {"rxvt Alt-Left", "\033\033[D", 0x9B00},

    // Alt: ESC then a key, with no delay.
    {"Alt-A", "\033a", 0x1E00},
    {"Alt-A with Shift", "\033A", 0x1E00},
    {"Alt-Q", "\033q", 0x1000},
    {"Alt-E", "\033e", 0x1200},
    {"Alt-X", "\033x", 0x2D00},
    {"Alt-Z", "\033z", 0x2C00},
    {"Alt-M", "\033m", 0x3200},
    {"Alt-1", "\0331", 0x7800},
    {"Alt-9", "\0339", 0x8000},
    {"Alt-0", "\0330", 0x8100},
    {"Alt-minus", "\033-", 0x8200},
    {"Alt-equals", "\033=", 0x8300},
    {"Alt-! is Alt-1", "\033!", 0x7800},
    {"Alt-semicolon", "\033;", 0x2700},
    {"Alt-slash", "\033/", 0x3500},
    {"Alt-]", "\033]", 0x1B00},
    {"Alt-space", "\033 ", 0x3920},
    {"Alt-Enter", "\033\r", 0x1C00},
    {"Alt-Backspace", "\033\x7f", 0x0E00},
    {"Alt-Tab", "\033\t", 0xA500},
    {"Ctrl-Alt-A is Alt-A", "\033\x01", 0x1E00},
    {"Alt-[ waits", "\033[", 0, kNeedMore, 0},
    {"Alt-[ after the timeout", "\033[", 0x1A00, kKey, 2, kLate},
    // A slow link splits a sequence: once ESC [ or ESC O is in, the rest may come late.
    {"ESC [ waits past the Esc delay", "\033[", 0, kNeedMore, 0, kEscDelay + 10},
    {"ESC O waits past the Esc delay", "\033O", 0, kNeedMore, 0, kEscDelay + 10},
    {"unfinished CSI waits long", "\033[1;5", 0, kNeedMore, 0, kLate - 1},
    {"partial character waits long", "\xe2\x94", 0, kNeedMore, 0, kEscDelay + 10},
    {"Alt-O waits", "\033O", 0, kNeedMore, 0},
    {"Alt-O after the timeout", "\033O", 0x1800, kKey, 2, kLate},
    {"Alt-[ before a control byte", "\033[\x01", 0x1A00, kKey, 2},
    {"Alt-O before Esc", "\033O\033", 0x1800, kKey, 2},
    {"Alt-letter takes two bytes", "\033ab", 0x1E00, kKey, 2},

    // Split reads and unfinished sequences.
    {"split Ctrl-Left, first read", "\033[", 0, kNeedMore, 0},
    {"split Ctrl-Left, second read", "\033[1;5D", 0x7300},
    {"unfinished CSI waits", "\033[1;5", 0, kNeedMore, 0},
    {"unfinished CSI, late: dropped", "\033[1;5", 0, kReject, 5, kLate},
    {"unfinished SS3 modifier waits", "\033O5", 0, kNeedMore, 0},
    {"unfinished SS3 modifier, late: dropped", "\033O5", 0, kReject, 3, kLate},
    {"unfinished console F-key waits", "\033[[", 0, kNeedMore, 0},
    {"key before more bytes", "\033[Aabc", 0x4800, kKey, 3},

    // Rejects: complete sequences that are no key, dropped whole.
    {"focus in", "\033[I", 0, kReject},
    {"focus out", "\033[O", 0, kReject},
    {"bracketed paste start", "\033[200~", 0, Status::kPasteBegin},
    {"a paste end outside a paste is dropped", "\033[201~", 0, kReject},
    {"SGR mouse press", "\033[<0;12;5M", 0, kReject},
    {"SGR mouse release", "\033[<0;12;5m", 0, kReject},
    {"X10 mouse report", "\033[M !!", 0, kReject},
    {"X10 mouse report, partial", "\033[M !", 0, kNeedMore, 0},
    {"urxvt mouse report", "\033[32;12;5M", 0, kReject},
    {"cursor position report", "\033[12;40R", 0, kReject},
    {"device attributes reply", "\033[?1;2c", 0, kReject},
    {"mode report", "\033[4;2$y", 0, kReject},
    {"unknown number", "\033[99~", 0, kReject},
    {"unknown final", "\033[1;5X", 0, kReject},
    {"modifier out of range", "\033[1;17D", 0, kReject},
    {"three parameters", "\033[3;5;1~", 0, kReject},
    {"unknown SS3", "\033Oz", 0, kReject},
    {"unknown console F-key", "\033[[Z", 0, kReject},
    {"CSI broken by ESC", "\033[1\033[A", 0, kReject, 3},
    {"overlong CSI", "\033[11111111111111111111111111111111111111~", 0, kReject, 32},
    {"8-bit CSI",
     "\x9b"
     "A",
     0, kReject, 1},

    // UTF-8: the code page 437 byte with scan code 0.
    {"e acute", "\xc3\xa9", 0x0082},
    {"u umlaut", "\xc3\xbc", 0x0081},
    {"C cedilla", "\xc3\x87", 0x0080},
    {"sharp s", "\xc3\x9f", 0x00E1},
    {"one half", "\xc2\xbd", 0x00AB},
    {"no-break space", "\xc2\xa0", 0x00FF},
    {"box light horizontal", "\xe2\x94\x80", 0x00C4},
    {"box double horizontal", "\xe2\x95\x90", 0x00CD},
    {"full block", "\xe2\x96\x88", 0x00DB},
    {"smiley glyph is a control byte: dropped", "\xe2\x98\xba", 0, kReject},
    {"left arrow glyph is Esc's byte: dropped", "\xe2\x86\x90", 0, kReject},
    {"house glyph is DEL's byte: dropped", "\xe2\x8c\x82", 0, kReject},
    {"emoji has no glyph", "\xf0\x9f\x98\x80", 0, kReject},
    {"euro sign has no glyph", "\xe2\x82\xac", 0, kReject},
    {"partial character waits", "\xe2\x94", 0, kNeedMore, 0},
    {"partial character, late: dropped", "\xe2\x94", 0, kReject, 2, kLate},
    {"8-bit meta-a is no Alt-A",
     "\xe1"
     "b",
     0, kReject, 1},
    {"lone continuation byte", "\x80", 0, kReject},
    {"byte FFh", "\xff", 0, kReject},
    {"overlong two-byte form", "\xc0\xaf", 0, kReject, 1},
    {"overlong three-byte form", "\xe0\x80\xaf", 0, kReject, 1},
    {"surrogate", "\xed\xa0\x80", 0, kReject, 1},
    {"above 10FFFFh", "\xf4\x90\x80\x80", 0, kReject, 1},
    {"lead byte before ASCII",
     "\xc3"
     "A",
     0, kReject, 1},
    {"Alt with a non-ASCII character", "\033\xc3\xa9", 0, kReject},
};

TEST(KeyDecoderTest, DecodesEachCase) {
  for (const Case& row : kCases) {
    const std::size_t consumed = row.consumed == kAll ? row.bytes.size() : row.consumed;
    const DecodedKey expected{row.status, row.status == kKey ? row.key : std::uint16_t{0},
                              consumed};
    // The message shows the bytes spaced out, as raw escape sequences would act on the terminal
    // that shows the failure.
    EXPECT_EQ(Describe(DecodeKey(row.bytes, row.ms)), Describe(expected))
        << row.name << " [" << Visible(row.bytes) << "at " << row.ms << " ms]";
  }
}

// Along each row of the main block the scan codes run on by one. Typed alone a key gives its
// scan code with the character; after ESC (Alt) the scan code with 00h, except the top row,
// whose Alt words are 78h-83h (taken late, so that ESC [ and ESC O count too); Ctrl with a
// letter gives the control byte.
TEST(KeyDecoderTest, MainBlockFollowsTheKeyboardRows) {
  struct Row {
    std::uint8_t first_scan;
    // Both strings run along the same keys, so the same index gives a key without and with Shift.
    std::string_view plain, shifted;
  };
  constexpr Row kRows[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  for (const Row& row : kRows) {
    for (std::size_t i = 0; i < row.plain.size(); ++i) {
      // The third key of the row that starts at 10h is E, with scan code 12h.
      const unsigned scan = row.first_scan + i;
      // In the top row 1 has scan code 02h and its Alt word is 7800h, and = has 0Dh and 8300h, a
      // distance of 76h in both. In the other rows Alt-A is just 1E00h.
      const unsigned alt = row.first_scan == 0x02 ? (scan + 0x76) << 8 : scan << 8;
      // Shift changes the character but not the key, so both characters share the scan code and
      // the Alt word.
      for (const char c : {row.plain[i], row.shifted[i]}) {
        const std::string name = "key " + std::string(1, c);
        const auto byte = static_cast<unsigned char>(c);
        // For a this expects 1E61h: scan code 1Eh in the high byte and the character 61h in the
        // low one.
        EXPECT_EQ(Describe(DecodeKey(std::string(1, c), 0)),
                  Describe({kKey, static_cast<std::uint16_t>(scan << 8 | byte), 1}))
            << name;
        EXPECT_EQ(Describe(DecodeKey("\033" + std::string(1, c), kLate)),
                  Describe({kKey, static_cast<std::uint16_t>(alt), 2}))
            << "Alt-" << name;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // The low five bits are the same for both cases of a letter: a is 61h and A is 41h, and
        // both give 01h.
        const unsigned control = byte & 0x1F;
        // Ctrl-H, Ctrl-I and Ctrl-M send the same bytes as Backspace, Tab and Enter, which have
        // scan codes of their own (0E08h, 0F09h, 1C0Dh), so they cannot follow the letter's row.
        if (!letter || control == 0x08 || control == 0x09 || control == 0x0D) continue;
        EXPECT_EQ(Describe(DecodeKey(std::string(1, static_cast<char>(control)), 0)),
                  Describe({kKey, static_cast<std::uint16_t>(scan << 8 | control), 1}))
            << "Ctrl-" << name;
      }
    }
  }
}

// xterm's modifier parameter on F1-F12: the BIOS has one block of words per modifier, with Alt
// winning over Ctrl and Ctrl over Shift.
TEST(KeyDecoderTest, FunctionKeysWithEveryXtermModifier) {
  // Indexed by the key number from 0. The first four entries are not used, as F1 to F4 end in a
  // letter and have no number. The numbers skip 16 and 22.
  constexpr int kTildeNumbers[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
  // Scan code of F1 and of F11: alone, with Shift, with Ctrl, with Alt.
  constexpr unsigned kF1Scan[] = {0x3B, 0x54, 0x5E, 0x68};
  // F11 and F12 do not follow F10 in any block: F10 alone is 44h and F11 is 85h. They need a table
  // of their own.
  constexpr unsigned kF11Scan[] = {0x85, 0x87, 0x89, 0x8B};
  for (int f = 0; f < 12; ++f) {
    for (int m = 1; m <= 8; ++m) {
      // The parameter is one more than a set of bits: 1 for Shift, 2 for Alt, 4 for Ctrl and, from
      // 9 up, 8 for Meta, which this loop does not reach.
      const int bits = m - 1;
      std::string bytes;
      if (f < 4)
        bytes = m == 1 ? "\033O" : "\033[1;" + std::to_string(m);
      else
        bytes =
            "\033[" + std::to_string(kTildeNumbers[f]) + (m == 1 ? "" : ";" + std::to_string(m));
      // F1 to F4 end in P, Q, R and S, and the others in a tilde.
      bytes += f < 4 ? std::string(1, static_cast<char>('P' + f)) : "~";
      // The order of the tests is the order of precedence. Modifier 6 has bits 5, Ctrl and Shift,
      // and gives block 2 for Ctrl. Modifier 7 has bits 6, Ctrl and Alt, and gives block 3 for
      // Alt.
      const int block = bits & 2 ? 3 : bits & 4 ? 2 : bits & 1 ? 1 : 0;
      // ESC [23;6~ is F11 with Ctrl and Shift: f is 10 and the block is 2, so the scan code is 89h
      // and the key word 8900h.
      const unsigned scan = f < 10 ? kF1Scan[block] + f : kF11Scan[block] + (f - 10);
      EXPECT_EQ(Describe(DecodeKey(bytes, 0)),
                Describe({kKey, static_cast<std::uint16_t>(scan << 8), bytes.size()}))
          << "F" << f + 1 << " modifier " << m << " [" << Visible(bytes) << "]";
    }
  }
}

// Feeds a stream as a terminal reader would: chunks arrive with no delay between them, then time
// passes. Gives the key words in order, a rejected piece as "-".
std::string DecodeStream(std::string_view stream, std::size_t chunk_bytes) {
  // Bytes that have arrived but are not decoded yet. They stay here from one chunk to the next,
  // which joins a sequence that was split.
  std::string pending, keys;
  // Decodes from the front until nothing is left or the decoder wants more bytes.
  auto drain = [&](int ms) {
    while (!pending.empty()) {
      const DecodedKey result = DecodeKey(pending, ms);
      // Leaves the unfinished bytes in place, so the next call sees them again from their first
      // byte with the new ones after them.
      if (result.status == kNeedMore) return;
      // Whatever is no key becomes a dash, and that includes the start of a paste.
      keys += result.status == kKey ? Hex(result.key, 4) + " " : "- ";
      // The loop ends just because an answer other than a wait consumes at least one byte. The
      // test with random bytes checks this for the timeout.
      pending.erase(0, result.consumed);
    }
  };
  // The last chunk may be shorter, as substr stops at the end of the stream.
  for (std::size_t at = 0; at < stream.size(); at += chunk_bytes) {
    pending += stream.substr(at, chunk_bytes);
    drain(0);
  }
  // The time passes once, after the last chunk. An ESC at the end of the stream becomes the Esc
  // key here and not before.
  drain(kLate);
  // Bytes left after the timeout mean that the decoder still waits. The mark makes the comparison
  // fail and shows why.
  return keys + (pending.empty() ? "" : "(stuck)");
}

TEST(KeyDecoderTest, WaitsAreTheTimeoutsAsked) {
  // The first number is the delay for a lone ESC and the second the one for a sequence that has
  // begun. Both differ from the defaults, so a decoder that ignored its argument would fail below.
  const KeyTimeouts quick{10, 200};
  EXPECT_EQ(DecodeKey("\033", 10, quick).status, kKey);
  // The wait is counted from the last byte and is not what remains of it: after 9 ms the answer is
  // still 10 and not 1.
  EXPECT_EQ(DecodeKey("\033", 9, quick).wait_ms, 10);
  // Once ESC [ is in, the longer wait holds: 150 ms is far past the Esc delay but short of 200.
  EXPECT_EQ(DecodeKey("\033[", 150, quick).wait_ms, 200);
  // At the limit itself the wait is over, and the two bytes are taken as Alt-[.
  EXPECT_EQ(DecodeKey("\033[", 200, quick).key, 0x1A00);
  // The mark that starts a paste is known at once when its tilde is in. One byte earlier it could
  // still become another sequence.
  EXPECT_EQ(DecodeKey("\033[200~", 0).status, Status::kPasteBegin);
  EXPECT_EQ(DecodeKey("\033[200", 0).status, kNeedMore);
}

// A pasted text, decoded up to its end mark: characters as typed, line ends as Enter, TAB as
// Tab, nothing else that could run a command.
TEST(KeyDecoderTest, PastedTextIsTypedAsItStands) {
  struct Row {
    std::string_view name, bytes;
    // Words divided by blanks, closed by end for the end mark. An ESC inside the paste is dropped
    // alone, so the [A after it is typed as two characters and does not act as the Up key.
    std::string_view keys;
  };
  // name, pasted bytes (up to and with the end mark), key words (a dropped piece as -)
  constexpr Row kRows[] = {
      {"letters and blanks", "a B\033[201~", "1E61 3920 3042 end"},
      {"CR LF, CR and LF each one line end", "1\r\n2\r3\n\033[201~",
       "0231 1C0D 0332 1C0D 0433 1C0D end"},
      {"TAB stays a TAB", "\tx\033[201~", "0F09 2D78 end"},
      {"control bytes run nothing", "\x0b\x04\x11\x1a\x7f\x00x\033[201~"sv, "- - - - - - 2D78 end"},
      {"an Esc that is no end mark is dropped", "\033[Ax\033[201~", "- 1A5B 1E41 2D78 end"},
      {"UTF-8 to code page 437", "\xc3\xa9\033[201~", "0082 end"},
  };
  for (const Row& row : kRows) {
    // With chunks of one byte a CR and its LF come in separate calls and must still give one
    // Enter, and the end mark comes in six pieces. With 100 each row arrives whole.
    for (const std::size_t chunk : {1, 3, 100}) {
      std::string pending, keys;
      // Works as the loop in DecodeStream does, but with the decoder for pasted text, which has an
      // answer for the end mark.
      auto drain = [&](int ms) {
        while (!pending.empty()) {
          const DecodedKey result = DecodePasted(pending, ms);
          if (result.status == kNeedMore) return;
          // The word for the end mark has no blank after it, so a key decoded after it would run
          // into it and the comparison would fail.
          keys += result.status == kKey                ? Hex(result.key, 4) + " "
                  : result.status == Status::kPasteEnd ? "end"
                                                       : "- ";
          pending.erase(0, result.consumed);
        }
      };
      for (std::size_t at = 0; at < row.bytes.size(); at += chunk) {
        pending += row.bytes.substr(at, chunk);
        drain(0);
      }
      // Ends the waits that remain, so a row that did not finish shows as missing words and not as
      // a hang.
      drain(kLate);
      EXPECT_EQ(keys, row.keys) << row.name << ", chunks of " << chunk;
    }
  }
}

// The stream puts sequences of different terminals side by side without gaps, so a byte too many
// or too few taken for one key spoils the next. DecodeStream does not change to the paste decoder:
// the marks at both ends are dashes, and the x between them is an ordinary key.
TEST(KeyDecoderTest, SplitReadsGiveTheSameKeys) {
  constexpr std::string_view kStream =
      "a\033[1;5D\033OP\033[[A\xc3\xa9\033b\033[200~x\033[201~\033[15;2~\r\x7f\033\033[C\033";
  constexpr std::string_view kKeys =
      "1E61 7300 3B00 3B00 0082 3000 - 2D78 - 5800 1C0D 0E08 9D00 011B ";
  // The small sizes cut the sequences at different places, and 100 is longer than the stream, so
  // it gives the answer for a single read.
  for (const std::size_t chunk : {1, 2, 3, 5, 7, 100})
    EXPECT_EQ(DecodeStream(kStream, chunk), kKeys) << "chunks of " << chunk << " bytes";
}

// Random bytes, heavy in the bytes that sequences are made of: at the timeout every call makes
// progress, and an answer given for a prefix does not change when more bytes follow.
TEST(KeyDecoderTest, RandomBytesAlwaysMakeProgress) {
  constexpr std::string_view kAlphabet =
      "\033\033\033[[O;;0123456789~$^@ABCDHFPQRSZMaz\x7f\r\t\x01"
      "\xc3\xa9\xe2\x94\x80\xf0\x9f\xff";
  // The seed is fixed, so a failure comes again with the same bytes when the test is run again
  // with the same library.
  std::mt19937 random(1056);
  // The range includes both ends, hence the size less one. ESC and [ stand in the alphabet more
  // than once, which makes them more likely.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::uniform_int_distribution<std::size_t> length(1, 12);
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    for (std::size_t n = length(random); n > 0; --n) bytes += kAlphabet[pick(random)];
    // The answer for all the bytes with no time passed. The loop below compares the answers for
    // the shorter pieces with it.
    const DecodedKey whole = DecodeKey(bytes, 0);
    // Takes each length from one byte to the whole, as if the read had stopped there.
    for (std::size_t size = 1; size <= bytes.size(); ++size) {
      const std::string_view prefix = std::string_view(bytes).substr(0, size);
      // After the longest wait a reader has nothing more to hope for, so the decoder must take at
      // least one byte and no more than it was given. Otherwise a reader loop would hang or erase
      // too much.
      const DecodedKey late = DecodeKey(prefix, kLate);
      ASSERT_NE(late.status, kNeedMore) << Visible(prefix);
      ASSERT_GE(late.consumed, 1u) << Visible(prefix);
      ASSERT_LE(late.consumed, size) << Visible(prefix);
      const DecodedKey early = DecodeKey(prefix, 0);
      if (early.status == kNeedMore) {
        // A wait must leave all bytes to the reader, which calls again with the same bytes and
        // those that follow.
        ASSERT_EQ(early.consumed, 0u) << Visible(prefix);
        continue;
      }
      ASSERT_LE(early.consumed, size) << Visible(prefix);
      // An answer given early is final. ESC a is Alt-A with 2 bytes consumed, and it must be the
      // same when b follows. Without this the keys would depend on how the reads were split.
      ASSERT_EQ(Describe(early), Describe(whole))
          << Visible(prefix) << "then " << Visible(std::string_view(bytes).substr(size));
    }
  }
}

}  // namespace
}  // namespace corvane
