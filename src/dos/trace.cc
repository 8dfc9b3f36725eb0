/*
 * Writes a text trace of interrupts, port accesses and notes, one line each. Open sets file_, and
 * while it is null each writer returns at once, so callers need not check whether tracing is on.
 */
#include "dos/trace.h"

#include <unistd.h>

#include "platform/output_target.h"

namespace corvane::dos {

Trace::~Trace() {
  if (file_) std::fclose(file_);
}

// Any earlier trace is closed first, so a failed Open leaves tracing off.
bool Trace::Open(const std::string& path) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  const int fd = OpenOutputTarget(path);
  if (fd < 0) return false;
  file_ = fdopen(fd, "a");
  // Once fdopen succeeds, fclose also closes the descriptor; after a failure it must be closed
  // here.
  if (!file_) {
    close(fd);
    return false;
  }
  // Line buffering hands each finished line to the system, so little is lost if the run is cut
  // short.
  std::setvbuf(file_, nullptr, _IOLBF, 0);
  return true;
}

void Trace::Interrupt(std::uint8_t number, std::uint16_t ax, bool carry, bool served) {
  if (!file_) return;
  const ScopedPipeSignalHold hold;  // a FIFO's reader may have gone
  std::fprintf(file_, "INT %02X AH=%02X AL=%02X CF=%d%s\n", number, ax >> 8, ax & 0xFF,
               carry ? 1 : 0, served ? "" : " not served");
}

// A write of 20h to port 20h gives "OUT 0020 <- 20 PIC1 command"; wider values print more digits.
void Trace::Port(bool in, std::uint16_t port, std::uint32_t value, bool served, const char* name) {
  if (!file_) return;
  const ScopedPipeSignalHold hold;
  std::fprintf(file_, "%s %04X %s %02X%s%s%s\n", in ? "IN " : "OUT", port, in ? "->" : "<-", value,
               name ? " " : "", name ? name : "", served ? "" : " not served");
}

void Trace::HardwareInterrupt(std::uint8_t vector, std::uint16_t cs, std::uint16_t ip) {
  if (!file_) return;
  const ScopedPipeSignalHold hold;
  std::fprintf(file_, "IRQ INT %02X at %04X:%04X\n", vector, cs, ip);
}

void Trace::Note(const std::string& text) {
  if (!file_) return;
  const ScopedPipeSignalHold hold;
  std::fprintf(file_, "%s\n", text.c_str());
}

}  // namespace corvane::dos
