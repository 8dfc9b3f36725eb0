// Host programs in a pseudo-terminal of 80 x 25: started without a shell, given the editor's
// environment with TERM set for the emulator, shown on the machine's screen and fed its keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

class Machine;

struct HostCommand {
  std::string path;               // host path of the executable
  std::vector<std::string> args;  // the words after the program name
  std::string directory;          // the working directory; empty keeps the editor's own
  // NAME=value entries added to the environment (replacing a variable of that name).
  std::vector<std::string> environment;
};

// Runs the command until it ends and gives the DOS error of the start: 0 when it ran; 8 when
// no process or terminal could be had; 10 when the arguments and environment are too large;
// 11 when the host refuses to execute the file (not a program, or its interpreter is missing);
// 5 when execution is not permitted. Output goes onto the screen through the emulator; the keys
// of the machine's keyboard go to the program (Ctrl-C interrupts it, not the editor). When the
// program has ended, whatever it left running on the terminal is ended too.
std::uint16_t RunHostCommand(Machine& machine, const HostCommand& command);

// The words of a command tail, split on blanks.
std::vector<std::string> SplitTail(const std::string& tail);

}  // namespace corvane
