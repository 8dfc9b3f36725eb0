// DOS file handles: each program's job file table (20 bytes in its PSP, as DOS keeps it) holds
// numbers into the machine's table of open files, which the handles of several programs share
// after an EXEC or a dup. An open file is the console, the null device, a serial device (AUX,
// COM1-COM4), a parallel one (PRN, LPT1-LPT3) or a file of DosFiles. Handles 0, 1 and 2 share one
// console, as under DOS; a program run as a tool has a console of its own for handle 2, its error
// output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/memory.h"
#include "dos/psp.h"
#include "platform/dos_files.h"

namespace corvane::dos {

enum class DeviceKind : std::uint8_t { kFree, kConsole, kNull, kSerial, kParallel, kFile };

struct OpenFile {
  DeviceKind kind = DeviceKind::kFree;
  std::uint16_t host_handle = 0;  // the DosFiles handle of a file
  std::uint8_t mode = 0;          // the open mode byte (bit 7: not inherited)
  int references = 0;
  std::string dos_path;
  // Where a seek put the pointer before the start of the file (negative), else 0.
  std::int64_t before_start = 0;
  // The console of the error output (of a program run as a tool).
  bool error_output = false;
  // The port of a serial or parallel device: 0 for COM1 (AUX) or LPT1 (PRN), 1 for COM2...
  std::uint8_t port = 0;
};

class HandleTable {
 public:
  static constexpr std::uint8_t kUnused = 0xFF;
  static constexpr std::uint16_t kJftOffset = psp::kJobFileTable;
  static constexpr std::uint16_t kJftSize = 20;

  HandleTable(DosMemory& memory, DosFiles& files);

  // The standard handles of a new PSP (CON CON CON AUX PRN, handle 2 the error output's
  // console when separate_error_output); the PSP's table pointer set up.
  void InitStandard(std::uint16_t psp, bool separate_error_output = false);
  // Copies parent's inheritable handles into child's table.
  void Inherit(std::uint16_t parent, std::uint16_t child);
  // Closes every handle of psp.
  void CloseAll(std::uint16_t psp);

  // The open file behind a handle of psp, or nullptr.
  OpenFile* Get(std::uint16_t psp, std::uint16_t handle);
  // Puts a new open file into the lowest free handle of psp. Returns 0 and sets handle, or 4
  // (too many open files) having closed nothing.
  std::uint16_t Add(std::uint16_t psp, OpenFile file, std::uint16_t& handle);
  bool HasFreeHandle(std::uint16_t psp) const;
  std::uint16_t Close(std::uint16_t psp, std::uint16_t handle);
  // 45h and 46h.
  std::uint16_t Duplicate(std::uint16_t psp, std::uint16_t handle, std::uint16_t& copy);
  std::uint16_t ForceDuplicate(std::uint16_t psp, std::uint16_t handle, std::uint16_t target);

 private:
  std::uint32_t TableOf(std::uint16_t psp, std::uint16_t& size) const;
  int SlotOf(std::uint16_t psp, std::uint16_t handle) const;  // -1 when not open
  void Release(int slot);

  DosMemory& memory_;
  DosFiles& files_;
  std::vector<OpenFile> open_;  // index = the number in a job file table
};

}  // namespace corvane::dos
