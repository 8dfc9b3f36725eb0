// The terminal key decoder: the first key at the front of the bytes a terminal sent, as the
// BIOS key word a PC keyboard gives for it. The words and the sequences are tables; the code
// reads the byte grammar only: control bytes, printable ASCII, UTF-8, ESC-prefixed Alt, and the
// CSI (ESC [) and SS3 (ESC O) sequences of xterm, tmux, screen, rxvt and the Linux console.
//
// Decisions the tables cannot show:
// - A lone ESC (and ESC ESC) waits (kNeedMore) for the short escape delay, then it is the Esc
//   key. Once ESC [ or ESC O has arrived, the rest of the sequence (and the rest of a UTF-8
//   character) may come late over a slow link: it waits for the long sequence timeout. Then
//   ESC [ and ESC O alone are Alt-[ and Alt-O (what a person typed); a longer unfinished
//   sequence is dropped whole, so no stray digits reach the text.
// - ESC [ 200 ~ begins a pasted text, decoded by DecodePasted up to ESC [ 201 ~.
// - A complete sequence that names no key (mouse and focus reports, a stray paste end, cursor
//   reports, anything unknown) is dropped whole.
// - ESC ESC followed by a key sequence is that key with Alt; otherwise ESC ESC is Esc twice.
// - Alt with a character that is not ASCII has no PC word and is dropped.
// - Where the BIOS has Alt win over Ctrl and Ctrl over Shift, so do the modifier parameters.
#include "terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/cp437.h"
#include "platform/scan_codes.h"

