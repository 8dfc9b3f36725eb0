/*
 * Builds the machine in steps that depend on each other: the terminal opens first, because the
 * machine is constructed on it and the screen then takes its video mode and size from it.
 */
#include "terminal/live_machine.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/printer.h"
#include "terminal/alsa_speaker.h"

namespace corvane {

void UseDeviceSettings(Machine& machine) {
  const char* printer = std::getenv("CORVANE_PRINTER");
  const char* path = std::getenv("PATH");
  // getenv gives null for an unset variable, so each one is replaced by empty text before the
  // call.
  machine.SetPrinter(MakePrinter(printer ? printer : "", path ? path : ""));
  const char* sound = std::getenv("CORVANE_SOUND");
  machine.SetSpeaker(MakeSpeaker(sound ? sound : ""));
}

std::unique_ptr<LiveMachine> OpenLiveMachine(DosFiles& files, std::string& error,
                                             bool alternate_screen) {
  auto live = std::make_unique<LiveMachine>();
  live->terminal = Terminal::Open(STDIN_FILENO, STDOUT_FILENO, error, alternate_screen);
  if (!live->terminal) return nullptr;
  // The clock passed here lives inside the heap object, so its address survives returning the
  // pointer; members are destroyed in reverse order, so the machine goes before the clock and
  // terminal it was built on.
  live->machine = std::make_unique<Machine>(*live->terminal, live->clock, files);
  UseDeviceSettings(*live->machine);
  live->machine->screen.set_video_mode(live->terminal->video_mode());
  live->terminal->FitScreen(live->machine->screen);
  return live;
}

}  // namespace corvane
