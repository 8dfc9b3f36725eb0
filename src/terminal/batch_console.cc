#include "terminal/batch_console.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "terminal/key_decoder.h"

namespace corvane {

namespace {

// Output is written in blocks of about this size, and at every wait and poll.
constexpr std::size_t kFlushBytes = 8192;
// Keys given to the keyboard at a time: enough for a line, few enough that a program emptying
// its type-ahead loses little of the input.
constexpr std::size_t kKeyboardFill = 32;

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The length of the UTF-8 character a lead byte begins, 0 for a byte that begins none.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code point of a complete UTF-8 character, or nullopt for a malformed one.
std::optional<char32_t> DecodeUtf8(const std::string& bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  char32_t c = lead & (bytes.size() == 2 ? 0x1F : bytes.size() == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (byte & 0x3F);
  }
  const char32_t least = bytes.size() == 2 ? 0x80 : bytes.size() == 3 ? 0x800 : 0x10000;
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

// The key word of an input byte: the PC's scan code for what the byte types, the byte itself
// as the character (bytes without a key of their own have scan code 0).
std::uint16_t KeyWordOf(std::uint8_t byte) {
  if (byte >= 0x80) return byte;
  const char c = static_cast<char>(byte);
  const DecodedKey key = DecodeKey(std::string_view(&c, 1), 1 << 20);
  const auto scan = key.status == DecodedKey::Status::kKey ? (key.key & 0xFF00) : 0;
  return static_cast<std::uint16_t>(scan | byte);
}

}  // namespace

BatchConsole::BatchConsole(int in_fd, int out_fd, int err_fd, Options options)
    : in_fd_(in_fd), options_(options) {
  out_.fd = out_fd;
  err_.fd = err_fd;
  struct stat out_stat {
  }, err_stat{};
  one_file_ = fstat(out_fd, &out_stat) == 0 && fstat(err_fd, &err_stat) == 0 &&
              out_stat.st_dev == err_stat.st_dev && out_stat.st_ino == err_stat.st_ino;
}

void BatchConsole::Append(Stream& stream, std::uint8_t byte) {
  if (&stream != last_) {
    if (last_) Flush(*last_);
    last_ = &stream;
  }
  if (!options_.raw) {
    if (stream.held_cr) {
      stream.held_cr = false;
      if (byte != '\n') stream.pending.push_back('\r');
    }
    if (byte == '\r') {
      stream.held_cr = true;
      return;
    }
  }
  if (byte >= 0x80 && options_.utf8 && !options_.raw)
    AppendUtf8(stream.pending, Cp437ToUnicode(byte));
  else
    stream.pending.push_back(static_cast<char>(byte));
  stream.line_open = byte != '\n';
  if (stream.pending.size() >= kFlushBytes) Flush(stream);
}

void BatchConsole::Flush(Stream& stream) {
  const char* at = stream.pending.data();
  std::size_t left = stream.pending.size();
  while (left > 0 && write_errno_ == 0) {
    const ssize_t written = write(stream.fd, at, left);
    if (written > 0) {
      at += written;
      left -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      write_errno_ = errno;
    } else if (written < 0 && errno == EAGAIN) {
      pollfd ready{stream.fd, POLLOUT, 0};
      poll(&ready, 1, -1);
    }
  }
  stream.pending.clear();
}

void BatchConsole::FlushAll() {
  // The stream written last goes last, so the order of the two survives 2>&1.
  Stream& first = last_ == &out_ ? err_ : out_;
  Flush(first);
  Flush(&first == &out_ ? err_ : out_);
}

void BatchConsole::Write(Screen& screen, Output output, std::uint8_t byte) {
  TrackScreen(screen);
  if (byte != 0x07 && byte != 0x08 && byte != 0x0A && byte != 0x0D) {
    const int row = screen.cursor_row(), column = screen.cursor_column();
    if (row >= 0 && row < map_rows_ && column >= 0 && column < map_columns_)
      streamed_[static_cast<std::size_t>(row * map_columns_ + column)] = byte;
  }
  Append(output == Output::kError ? err_ : out_, byte);
}

void BatchConsole::TrackScreen(Screen& screen) {
  const int rows = screen.rows(), columns = screen.columns();
  const bool new_screen = rows != map_rows_ || columns != map_columns_ || screen.full_repaint();
  if (!new_screen && screen.scrolls().empty()) return;
  if (new_screen) {
    // A new mode (or size) starts with the screen cleared: nothing on it was streamed.
    map_rows_ = rows;
    map_columns_ = columns;
    streamed_.assign(static_cast<std::size_t>(rows * columns), -1);
  }
  for (const ScrollRecord& s : screen.scrolls()) {
    if (s.top < 0 || s.bottom >= rows || s.left < 0 || s.right >= columns) continue;
    // Row by row, as the screen moved its cells: rows from below (up) or above (down) move in,
    // the uncovered ones are blank.
    const int width = s.right - s.left + 1;
    auto row_at = [&](int row) { return streamed_.begin() + row * columns + s.left; };
    for (int i = 0; i <= s.bottom - s.top; ++i) {
      const int row = s.lines > 0 ? s.top + i : s.bottom - i;
      const int from = row + s.lines;
      if (from >= s.top && from <= s.bottom)
        std::copy_n(row_at(from), width, row_at(row));
      else
        std::fill_n(row_at(row), width, std::int16_t{-1});
    }
  }
  screen.ClearDamage();
}

void BatchConsole::Report(std::string_view message) {
  // On a line of its own: also behind an unfinished line of the output when both are one file.
  Stream& before = one_file_ && last_ == &out_ ? out_ : err_;
  if (last_ != &err_) {
    if (last_) Flush(*last_);
    last_ = &err_;
  }
  if (before.held_cr || before.line_open) err_.pending += options_.raw ? "\r\n" : "\n";
  before.held_cr = before.line_open = false;
  err_.pending.append(options_.name).append(": ").append(message).append("\n");
  Flush(err_);
}

bool BatchConsole::WriteScreen(Screen& screen) {
  TrackScreen(screen);
  if (screen.graphics_mode()) return false;
  std::vector<std::string> rows;
  std::size_t kept = 0;  // rows up to the last one with text
  for (int row = 0; row < map_rows_; ++row) {
    std::string text;
    std::size_t length = 0;  // up to the last character that is not a blank
    for (int column = 0; column < map_columns_; ++column) {
      std::uint8_t ch = screen.cell(row, column).ch;
      if (ch == 0 || streamed_[static_cast<std::size_t>(row * map_columns_ + column)] == ch)
        ch = ' ';
      if (ch >= 0x80 || ch < 0x20 || ch == 0x7F) {
        if (options_.utf8 && !options_.raw)
          AppendUtf8(text, Cp437ToUnicode(ch));
        else
          text.push_back(static_cast<char>(ch));
      } else {
        text.push_back(static_cast<char>(ch));
      }
      if (ch != ' ') length = text.size();
    }
    text.resize(length);
    if (length > 0) kept = static_cast<std::size_t>(row) + 1;
    rows.push_back(std::move(text));
  }
  rows.resize(kept);
  if (rows.empty()) return true;
  FlushAll();
  // The rows begin on a line of their own; a CR the program left at the end of its output
  // ends that line.
  if (out_.held_cr || out_.line_open) out_.pending += options_.raw ? "\r\n" : "\n";
  out_.held_cr = false;
  for (std::string& row : rows) {
    row += options_.raw ? "\r\n" : "\n";
    out_.pending += row;
  }
  Flush(out_);
  return true;
}

bool BatchConsole::Finish(std::string& error) {
  for (Stream* stream : {&out_, &err_}) {
    if (!stream->held_cr) continue;
    stream->held_cr = false;
    stream->pending.push_back('\r');
  }
  FlushAll();
  if (write_errno_ == 0) return true;
  error = std::string("cannot write the output: ") + std::strerror(write_errno_);
  return false;
}

void BatchConsole::TakeInput(const char* bytes, std::size_t length) {
  const bool decode = options_.utf8 && !options_.raw;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (!utf8_.empty()) {
      if ((byte & 0xC0) == 0x80) {
        utf8_.push_back(static_cast<char>(byte));
        if (utf8_.size() < Utf8Length(static_cast<std::uint8_t>(utf8_[0]))) continue;
        const std::optional<char32_t> c = DecodeUtf8(utf8_);
        const std::optional<std::uint8_t> glyph = c ? UnicodeToCp437(*c) : std::nullopt;
        if (glyph) {
          AddKeyByte(*glyph);
        } else if (c) {
          AddKeyByte('?');
        } else {
          for (char b : utf8_) AddKeyByte(static_cast<std::uint8_t>(b));
        }
        utf8_.clear();
        continue;
      }
      // Not a character after all: its bytes pass as they are.
      for (char b : utf8_) AddKeyByte(static_cast<std::uint8_t>(b));
      utf8_.clear();
    }
    if (decode && Utf8Length(byte) > 0) {
      utf8_.push_back(static_cast<char>(byte));
      continue;
    }
    AddKeyByte(byte);
  }
}

void BatchConsole::AddKeyByte(std::uint8_t byte) {
  const bool after_cr = after_cr_;
  after_cr_ = byte == '\r';
  if (byte == '\n') {
    if (after_cr) return;
    byte = '\r';
  }
  keys_.push_back(static_cast<char>(byte));
}

void BatchConsole::ReadInput(int wait_ms) {
  if (input_ended_) {
    if (wait_ms > 0) poll(nullptr, 0, wait_ms);
    return;
  }
  pollfd ready{in_fd_, POLLIN, 0};
  const int got = poll(&ready, 1, wait_ms);
  if (got < 0 && errno == EINTR) return;
  if (got == 0) return;
  char buffer[4096];
  const ssize_t n = got > 0 ? read(in_fd_, buffer, sizeof buffer) : -1;
  if (n > 0) {
    TakeInput(buffer, static_cast<std::size_t>(n));
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // The end of the input (or an input that cannot be read): an unfinished character passes as
  // its bytes.
  input_ended_ = true;
  for (char b : utf8_) AddKeyByte(static_cast<std::uint8_t>(b));
  utf8_.clear();
}

bool BatchConsole::FeedKeyboard(Keyboard& keyboard) {
  bool fed = false;
  while (keys_head_ < keys_.size() && keyboard.typed() < kKeyboardFill) {
    keyboard.Push(KeyWordOf(static_cast<std::uint8_t>(keys_[keys_head_++])));
    fed = true;
  }
  if (keys_head_ == keys_.size()) {
    keys_.clear();
    keys_head_ = 0;
  }
  return fed;
}

void BatchConsole::Pump(Screen& screen, Keyboard& keyboard, int wait_ms) {
  FlushAll();
  if (write_errno_ != 0) throw OutputFailed();
  TrackScreen(screen);
  if (FeedKeyboard(keyboard)) return;
  if (wait_ms >= 0) {
    ReadInput(wait_ms);
    FeedKeyboard(keyboard);
    return;
  }
  // A wait that finds the end of the input returns, so that the machine can give a DOS read its
  // end (or end a key wait itself); one that begins after the end can never end.
  const bool ended_before = input_ended_ && keys_.empty();
  while (keyboard.typed() == 0) {
    if (input_ended_ && keys_.empty()) {
      if (ended_before) throw EndOfInput();
      return;
    }
    ReadInput(-1);
    FeedKeyboard(keyboard);
  }
}

}  // namespace corvane
