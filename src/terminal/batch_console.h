// The frontend of a DOS program run as a tool, without a terminal (in a pipe, a script, make):
// keys come from an input byte stream, what the program writes through the console goes to two
// output streams as it is written, and what it drew on the screen by other means (video memory,
// the BIOS writes at a position) can be written out as text rows when it ends.
//
// Output: code page 437 becomes UTF-8 when asked (bytes below 80h stay as they are, so TAB, BEL
// and escape sequences pass), CR LF becomes LF; raw keeps every byte. Input: UTF-8 becomes code
// page 437 when asked (a character without a glyph there becomes '?'), LF and CR LF become CR,
// the Enter key. Nothing is drawn and the terminal, if any, is left as it is.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console_stream.h"
#include "platform/frontend.h"

namespace corvane {

// Thrown by Pump when the program waits for a key and the input has ended, so a wait that has
// no other way out (a service's key wait) does not wait for ever.
struct EndOfInput : std::runtime_error {
  EndOfInput() : std::runtime_error("the program waits for a key after the end of its input") {}
};

// Thrown by Pump once an output could not be written (a full disk, a pipe closed while SIGPIPE
// is ignored): the program's output is lost, so it is not run on.
struct OutputFailed : std::runtime_error {
  OutputFailed() : std::runtime_error("the output could not be written") {}
};

class BatchConsole final : public Frontend, public ConsoleStream {
 public:
  struct Options {
    bool utf8 = false;  // code page 437 as UTF-8, both ways
    bool raw = false;   // bytes as they are: no character conversion, CR LF kept on output
    std::string_view name = "corvane-dos";  // the program a report names as its source
  };

  BatchConsole(int in_fd, int out_fd, int err_fd, Options options);
  BatchConsole(const BatchConsole&) = delete;
  BatchConsole& operator=(const BatchConsole&) = delete;

  // Frontend: writes what is held, takes the scroll records of the screen, reads the input
  // that arrived (for up to wait_ms, < 0: until a key comes) and puts keys into the keyboard.
  // Throws EndOfInput or OutputFailed.
  void Pump(Screen& screen, Keyboard& keyboard, int wait_ms) override;
  void Poll(Screen& screen, Keyboard& keyboard) override { Pump(screen, keyboard, 0); }
  bool FrameDue() override { return false; }

  // ConsoleStream.
  void Write(Screen& screen, Output output, std::uint8_t byte) override;
  bool InputEnded() const override { return input_ended_ && keys_.empty(); }
  // Written to the error output as "NAME: MESSAGE".
  void Report(std::string_view message) override;

  // Writes the text rows of what the program drew on the screen other than through the console
  // stream, trailing blanks and empty trailing rows left out; nothing when it drew nothing.
  // Returns false in a graphics mode, where the screen has no text to write.
  bool WriteScreen(Screen& screen);
  // Writes everything still held (a CR that could have begun a CR LF). False when an output
  // could not be written (error then says why); a closed pipe ends the process by SIGPIPE.
  bool Finish(std::string& error);

 private:
  struct Stream {
    int fd = -1;
    std::string pending;
    bool held_cr = false;
    bool line_open = false;  // the last byte written was not a line end
  };
  void Append(Stream& stream, std::uint8_t byte);
  void Flush(Stream& stream);
  void FlushAll();
  // Follows the screen's scrolls and mode changes on the map of streamed cells.
  void TrackScreen(Screen& screen);
  // Reads what the input has for up to wait_ms (< 0: until a byte or its end).
  void ReadInput(int wait_ms);
  void TakeInput(const char* bytes, std::size_t length);
  void AddKeyByte(std::uint8_t byte);
  // Moves input bytes into the keyboard while it has room; true when one went.
  bool FeedKeyboard(Keyboard& keyboard);

  int in_fd_;
  Options options_;
  Stream out_, err_;
  Stream* last_ = nullptr;  // the stream written last, flushed before the other is written
  int write_errno_ = 0;
  bool one_file_ = false;  // the two outputs are the same file (2>&1)

  // The byte the console stream wrote last into each cell, -1 where it wrote none.
  std::vector<std::int16_t> streamed_;
  int map_rows_ = 0, map_columns_ = 0;

  std::string keys_;  // input bytes (code page 437) not yet in the keyboard
  std::size_t keys_head_ = 0;
  std::string utf8_;       // the start of a UTF-8 character not yet complete
  bool after_cr_ = false;  // the last input byte was a CR: an LF after it is dropped
  bool input_ended_ = false;
};

}  // namespace corvane