namespace corvane {

namespace {

using Status = DecodedKey::Status;
using Word = std::uint16_t;

constexpr char kEsc = '\x1b';
constexpr Word kEscWord = KeyWord(scan::kEscape, 0x1B);
// The word of an extended key: its scan code with character 00h.
constexpr Word Ext(std::uint8_t scan_code) { return KeyWord(scan_code); }
// Longest CSI sequence read; a longer one is dropped at this length.
constexpr std::size_t kMaxSequenceBytes = 32;

// Modifier bits; xterm's modifier parameter is 1 plus these (Meta, 8, is taken as Alt).
enum : std::uint8_t { kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8 };

// The keys that terminals send as sequences.
// clang-format off
enum class Key : std::uint8_t {
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kTab,
  kPadEnter, kPadStar, kPadPlus, kPadMinus, kPadSlash, kPadPoint, kPadComma, kPadEquals,
  kPad0, kPad1, kPad2, kPad3, kPad4, kPad5, kPad6, kPad7, kPad8, kPad9,
  kCount,
};
// clang-format on

// A key's BIOS words alone, with Shift, with Ctrl, with Alt; 0 where the PC gives none.
struct KeyWords {
  Key key;
  Word plain, shift, ctrl, alt;
};

// Key, then its words: alone, with Shift, with Ctrl, with Alt. The grey cursor keys give 00h
// as the character; Shift does not change them. Keypad keys are as with Num Lock on.
constexpr std::array<KeyWords, static_cast<std::size_t>(Key::kCount)> kKeyWords = {{
    {Key::kF1, Ext(scan::F(1)), Ext(scan::ShiftF(1)), Ext(scan::CtrlF(1)), Ext(scan::AltF(1))},
    {Key::kF2, Ext(scan::F(2)), Ext(scan::ShiftF(2)), Ext(scan::CtrlF(2)), Ext(scan::AltF(2))},
    {Key::kF3, Ext(scan::F(3)), Ext(scan::ShiftF(3)), Ext(scan::CtrlF(3)), Ext(scan::AltF(3))},
    {Key::kF4, Ext(scan::F(4)), Ext(scan::ShiftF(4)), Ext(scan::CtrlF(4)), Ext(scan::AltF(4))},
    {Key::kF5, Ext(scan::F(5)), Ext(scan::ShiftF(5)), Ext(scan::CtrlF(5)), Ext(scan::AltF(5))},
    {Key::kF6, Ext(scan::F(6)), Ext(scan::ShiftF(6)), Ext(scan::CtrlF(6)), Ext(scan::AltF(6))},
    {Key::kF7, Ext(scan::F(7)), Ext(scan::ShiftF(7)), Ext(scan::CtrlF(7)), Ext(scan::AltF(7))},
    {Key::kF8, Ext(scan::F(8)), Ext(scan::ShiftF(8)), Ext(scan::CtrlF(8)), Ext(scan::AltF(8))},
    {Key::kF9, Ext(scan::F(9)), Ext(scan::ShiftF(9)), Ext(scan::CtrlF(9)), Ext(scan::AltF(9))},
    {Key::kF10, Ext(scan::F(10)), Ext(scan::ShiftF(10)), Ext(scan::CtrlF(10)), Ext(scan::AltF(10))},
    {Key::kF11, Ext(scan::kF11), 0x8700, 0x8900, 0x8B00},
    {Key::kF12, Ext(scan::kF12), 0x8800, 0x8A00, 0x8C00},
    {Key::kUp, Ext(scan::kUp), Ext(scan::kUp), 0x8D00, 0x9800},
    {Key::kDown, Ext(scan::kDown), Ext(scan::kDown), 0x9100, 0xA000},
    {Key::kLeft, Ext(scan::kLeft), Ext(scan::kLeft), Ext(scan::kCtrlLeft), 0x9B00},
    {Key::kRight, Ext(scan::kRight), Ext(scan::kRight), Ext(scan::kCtrlRight), 0x9D00},
    {Key::kHome, Ext(scan::kHome), Ext(scan::kHome), Ext(scan::kCtrlHome), 0x9700},
    {Key::kEnd, Ext(scan::kEnd), Ext(scan::kEnd), Ext(scan::kCtrlEnd), 0x9F00},
    {Key::kPgUp, Ext(scan::kPgUp), Ext(scan::kPgUp), Ext(scan::kCtrlPgUp), 0x9900},
    {Key::kPgDn, Ext(scan::kPgDn), Ext(scan::kPgDn), Ext(scan::kCtrlPgDn), 0xA100},
    {Key::kIns, Ext(scan::kIns), Ext(scan::kIns), 0x9200, 0xA200},
    {Key::kDel, Ext(scan::kDel), Ext(scan::kDel), 0x9300, 0xA300},
    {Key::kTab, 0x0F09, 0x0F00, 0x9400, 0xA500},
    {Key::kPadEnter, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600},
    {Key::kPadStar, 0x372A, 0x372A, 0x9600, 0x3700},
    {Key::kPadPlus, 0x4E2B, 0x4E2B, 0x9000, 0x4E00},
    {Key::kPadMinus, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00},
    {Key::kPadSlash, 0x352F, 0x352F, 0x9500, 0xA400},
    {Key::kPadPoint, 0x532E, 0x5300, 0x9300, 0x0000},
    {Key::kPadComma, 0x332C, 0x332C, 0x0000, 0x3300},
    {Key::kPadEquals, 0x0D3D, 0x0D3D, 0x0000, 0x8300},
    {Key::kPad0, 0x5230, 0x5200, 0x9200, 0x0000},
    {Key::kPad1, 0x4F31, 0x4F00, 0x7500, 0x0000},
    {Key::kPad2, 0x5032, 0x5000, 0x9100, 0x0000},
    {Key::kPad3, 0x5133, 0x5100, 0x7600, 0x0000},
    {Key::kPad4, 0x4B34, 0x4B00, 0x7300, 0x0000},
    {Key::kPad5, 0x4C35, 0x4C00, 0x8F00, 0x0000},
    {Key::kPad6, 0x4D36, 0x4D00, 0x7400, 0x0000},
    {Key::kPad7, 0x4737, 0x4700, 0x7700, 0x0000},
    {Key::kPad8, 0x4838, 0x4800, 0x8D00, 0x0000},
    {Key::kPad9, 0x4939, 0x4900, 0x8400, 0x0000},
}};

constexpr bool KeyWordsInKeyOrder() {
  for (std::size_t i = 0; i < kKeyWords.size(); ++i)
    if (kKeyWords[i].key != static_cast<Key>(i)) return false;
  return true;
}
static_assert(KeyWordsInKeyOrder());

// A sequence's final byte (or number), the key it names, and the modifiers it implies.
struct SequenceKey {
  int code;
  Key key;
  std::uint8_t mods;
};

// Final byte of ESC [ final and ESC [ 1 ; m final (xterm, tmux, screen, the Linux console; the
// lower-case arrows are rxvt's Shift forms), key, implied modifiers.
constexpr SequenceKey kCsiFinalKeys[] = {
    {'A', Key::kUp, 0},        {'B', Key::kDown, 0},       {'C', Key::kRight, 0},
    {'D', Key::kLeft, 0},      {'H', Key::kHome, 0},       {'F', Key::kEnd, 0},
    {'P', Key::kF1, 0},        {'Q', Key::kF2, 0},         {'R', Key::kF3, 0},
    {'S', Key::kF4, 0},        {'Z', Key::kTab, kShift},   {'a', Key::kUp, kShift},
    {'b', Key::kDown, kShift}, {'c', Key::kRight, kShift}, {'d', Key::kLeft, kShift},
};

// Final byte of ESC O final and ESC O m final (application cursor and keypad modes; the
// lower-case arrows are rxvt's Ctrl forms), key, implied modifiers.
constexpr SequenceKey kSs3FinalKeys[] = {
    {'A', Key::kUp, 0},        {'B', Key::kDown, 0},     {'C', Key::kRight, 0},
    {'D', Key::kLeft, 0},      {'H', Key::kHome, 0},     {'F', Key::kEnd, 0},
    {'P', Key::kF1, 0},        {'Q', Key::kF2, 0},       {'R', Key::kF3, 0},
    {'S', Key::kF4, 0},        {'a', Key::kUp, kCtrl},   {'b', Key::kDown, kCtrl},
    {'c', Key::kRight, kCtrl}, {'d', Key::kLeft, kCtrl}, {'M', Key::kPadEnter, 0},
    {'j', Key::kPadStar, 0},   {'k', Key::kPadPlus, 0},  {'l', Key::kPadComma, 0},
    {'m', Key::kPadMinus, 0},  {'n', Key::kPadPoint, 0}, {'o', Key::kPadSlash, 0},
    {'X', Key::kPadEquals, 0}, {'p', Key::kPad0, 0},     {'q', Key::kPad1, 0},
    {'r', Key::kPad2, 0},      {'s', Key::kPad3, 0},     {'t', Key::kPad4, 0},
    {'u', Key::kPad5, 0},      {'v', Key::kPad6, 0},     {'w', Key::kPad7, 0},
    {'x', Key::kPad8, 0},      {'y', Key::kPad9, 0},
};

// Number n of ESC [ n ~ (and of rxvt's n $, n ^, n @), key, implied modifiers. 1/4 are Home/End
// on the Linux console and screen, 7/8 on rxvt; 11-14 are F1-F4 on rxvt; 25-34 are the Linux
// console's F13-F20, which it sends for Shift-F1 to Shift-F8.
constexpr SequenceKey kTildeKeys[] = {
    {1, Key::kHome, 0},     {2, Key::kIns, 0},      {3, Key::kDel, 0},      {4, Key::kEnd, 0},
    {5, Key::kPgUp, 0},     {6, Key::kPgDn, 0},     {7, Key::kHome, 0},     {8, Key::kEnd, 0},
    {11, Key::kF1, 0},      {12, Key::kF2, 0},      {13, Key::kF3, 0},      {14, Key::kF4, 0},
    {15, Key::kF5, 0},      {17, Key::kF6, 0},      {18, Key::kF7, 0},      {19, Key::kF8, 0},
    {20, Key::kF9, 0},      {21, Key::kF10, 0},     {23, Key::kF11, 0},     {24, Key::kF12, 0},
    {25, Key::kF1, kShift}, {26, Key::kF2, kShift}, {28, Key::kF3, kShift}, {29, Key::kF4, kShift},
    {31, Key::kF5, kShift}, {32, Key::kF6, kShift}, {33, Key::kF7, kShift}, {34, Key::kF8, kShift},
};

// Final byte of ESC [ [ final (the Linux console's F1-F5), key, implied modifiers.
constexpr SequenceKey kLinuxConsoleKeys[] = {
    {'A', Key::kF1, 0}, {'B', Key::kF2, 0}, {'C', Key::kF3, 0},
    {'D', Key::kF4, 0}, {'E', Key::kF5, 0},
};

// The final byte after a number (~, or rxvt's $, ^, @ in its place) and the modifiers it adds.
struct SuffixModifiers {
  char final;
  std::uint8_t mods;
};
constexpr SuffixModifiers kNumberSuffixes[] = {
    {'~', 0}, {'$', kShift}, {'^', kCtrl}, {'@', kCtrl | kShift}};

// A key of the main block: scan code, character unshifted and shifted (US layout), word with
// Alt (which Shift does not change).
struct MainKey {
  std::uint8_t scan;
  char plain, shifted;
  Word alt;
};

// Scan code, unshifted character, shifted character, word with Alt.
constexpr MainKey kMainKeys[] = {
    {0x02, '1', '!', 0x7800},  {0x03, '2', '@', 0x7900},  {0x04, '3', '#', 0x7A00},
    {0x05, '4', '$', 0x7B00},  {0x06, '5', '%', 0x7C00},  {0x07, '6', '^', 0x7D00},
    {0x08, '7', '&', 0x7E00},  {0x09, '8', '*', 0x7F00},  {0x0A, '9', '(', 0x8000},
    {0x0B, '0', ')', 0x8100},  {0x0C, '-', '_', 0x8200},  {0x0D, '=', '+', 0x8300},
    {0x10, 'q', 'Q', 0x1000},  {0x11, 'w', 'W', 0x1100},  {0x12, 'e', 'E', 0x1200},
    {0x13, 'r', 'R', 0x1300},  {0x14, 't', 'T', 0x1400},  {0x15, 'y', 'Y', 0x1500},
    {0x16, 'u', 'U', 0x1600},  {0x17, 'i', 'I', 0x1700},  {0x18, 'o', 'O', 0x1800},
    {0x19, 'p', 'P', 0x1900},  {0x1A, '[', '{', 0x1A00},  {0x1B, ']', '}', 0x1B00},
    {0x1E, 'a', 'A', 0x1E00},  {0x1F, 's', 'S', 0x1F00},  {0x20, 'd', 'D', 0x2000},
    {0x21, 'f', 'F', 0x2100},  {0x22, 'g', 'G', 0x2200},  {0x23, 'h', 'H', 0x2300},
    {0x24, 'j', 'J', 0x2400},  {0x25, 'k', 'K', 0x2500},  {0x26, 'l', 'L', 0x2600},
    {0x27, ';', ':', 0x2700},  {0x28, '\'', '"', 0x2800}, {0x29, '`', '~', 0x2900},
    {0x2B, '\\', '|', 0x2B00}, {0x2C, 'z', 'Z', 0x2C00},  {0x2D, 'x', 'X', 0x2D00},
    {0x2E, 'c', 'C', 0x2E00},  {0x2F, 'v', 'V', 0x2F00},  {0x30, 'b', 'B', 0x3000},
    {0x31, 'n', 'N', 0x3100},  {0x32, 'm', 'M', 0x3200},  {0x33, ',', '<', 0x3300},
    {0x34, '.', '>', 0x3400},  {0x35, '/', '?', 0x3500},  {0x39, ' ', ' ', 0x3920},
};

// The words of a printable character 20h-7Eh typed alone and after ESC (Alt).
struct PrintableWords {
  Word plain = 0, alt = 0;
};

constexpr std::array<PrintableWords, 0x5F> MakePrintableWords() {
  std::array<PrintableWords, 0x5F> words{};
  for (const MainKey& key : kMainKeys) {
    for (const char c : {key.plain, key.shifted}) {
      const auto byte = static_cast<std::uint8_t>(c);
      words[byte - 0x20] = {static_cast<Word>(key.scan << 8 | byte), key.alt};
    }
  }
  return words;
}
constexpr std::array<PrintableWords, 0x5F> kPrintableWords = MakePrintableWords();

constexpr bool EveryPrintableHasAKey() {
  for (const PrintableWords& words : kPrintableWords)
    if (words.plain == 0 || words.alt == 0) return false;
  return true;
}
static_assert(EveryPrintableHasAKey());

constexpr bool LetterScanCodesAgree() {
  for (const MainKey& key : kMainKeys)
    if (key.shifted >= 'A' && key.shifted <= 'Z' && scan::Letter(key.shifted) != key.scan)
      return false;
  return true;
}
static_assert(LetterScanCodesAgree());

// The words of a control byte typed alone and after ESC (Alt).
struct ControlWords {
  Word plain, alt;
};

// Word of each control byte 00h-1Fh, and with Alt. 08h/09h/0Dh are Backspace, Tab and Enter;
// 0Ah is Ctrl-J; 1Bh (Esc) is read apart and only listed for completeness.
constexpr std::array<ControlWords, 0x20> kControlWords = {{
    {0x0300, 0x7900},                                                          // 00 Ctrl-@ (Ctrl-2)
    {0x1E01, 0x1E00},   {0x3002, 0x3000}, {0x2E03, 0x2E00}, {0x2004, 0x2000},  // 01-04 ^A-^D
    {0x1205, 0x1200},   {0x2106, 0x2100}, {0x2207, 0x2200},                    // 05-07 ^E-^G
    {0x0E08, 0x0E00},                                                          // 08 Backspace
    {0x0F09, 0xA500},                                                          // 09 Tab
    {0x240A, 0x2400},   {0x250B, 0x2500}, {0x260C, 0x2600},                    // 0A-0C ^J-^L
    {0x1C0D, 0x1C00},                                                          // 0D Enter
    {0x310E, 0x3100},   {0x180F, 0x1800}, {0x1910, 0x1900}, {0x1011, 0x1000},  // 0E-11 ^N-^Q
    {0x1312, 0x1300},   {0x1F13, 0x1F00}, {0x1414, 0x1400}, {0x1615, 0x1600},  // 12-15 ^R-^U
    {0x2F16, 0x2F00},   {0x1117, 0x1100}, {0x2D18, 0x2D00}, {0x1519, 0x1500},  // 16-19 ^V-^Y
    {0x2C1A, 0x2C00},                                                          // 1A ^Z
    {kEscWord, 0x0100},                                                        // 1B Esc
    {0x2B1C, 0x2B00},   {0x1B1D, 0x1B00}, {0x071E, 0x7D00}, {0x0C1F, 0x8200},  // 1C-1F ^\ ^] ^^ ^_
}};

// 7Fh, which terminals send for Backspace, alone and with Alt.
constexpr ControlWords kDeleteWords = {0x0E08, 0x0E00};

constexpr std::uint8_t Byte(char c) { return static_cast<std::uint8_t>(c); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsParameter(char c) { return Byte(c) >= 0x30 && Byte(c) <= 0x3F; }
constexpr bool IsIntermediate(char c) { return Byte(c) >= 0x20 && Byte(c) <= 0x2F; }
constexpr bool IsFinal(char c) { return Byte(c) >= 0x40 && Byte(c) <= 0x7E; }

DecodedKey KeyOf(Word key, std::size_t consumed) {
  if (key == 0) return {Status::kReject, 0, consumed};
  return {Status::kKey, key, consumed};
}
DecodedKey Reject(std::size_t consumed) { return {Status::kReject, 0, consumed}; }
DecodedKey NeedMore(int wait_ms) { return {Status::kNeedMore, 0, 0, wait_ms}; }

constexpr std::string_view kPasteBeginMark = "\x1b[200~";
constexpr std::string_view kPasteEndMark = "\x1b[201~";
constexpr Word kEnterWord = 0x1C0D, kTabWord = 0x0F09;

// What the decoder knows about the time: which waits are over, and how long each is.
struct Timing {
  bool escape_over;    // the lone-Esc delay has passed
  bool sequence_over;  // the sequence timeout has passed
  int escape_ms, sequence_ms;
};

template <std::size_t N>
const SequenceKey* Find(const SequenceKey (&table)[N], int code) {
  for (const SequenceKey& row : table)
    if (row.code == code) return &row;
  return nullptr;
}

// The word of a key with modifiers: Alt wins over Ctrl, Ctrl over Shift, as in the BIOS.
Word Resolve(Key key, std::uint8_t mods) {
  const KeyWords& words = kKeyWords[static_cast<std::size_t>(key)];
  if (mods & kAlt) return words.alt;
  if (mods & kCtrl) return words.ctrl;
  if (mods & kShift) return words.shift;
  return words.plain;
}

// The modifier bits of xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl, ... up to 16).
std::optional<std::uint8_t> ModifierBits(int parameter) {
  if (parameter < 1 || parameter > 16) return std::nullopt;
  auto bits = static_cast<std::uint8_t>(parameter - 1);
  if (bits & kMeta) bits = static_cast<std::uint8_t>((bits & ~kMeta) | kAlt);
  return bits;
}

// The numeric parameters of a sequence: none, one or two numbers of 1-3 digits.
struct Params {
  int count = 0;
  std::array<int, 2> values{};
};

std::optional<Params> ParseParams(std::string_view text) {
  Params params;
  if (text.empty()) return params;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = std::min(text.find(';', begin), text.size());
    const std::string_view field = text.substr(begin, end - begin);
    if (field.empty() || field.size() > 3 || params.count == 2) return std::nullopt;
    int value = 0;
    for (const char c : field) {
      if (!IsDigit(c)) return std::nullopt;
      value = value * 10 + (c - '0');
    }
    params.values[params.count++] = value;
    if (end == text.size()) return params;
    begin = end + 1;
  }
}

// What one CSI or SS3 sequence at the front of the bytes is.
struct Sequence {
  enum class Kind : std::uint8_t {
    kKey,         // key with mods, length bytes
    kUnknown,     // length bytes of a sequence that names no key (or is broken off)
    kIncomplete,  // the bytes end inside the sequence
    kIntroducer,  // ESC [ or ESC O followed by a byte that cannot go on with a sequence
  };
  Kind kind;
  std::size_t length = 0;
  Key key = Key::kF1;
  std::uint8_t mods = 0;
};

Sequence Unknown(std::size_t length) { return {Sequence::Kind::kUnknown, length}; }
Sequence Incomplete() { return {Sequence::Kind::kIncomplete}; }
Sequence Introducer() { return {Sequence::Kind::kIntroducer, 2}; }
Sequence KeySequence(const SequenceKey* row, std::uint8_t mods, std::size_t length) {
  if (row == nullptr) return Unknown(length);
  return {Sequence::Kind::kKey, length, row->key, static_cast<std::uint8_t>(row->mods | mods)};
}

// ESC O final, or ESC O m final with the modifier parameter m as older xterms send it.
Sequence ReadSs3(std::string_view bytes) {
  std::size_t end = 2;
  while (end < bytes.size() && end < 4 && IsDigit(bytes[end])) ++end;
  if (end == bytes.size()) return Incomplete();
  if (!IsFinal(bytes[end])) return end == 2 ? Introducer() : Unknown(end);
  std::uint8_t mods = 0;
  if (end > 2) {
    const auto bits = ModifierBits(ParseParams(bytes.substr(2, end - 2))->values[0]);
    if (!bits) return Unknown(end + 1);
    mods = *bits;
  }
  return KeySequence(Find(kSs3FinalKeys, bytes[end]), mods, end + 1);
}

// ESC [ parameters intermediates final, and the Linux console's ESC [ [ final.
Sequence ReadCsi(std::string_view bytes) {
  const std::size_t size = bytes.size();
  if (size == 2) return Incomplete();
  if (bytes[2] == '[') {
    if (size == 3) return Incomplete();
    if (!IsFinal(bytes[3])) return Unknown(3);
    return KeySequence(Find(kLinuxConsoleKeys, bytes[3]), 0, 4);
  }
  std::size_t end = 2;
  while (end < size && end < kMaxSequenceBytes && IsParameter(bytes[end])) ++end;
  const std::string_view param_text = bytes.substr(2, end - 2);
  const std::size_t params_end = end;
  // rxvt ends a bare number with $ for Shift, where $ would otherwise be an intermediate byte.
  const bool dollar_final = end < size && bytes[end] == '$' && !param_text.empty() &&
                            param_text.find_first_not_of("0123456789") == std::string_view::npos;
  if (!dollar_final)
    while (end < size && end < kMaxSequenceBytes && IsIntermediate(bytes[end])) ++end;
  if (end >= kMaxSequenceBytes) return Unknown(end);
  if (end == size) return Incomplete();
  const char final = bytes[end];
  if (!dollar_final && !IsFinal(final)) return end == 2 ? Introducer() : Unknown(end);
  const std::size_t length = end + 1;
  if (final == 'M' && end == 2) {
    // An X10 mouse report: three raw bytes follow ESC [ M.
    if (size < length + 3) return Incomplete();
    return Unknown(length + 3);
  }
  const std::optional<Params> params = ParseParams(param_text);
  if (end != params_end || !params) return Unknown(length);

  for (const SuffixModifiers& suffix : kNumberSuffixes) {
    if (suffix.final != final) continue;
    // ESC [ n ~ and ESC [ n ; m ~; rxvt's suffixes take no modifier parameter.
    if (params->count == 0 || (params->count == 2 && final != '~')) return Unknown(length);
    std::uint8_t mods = suffix.mods;
    if (params->count == 2) {
      const auto bits = ModifierBits(params->values[1]);
      if (!bits) return Unknown(length);
      mods |= *bits;
    }
    return KeySequence(Find(kTildeKeys, params->values[0]), mods, length);
  }

  // ESC [ final, ESC [ 1 ; m final, and ESC [ m final as older xterms send it.
  std::uint8_t mods = 0;
  if (params->count > 0) {
    if (params->count == 2 && params->values[0] != 1) return Unknown(length);
    const auto bits = ModifierBits(params->values[params->count - 1]);
    if (!bits) return Unknown(length);
    mods = *bits;
  }
  return KeySequence(Find(kCsiFinalKeys, final), mods, length);
}

// bytes start with ESC [ or ESC O.
Sequence ReadSequence(std::string_view bytes) {
  return bytes[1] == 'O' ? ReadSs3(bytes) : ReadCsi(bytes);
}

// One UTF-8 character, as its code page 437 byte with scan code 0.
DecodedKey DecodeUtf8(std::string_view bytes, const Timing& timing) {
  const std::uint8_t lead = Byte(bytes[0]);
  std::size_t length;
  char32_t code_point;
  // The range of the second byte, narrower after some leads (no overlong forms, no surrogates,
  // nothing above 10FFFFh).
  std::uint8_t second_low = 0x80, second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return Reject(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return timing.sequence_over ? Reject(i) : NeedMore(timing.sequence_ms);
    const std::uint8_t byte = Byte(bytes[i]);
    const std::uint8_t low = i == 1 ? second_low : 0x80;
    const std::uint8_t high = i == 1 ? second_high : 0xBF;
    if (byte < low || byte > high) return Reject(i);
    code_point = code_point << 6 | (byte & 0x3F);
  }
  // A glyph whose byte is a control code (the smiley, the arrows) would act as a control key
  // when pasted; such characters are dropped like those without a glyph.
  const std::optional<std::uint8_t> glyph = UnicodeToCp437(code_point);
  if (!glyph || *glyph < 0x20 || *glyph == 0x7F) return Reject(length);
  return KeyOf(*glyph, length);
}

// bytes start with ESC.
DecodedKey DecodeEscape(std::string_view bytes, const Timing& timing) {
  if (bytes.size() == 1)
    return timing.escape_over ? KeyOf(kEscWord, 1) : NeedMore(timing.escape_ms);
  const char second = bytes[1];
  if (bytes.substr(0, kPasteBeginMark.size()) == kPasteBeginMark)
    return {Status::kPasteBegin, 0, kPasteBeginMark.size()};
  if (second == '[' || second == 'O') {
    const Sequence sequence = ReadSequence(bytes);
    const Word alt_word = kPrintableWords[Byte(second) - 0x20].alt;
    switch (sequence.kind) {
      case Sequence::Kind::kKey:
        return KeyOf(Resolve(sequence.key, sequence.mods), sequence.length);
      case Sequence::Kind::kUnknown:
        return Reject(sequence.length);
      case Sequence::Kind::kIntroducer:
        return KeyOf(alt_word, 2);
      case Sequence::Kind::kIncomplete:
        if (!timing.sequence_over) return NeedMore(timing.sequence_ms);
        return bytes.size() == 2 ? KeyOf(alt_word, 2) : Reject(bytes.size());
    }
  }
  if (second == kEsc) {
    // ESC ESC before a key sequence is that key with Alt (rxvt's form); else the first ESC is
    // the Esc key and the second is read again.
    if (bytes.size() == 2)
      return timing.escape_over ? KeyOf(kEscWord, 1) : NeedMore(timing.escape_ms);
    if (bytes[2] == '[' || bytes[2] == 'O') {
      const Sequence sequence = ReadSequence(bytes.substr(1));
      if (sequence.kind == Sequence::Kind::kKey)
        return KeyOf(Resolve(sequence.key, sequence.mods | kAlt), sequence.length + 1);
      if (sequence.kind == Sequence::Kind::kIncomplete && !timing.sequence_over)
        return NeedMore(timing.sequence_ms);
    }
    return KeyOf(kEscWord, 1);
  }
  const std::uint8_t byte = Byte(second);
  if (byte < 0x20) return KeyOf(kControlWords[byte].alt, 2);
  if (byte < 0x7F) return KeyOf(kPrintableWords[byte - 0x20].alt, 2);
  if (byte == 0x7F) return KeyOf(kDeleteWords.alt, 2);
  // Alt with a character outside ASCII: the PC has no word for it.
  const DecodedKey character = DecodeUtf8(bytes.substr(1), timing);
  if (character.status == Status::kNeedMore) return character;
  return Reject(character.consumed + 1);
}

Timing TimingOf(int ms_since_last_byte, const KeyTimeouts& timeouts) {
  return {ms_since_last_byte >= timeouts.escape_ms, ms_since_last_byte >= timeouts.sequence_ms,
          timeouts.escape_ms, timeouts.sequence_ms};
}

}  // namespace

DecodedKey DecodeKey(std::string_view bytes, int ms_since_last_byte, const KeyTimeouts& timeouts) {
  const Timing timing = TimingOf(ms_since_last_byte, timeouts);
  if (bytes.empty()) return NeedMore(timing.escape_ms);
  const std::uint8_t byte = Byte(bytes[0]);
  if (bytes[0] == kEsc) return DecodeEscape(bytes, timing);
  if (byte < 0x20) return KeyOf(kControlWords[byte].plain, 1);
  if (byte < 0x7F) return KeyOf(kPrintableWords[byte - 0x20].plain, 1);
  if (byte == 0x7F) return KeyOf(kDeleteWords.plain, 1);
  return DecodeUtf8(bytes, timing);
}

DecodedKey DecodePasted(std::string_view bytes, int ms_since_last_byte,
                        const KeyTimeouts& timeouts) {
  const Timing timing = TimingOf(ms_since_last_byte, timeouts);
  if (bytes.empty()) return NeedMore(timing.escape_ms);
  const std::uint8_t byte = Byte(bytes[0]);
  switch (byte) {
    case kEsc: {
      const std::size_t common = std::min(bytes.size(), kPasteEndMark.size());
      if (bytes.substr(0, common) != kPasteEndMark.substr(0, common)) return Reject(1);
      if (common == kPasteEndMark.size()) return {Status::kPasteEnd, 0, common};
      return timing.sequence_over ? Reject(1) : NeedMore(timing.sequence_ms);
    }
    case '\r':
      // CR LF is one line end; a CR at the end of the bytes waits briefly for its LF.
      if (bytes.size() == 1 && !timing.escape_over) return NeedMore(timing.escape_ms);
      return KeyOf(kEnterWord, bytes.size() > 1 && bytes[1] == '\n' ? 2 : 1);
    case '\n':
      return KeyOf(kEnterWord, 1);
    case '\t':
      return KeyOf(kTabWord, 1);
    default:
      break;
  }
  if (byte < 0x20 || byte == 0x7F) return Reject(1);
  if (byte < 0x7F) return KeyOf(kPrintableWords[byte - 0x20].plain, 1);
  return DecodeUtf8(bytes, timing);
}

}  // namespace corvane
