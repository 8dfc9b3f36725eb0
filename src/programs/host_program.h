// Host programs in a pseudo-terminal of the screen's size (resized with it): started without a
// shell, given the editor's environment with TERM set for the emulator, shown on the machine's
// screen and fed its keys.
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
// of the machine's keyboard go to the program (Ctrl-C interrupts it, not the editor; three
// Ctrl-C within a second end it: SIGTERM, then SIGKILL to its process group, also when it no
// longer has its terminal). When the program has ended and something still holds the terminal,
// the program's session is ended (a job of a shell in a group of its own too; what moved to a
// session of its own is not).
std::uint16_t RunHostCommand(Machine& machine, const HostCommand& command);

// For the handler of a fatal signal, while a host program runs: ends it (SIGTERM, then SIGKILL,
// up to 200 ms each) and then, as after its own end, its session (SIGTERM, then SIGKILL) while
// anything still holds its terminal. Async-signal-safe; does nothing when no host program runs.
void EndHostChildOnSignal();

// The words of a command tail, split on blanks.
std::vector<std::string> SplitTail(const std::string& tail);

}  // namespace corvane
