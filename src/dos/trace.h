// The trace of a run (CORVANE_DOS_TRACE=FILE): one line per interrupt call (number, AH and AL,
// the carry of the result) and per port access, each marked when the machine does not serve
// it, so the machine can grow from the traces of real programs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace corvane::dos {

class Trace {
 public:
  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Starts writing to path (appending); false when it cannot be opened now (a FIFO that no
  // one reads is not waited for).
  bool Open(const std::string& path);
  bool enabled() const { return file_ != nullptr; }

  void Interrupt(std::uint8_t number, std::uint16_t ax, bool carry, bool served);
  // name: the port's name, or nullptr.
  void Port(bool in, std::uint16_t port, std::uint32_t value, bool served,
            const char* name = nullptr);
  // A hardware interrupt taken at cs:ip.
  void HardwareInterrupt(std::uint8_t vector, std::uint16_t cs, std::uint16_t ip);
  void Note(const std::string& text);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace corvane::dos
