// Child programs: finding a program through the DOS drives and running it by what it is (a
// host executable in a pseudo-terminal, or a DOS program on the DOS machine), the command
// interpreter, and the exchange of the run-time's interrupt handlers around a child.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vectors.h"

namespace corvane {

class Machine;

// The longest path and command tail a program is started with; longer ones are cut.
constexpr std::size_t kProgramPathMax = 79;
constexpr std::size_t kCommandTailMax = 126;

// Runs the program at path (a DOS path; a bare name is looked for in the current directory)
// with the command tail, and gives the DOS error of the start: 0 when it ran, 2 when there is
// no such file, 8 when memory is short, 10 for a bad environment, 11 when the file is not a
// program. What a file is, tested in this order:
// - a host executable (ELF, or a "#!" script with its execute bit): runs in a pseudo-terminal of
//   80 x 25 whose output is written on the machine's screen, with the tail split into words on
//   blanks (no shell between), in the host directory of the DOS current directory;
// - a DOS program (an "MZ" header, or a name ending in .COM or .EXE): runs on the DOS machine.
std::uint16_t RunProgram(Machine& machine, std::string_view path, std::string_view tail);

// The PATH a host child gets: program_directory (where the running program and the tools that
// came with it lie, corvane-call among them) in front of path, so that the child finds those
// tools also where they are not installed. nullopt, for a PATH left as it is, when the directory
// is on it already (the user's order of the others stays) or is not known. path nullptr: PATH
// is unset, and the system's default search path stands for it.
std::optional<std::string> ChildSearchPath(const char* path, const std::string& program_directory);
// The directory of the running program's executable (/proc/self/exe); empty when unknown.
std::string RunningProgramDirectory();

// The run-time's interrupt handlers (00h, 02h, 1Bh, 23h, 24h, 34h-3Fh, 75h) as found at start.
// Exchange swaps them with the table's current entries, so a child runs with the handlers that
// were there before this program, and a second exchange puts the program's own back.
class RuntimeVectors {
 public:
  static constexpr std::array<std::uint8_t, 18> kNumbers = {0x00, 0x02, 0x1B, 0x23, 0x24, 0x34,
                                                            0x35, 0x36, 0x37, 0x38, 0x39, 0x3A,
                                                            0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};

  // Takes the entries of the table as they are at start.
  void Capture(const Vectors& vectors);
  void Exchange(Vectors& vectors);

 private:
  std::array<InterruptVector, kNumbers.size()> saved_{};
};

void ExchangeRuntimeVectors(Machine& machine, RuntimeVectors& runtime);

// Runs the command interpreter: COMSPEC (a DOS path, or a host path when it holds a '/'), else
// $SHELL, else /bin/sh. A DOS interpreter gets "/C command", a host shell "-c command"; an empty
// command runs it interactively. The run-time's handlers are exchanged around it. Gives the DOS
// error of the start, as RunProgram.
std::uint16_t RunCommandShell(Machine& machine, RuntimeVectors& runtime, std::string_view command);

}  // namespace corvane
