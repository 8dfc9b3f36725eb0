// The entry point of the DOS machine: runs one DOS program on a Machine.
#pragma once

#include <string>
#include <string_view>

#include "platform/machine.h"

namespace corvane {

struct DosRunResult {
  // 0, or the DOS error of the start: 2, 8, 10, 11, or 21 when a port's device is busy or
  // missing (the reason in machine.host_ports.problem)
  int dos_error = 0;
  int return_code = 0;  // the program's return code (INT 21h 4Dh), when it ran
};

// Runs the DOS program at dos_path (the full DOS path of an existing file, e.g.
// "C:\\TOOLS\\PB.COM") with the command tail (at most 126 characters, as DOS passes it: the
// caller puts the leading blank when one is wanted) on the machine: its screen, keyboard,
// drives, clock, speaker and interrupt vectors. Returns when the program has ended.
DosRunResult RunDosProgram(Machine& machine, std::string_view dos_path, std::string_view tail);

// The same, also telling how the program ended: stopped (a fault, or Ctrl-C pressed three
// times) or ended by Ctrl-C through INT 23h.
struct DosRunDetails {
  DosRunResult result;
  bool stopped = false;
  bool ended_by_break = false;
  // Run as a tool, it waited for a key after the end of its input and was ended.
  bool input_ended = false;
  std::string port_problem;  // the reason of DOS error 21: a port's device busy or missing
};
DosRunDetails RunDosProgramWithDetails(Machine& machine, std::string_view dos_path,
                                       std::string_view tail);

}  // namespace corvane
