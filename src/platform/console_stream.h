// The DOS console of a program run as a tool, without a terminal: what the program writes
// through the console streams out as bytes (standard output, or standard error for handle 2),
// and its keys come from a byte stream that can end.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane {

class Screen;

class ConsoleStream {
 public:
  enum class Output : std::uint8_t { kStandard, kError };

  virtual ~ConsoleStream() = default;
  // One byte written through the console, called before the screen's teletype shows it at the
  // cursor, so the stream can tell the cells it wrote from those the program drew otherwise.
  virtual void Write(Screen& screen, Output output, std::uint8_t byte) = 0;
  // True once the input has ended and every byte of it went to the keyboard.
  virtual bool InputEnded() const = 0;
  // A message of the machine about the program (that a fault stopped it), for the error output
  // on a line of its own, in order with what the program wrote.
  virtual void Report(std::string_view message) = 0;
};

}  // namespace corvane
