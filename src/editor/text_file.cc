// The kinds of text file, the UTF-8 forms of the PC characters, and writing text in its form.
#include "editor/text_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "editor/text_bytes.h"
#include "platform/cp437.h"
#include "platform/dos_files.h"

namespace corvane {

namespace {

constexpr std::uint32_t kCtrlZSearch = 512;
constexpr std::size_t kEncodeChunk = 4096;

constexpr char kNoPcForm[] = "UTF-8 characters without a PC form: edited as bytes, saved unchanged";
constexpr char kNotUtf8[] = "Not a UTF-8 file: edited as bytes, saved unchanged";

// The code points of the PC characters 80h to FFh with their bytes, ordered by code point.
using PcTable = std::array<std::pair<char32_t, std::uint8_t>, 128>;
const PcTable& PcCharsByCodePoint() {
  static const PcTable table = [] {
    PcTable sorted{};
    for (int byte = 0x80; byte <= 0xFF; ++byte)
      sorted[static_cast<std::size_t>(byte - 0x80)] = {
          Cp437ToUnicode(static_cast<std::uint8_t>(byte)), static_cast<std::uint8_t>(byte)};
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }();
  return table;
}

// The length of a UTF-8 sequence from its first byte; 0 for a byte no sequence begins with.
int SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};

// The code point of a whole sequence, or nullopt when it is overlong, a surrogate or too large.
std::optional<char32_t> SequenceValue(const std::uint8_t* bytes, int length) {
  char32_t value = length == 1 ? bytes[0] : bytes[0] & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  if (value < kLeast[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<CharsetChoice> CharsetChoiceOf(const char* setting) {
  if (setting == nullptr || *setting == '\0') return CharsetChoice::kDetect;
  std::string_view text(setting);
  const auto same = [text](std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(),
                      [](char a, char b) { return AsciiLower(a) == b; });
  };
  if (same("pc")) return CharsetChoice::kPc;
  if (same("utf-8") || same("utf8")) return CharsetChoice::kUtf8;
  return std::nullopt;
}

std::optional<std::uint8_t> PcCharOf(char32_t code_point) {
  if (code_point < 0x80) return std::nullopt;
  const PcTable& table = PcCharsByCodePoint();
  const auto found = std::lower_bound(table.begin(), table.end(),
                                      std::pair<char32_t, std::uint8_t>{code_point, 0});
  if (found == table.end() || found->first != code_point) return std::nullopt;
  return found->second;
}

// ---- What a file is ----

TextScan::TextScan(std::uint32_t file_size) : size_(file_size), text_length_(file_size) {}

bool TextScan::Add(const std::uint8_t* bytes, std::size_t count) {
  const std::uint32_t search_from = size_ > kCtrlZSearch ? size_ - kCtrlZSearch : 0;
  for (std::size_t i = 0; i < count && !ended_; ++i, ++position_) {
    const std::uint8_t byte = bytes[i];
    if (byte == kCtrlZ && position_ >= search_from) {
      ended_ = true;
      text_length_ = position_;
      break;
    }
    if (byte == kCR || byte == kCtrlZ) cr_or_ctrl_z_ = true;
    if (!valid_) continue;
    if (pending_ > 0) {
      if ((byte & 0xC0) != 0x80) {
        valid_ = false;
        continue;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--pending_ > 0) continue;
      if (code_point_ < least_ || (code_point_ >= 0xD800 && code_point_ <= 0xDFFF) ||
          code_point_ > 0x10FFFF) {
        valid_ = false;
        continue;
      }
      beyond_ascii_ = true;
      // A byte order mark in front says the file is UTF-8; it is not a character of the text.
      if (code_point_ == 0xFEFF && position_ == 2) {
        byte_order_mark_ = true;
        continue;
      }
      if (!PcCharOf(code_point_)) all_pc_ = false;
      ++pc_length_;
      continue;
    }
    const int length = SequenceLength(byte);
    if (length == 0) {
      valid_ = false;
    } else if (length == 1) {
      ++pc_length_;
    } else {
      pending_ = length - 1;
      least_ = kLeast[length];
      code_point_ = byte & (0x7F >> length);
    }
  }
  return !ended_;
}

DetectedKind DetectKind(const TextScan& scan, CharsetChoice choice) {
  DetectedKind kind;
  kind.line_ends = scan.linux_lines() ? LineEnds::kLinux : LineEnds::kDos;
  if (choice == CharsetChoice::kPc) return kind;
  const bool utf8 = scan.valid_utf8() && scan.all_pc();
  // Detected: a text with PC characters in their UTF-8 forms, or a Linux text in plain ASCII
  // (what is typed into it goes in the Linux way too). Chosen: every text that can be.
  if (utf8 && (choice == CharsetChoice::kUtf8 || scan.beyond_ascii() ||
               kind.line_ends == LineEnds::kLinux)) {
    kind.charset = Charset::kUtf8;
    kind.byte_order_mark = scan.byte_order_mark();
  } else if (scan.valid_utf8() && scan.beyond_ascii())
    kind.notice = kNoPcForm;
  else if (choice == CharsetChoice::kUtf8 && !scan.valid_utf8())
    kind.notice = kNotUtf8;
  return kind;
}

// ---- UTF-8 to PC characters ----

void Utf8Decoder::Flush() {
  for (int i = 0; i < held_count_; ++i) Put(held_[i]);
  held_count_ = 0;
  due_ = 0;
}

void Utf8Decoder::Add(const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (held_count_ > 0) {
      if ((byte & 0xC0) != 0x80) {
        Flush();  // a broken sequence goes as its bytes; this byte starts afresh
      } else {
        held_[held_count_++] = byte;
        if (held_count_ < due_) continue;
        const std::optional<char32_t> value = SequenceValue(held_, held_count_);
        const std::optional<std::uint8_t> pc = value ? PcCharOf(*value) : std::nullopt;
        if (pc) {
          Put(*pc);
          held_count_ = 0;
          due_ = 0;
        } else {
          Flush();
        }
        continue;
      }
    }
    const int length = SequenceLength(byte);
    if (length <= 1) {
      Put(byte);
    } else {
      held_[0] = byte;
      held_count_ = 1;
      due_ = length;
    }
  }
}

std::size_t Utf8Decoder::Finish() {
  Flush();
  return length_;
}

// ---- PC characters to UTF-8 ----

std::size_t EncodeUtf8(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out,
                       std::size_t room, std::size_t& consumed) {
  std::size_t written = 0;
  std::size_t i = 0;
  for (; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    if (byte < 0x80) {
      if (written + 1 > room) break;
      out[written++] = byte;
      continue;
    }
    const char32_t c = Cp437ToUnicode(byte);
    if (c < 0x800) {
      if (written + 2 > room) break;
      out[written++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
    } else {
      if (written + 3 > room) break;
      out[written++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      out[written++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
    }
    out[written++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
  }
  consumed = i;
  return written;
}

bool WriteInCharset(DosFiles& files, std::uint16_t handle, const std::uint8_t* bytes,
                    std::size_t count, Charset charset, bool byte_order_mark) {
  std::uint32_t done = 0;
  if (charset == Charset::kUtf8 && byte_order_mark &&
      (files.Write(handle, kByteOrderMark, sizeof kByteOrderMark, done) != dos::kOk ||
       done != sizeof kByteOrderMark))
    return false;
  if (charset == Charset::kPc) {
    if (count == 0) return true;  // a write of no bytes would cut the file at the pointer
    return files.Write(handle, bytes, static_cast<std::uint32_t>(count), done) == dos::kOk &&
           done == count;
  }
  std::uint8_t chunk[kEncodeChunk];
  while (count > 0) {
    std::size_t consumed = 0;
    const std::size_t length = EncodeUtf8(bytes, count, chunk, sizeof chunk, consumed);
    if (files.Write(handle, chunk, static_cast<std::uint32_t>(length), done) != dos::kOk ||
        done != length)
      return false;
    bytes += consumed;
    count -= consumed;
  }
  return true;
}

// ---- Block files ----

std::optional<std::size_t> ConvertForText(std::uint8_t* bytes, std::size_t count,
                                          LineEnds line_ends, Charset charset) {
  if (charset == Charset::kUtf8) {
    TextScan scan(static_cast<std::uint32_t>(count));
    scan.Add(bytes, count);
    // Nothing of a block file is cut by the end rule here: its text ended at its first 1Ah.
    if (scan.valid_utf8() && scan.beyond_ascii()) {
      if (!scan.all_pc()) return std::nullopt;
      if (scan.byte_order_mark()) {  // the block file's own mark is no part of its text
        std::memmove(bytes, bytes + sizeof kByteOrderMark, count - sizeof kByteOrderMark);
        count -= sizeof kByteOrderMark;
      }
      Utf8Decoder decoder(bytes, count);
      decoder.Add(bytes, count);  // the output never passes the input
      count = decoder.Finish();
    }
  }
  if (line_ends == LineEnds::kLinux) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < count; ++i)
      if (!(bytes[i] == kCR && i + 1 < count && bytes[i + 1] == kLF)) bytes[out++] = bytes[i];
    count = out;
  }
  return count;
}

}  // namespace corvane
