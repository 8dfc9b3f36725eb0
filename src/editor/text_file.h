// The kinds of text file: how a file's lines end (DOS: CR LF and a 1Ah end byte; Linux: LF
// alone) and how its characters are stored (PC: one byte each, as the screen shows them; UTF-8:
// the code page 437 characters in their UTF-8 forms), found when the file is read; the UTF-8
// forms both ways; and writing a stretch of text in its file's form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

class DosFiles;

enum class LineEnds : std::uint8_t { kDos, kLinux };
enum class Charset : std::uint8_t { kPc, kUtf8 };
// CORVANE_CHARSET: detect the character set, or take every file as PC or as UTF-8.
enum class CharsetChoice : std::uint8_t { kDetect, kPc, kUtf8 };

// The setting's value ("pc" or "utf-8", either case; unset or empty is kDetect); nullopt for
// any other value.
std::optional<CharsetChoice> CharsetChoiceOf(const char* setting);

// The PC character of a code point from 80h on, or nullopt when code page 437 has none among
// its bytes 80h to FFh (its glyphs for control bytes do not count: those bytes are controls in
// a file).
std::optional<std::uint8_t> PcCharOf(char32_t code_point);

// What a file's bytes are, found in one pass over them in pieces (Add as they are read) up to
// the end the Ctrl-Z rule leaves: the first 1Ah within the last 512 bytes ends the text.
class TextScan {
 public:
  explicit TextScan(std::uint32_t file_size);
  // The next bytes of the file; false once the text has ended (the rest is not looked at).
  bool Add(const std::uint8_t* bytes, std::size_t count);

  // The length of the text: the file up to its end byte, or all of it.
  std::uint32_t text_length() const { return text_length_; }
  bool ended_by_ctrl_z() const { return ended_; }
  // A Linux file: some text, no CR and no 1Ah in the file at all.
  bool linux_lines() const { return text_length_ > 0 && !ended_ && !cr_or_ctrl_z_; }
  bool valid_utf8() const { return valid_ && pending_ == 0; }
  bool beyond_ascii() const { return beyond_ascii_; }
  // The text starts with the UTF-8 byte order mark (EF BB BF), which is no character of it.
  bool byte_order_mark() const { return byte_order_mark_; }
  // Every character beyond ASCII has a PC form.
  bool all_pc() const { return all_pc_; }
  // The text's length as PC characters (meaningful when valid_utf8()).
  std::uint32_t pc_length() const { return pc_length_; }

 private:
  std::uint32_t size_;
  std::uint32_t position_ = 0;
  std::uint32_t text_length_ = 0;
  bool ended_ = false;
  bool cr_or_ctrl_z_ = false;
  bool valid_ = true;
  bool beyond_ascii_ = false;
  bool byte_order_mark_ = false;
  bool all_pc_ = true;
  std::uint32_t pc_length_ = 0;
  int pending_ = 0;  // continuation bytes still due
  char32_t code_point_ = 0;
  char32_t least_ = 0;  // the smallest code point of the sequence's length
};

// What a file's text is edited as, from what the scan found and the choice made.
struct DetectedKind {
  LineEnds line_ends = LineEnds::kDos;
  Charset charset = Charset::kPc;
  // A UTF-8 text's file starts with the byte order mark: it is left out of the text and written
  // back in front of it.
  bool byte_order_mark = false;
  // Why a file with characters beyond ASCII is edited byte for byte although it was to be
  // UTF-8 (the user is told once), or nullptr.
  const char* notice = nullptr;
};
DetectedKind DetectKind(const TextScan& scan, CharsetChoice choice);

// Turns UTF-8 into PC characters, in pieces: what Add is given goes to out as PC characters,
// at most room bytes in all. A sequence that is not valid UTF-8 or has no PC form (possible
// only when the file changed since it was scanned) goes as its bytes.
class Utf8Decoder {
 public:
  Utf8Decoder(std::uint8_t* out, std::size_t room) : out_(out), room_(room) {}
  void Add(const std::uint8_t* bytes, std::size_t count);
  // Ends the input; the bytes of an unfinished sequence go as they are. Gives the length.
  std::size_t Finish();

 private:
  void Put(std::uint8_t byte) {
    if (length_ < room_) out_[length_++] = byte;
  }
  void Flush();
  std::uint8_t* out_;
  std::size_t room_;
  std::size_t length_ = 0;
  std::uint8_t held_[4] = {};
  int held_count_ = 0;
  int due_ = 0;
};

// The UTF-8 form of PC characters: bytes below 80h as they are, the others as their code
// points. Encodes from bytes[0, count) into out[0, room) as much as fits whole; gives the bytes
// written and sets consumed. Allocates nothing, so a signal handler may use it.
std::size_t EncodeUtf8(const std::uint8_t* bytes, std::size_t count, std::uint8_t* out,
                       std::size_t room, std::size_t& consumed);

// Writes bytes[0, count) to the open file in the charset's form, a UTF-8 one after the byte
// order mark when byte_order_mark is set; true when all went out.
bool WriteInCharset(DosFiles& files, std::uint16_t handle, const std::uint8_t* bytes,
                    std::size_t count, Charset charset, bool byte_order_mark = false);
// The UTF-8 byte order mark.
inline constexpr std::uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

// Bytes read from a block file for a text of the given kind, in place: CR LF becomes LF in a
// Linux text; in a UTF-8 text valid UTF-8 becomes PC characters (other bytes are taken as PC
// characters already). Gives the new length, or nullopt when the bytes are UTF-8 whose
// characters have no PC form in a UTF-8 text (they would change on saving).
std::optional<std::size_t> ConvertForText(std::uint8_t* bytes, std::size_t count,
                                          LineEnds line_ends, Charset charset);

}  // namespace corvane
