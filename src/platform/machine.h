// The machine the program runs on: screen, keyboard, heap, DOS files, clock, printer, speaker,
// interrupt vectors and the wiring of the ports, owned by one object that the shell, the engine and
// the services receive by reference.
#pragma once

#include <memory>

#include "platform/child_services.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_stream.h"
#include "platform/dos_files.h"
#include "platform/frontend.h"
#include "platform/heap.h"
#include "platform/host_ports.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "platform/speaker.h"
#include "platform/vectors.h"

namespace corvane {

class Machine {
 public:
  Machine(Frontend& frontend, Clock& clock, DosFiles& files,
          std::size_t heap_limit = Heap::kDefaultLimit)
      : frontend(frontend),
        clock(clock),
        files(files),
        heap(heap_limit),
        keyboard(frontend, screen),
        console(*this) {
    files.AttachPrinter(printer_.get());
  }
  ~Machine() { files.AttachPrinter(nullptr); }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The printer behind DOS handle 4 of files; a machine starts with one that discards.
  void SetPrinter(std::unique_ptr<Printer> printer);
  Printer& printer() { return *printer_; }

  // The speaker; a machine starts with a silent one.
  void SetSpeaker(std::unique_ptr<Speaker> speaker);
  Speaker& speaker() { return *speaker_; }

  // Waits ms milliseconds; the screen is drawn and typed keys are buffered meanwhile (on the DOS
  // machine, whose interrupts go on).
  void PauseMs(std::uint32_t ms);

  Frontend& frontend;
  Clock& clock;
  DosFiles& files;
  Heap heap;
  Screen screen;
  Keyboard keyboard;
  Vectors vectors;
  Console console;
  // What serves the requests of a running host child; none unless the program has a socket.
  ChildServices* child_services = nullptr;
  // Where the DOS console's output goes and its keys come from when a program runs as a tool,
  // without a terminal; none on a screen.
  ConsoleStream* console_stream = nullptr;
  // How the parallel and serial ports are wired (CORVANE_LPTn, CORVANE_COMn); LPT1 prints.
  HostPorts host_ports;
  // A line kept on the last row while a DOS program runs (the pseudo-terminals' names during a
  // transfer): shown whenever the program leaves that row of a text mode blank, and only on the
  // screen drawn, never in the program's video memory. Empty: none.
  std::string run_note;

 private:
  std::unique_ptr<Printer> printer_ = std::make_unique<DiscardPrinter>();
  std::unique_ptr<Speaker> speaker_ = std::make_unique<SilentSpeaker>();
};

}  // namespace corvane
