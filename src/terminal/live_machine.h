// The machine of a program run in the user's terminal: the terminal on standard input and
// output, the system clock, the given drives, and the printer and speaker the settings
// (CORVANE_PRINTER, CORVANE_SOUND) name. The set-up both programs with a terminal share.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "terminal/terminal.h"

namespace corvane {

struct LiveMachine {
  std::unique_ptr<Terminal> terminal;
  SystemClock clock;
  std::unique_ptr<Machine> machine;
};

// Gives machine the printer and speaker the settings (CORVANE_PRINTER, CORVANE_SOUND) name.
void UseDeviceSettings(Machine& machine);

// Opens the terminal (on its alternate screen with alternate_screen, where it has one) and
// builds the machine on it over files, in the terminal's video mode and size. nullptr, with the
// reason, when the terminal cannot be opened.
std::unique_ptr<LiveMachine> OpenLiveMachine(DosFiles& files, std::string& error,
                                             bool alternate_screen = false);

}  // namespace corvane
