// The DOS machine for one run: the CPU, its memory, the vector table, DOS's memory, handles and
// programs, and the loop that runs the program in slices with the terminal served between them.
// The interrupt functions of INT 21h and the BIOS are named functions over Registers, in one
// module per group, that reach the machine through this class.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/bios_keyboard.h"
#include "dos/cpu.h"
#include "dos/fiber.h"
#include "dos/handles.h"
#include "dos/mcb.h"
#include "dos/memory.h"
#include "dos/port_devices.h"
#include "dos/ports.h"
#include "dos/registers.h"
#include "dos/trace.h"
#include "dos/vector_table.h"
#include "dos/video_mirror.h"
#include "platform/machine.h"

namespace corvane::dos {

class Pc;
using Service = void (*)(Pc& pc, Registers& r);

// How a program ended, as INT 21h 4Dh reports it in AH.
enum class EndKind : std::uint8_t { kNormal = 0, kBreak = 1, kCritical = 2, kResident = 3 };

struct RunOutcome {
  std::uint16_t dos_error = 0;
  std::uint8_t return_code = 0;
  EndKind end = EndKind::kNormal;
  bool faulted = false;  // stopped by a fault or by Ctrl-C pressed three times
  // Ended because it waited for a key after the end of the input of a program run as a tool.
  bool input_ended = false;
  // The first program's PSP and the registers at its end (the call that ended it, or where it
  // was stopped).
  std::uint16_t psp = 0;
  Registers registers;
};

class Pc final : public CpuHooks {
 public:
  static constexpr std::uint64_t kSliceInstructions = 100'000;
  static constexpr std::uint64_t kSliceUs = 10'000;  // a slice's host time at most

  explicit Pc(Machine& machine, CpuKind cpu_kind = ChosenCpuKind());
  ~Pc() override;
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // Loads and runs the program until it ends.
  RunOutcome Run(std::string_view dos_path, std::string_view tail);
  // When not 0: the programs are stopped, as after a fault, once the machine has executed this
  // many instructions (for runs that must end, such as arbitrary code under test).
  std::uint64_t instruction_limit = 0;

  // What the handlers reach.
  Machine& machine;
  DosMemory memory;
  MemoryArena arena;
  HandleTable handles;
  VectorTable vectors;
  VideoMirror video;
  Ports ports;
  // The key buffer and shift flags in the BIOS data area: the machine's keyboard for the run.
  BiosKeyboard bios_keyboard{memory, ports.keyboard, ports.pic};
  PortDevices port_devices;  // the parallel and serial ports, once OpenPorts has wired them
  Trace trace;

  // Opens the host ends of the parallel and serial ports and lists them for the BIOS (40:00h,
  // 40:08h, the equipment word); false with the reason, the run not to start.
  bool OpenPorts(std::string& problem);

  // DOS state.
  std::uint16_t psp = 0;  // the running program's PSP
  std::uint32_t dta = 0;  // the disk transfer area: segment high, offset low
  std::uint32_t dta_linear() const {
    return GuestMemory::Linear(static_cast<std::uint16_t>(dta >> 16),
                               static_cast<std::uint16_t>(dta));
  }
  bool break_checking = false;  // BREAK ON: Ctrl-C checked at every INT 21h call
  bool verify = false;
  std::uint16_t child_result = 0;  // 4Dh: end kind in the high byte, return code low
  struct ExtendedError {
    std::uint16_t code = 0;
    std::uint8_t error_class = 0, action = 0, locus = 0;
  } last_error;

  // Records code as the error of the call for 59h and reports it the DOS way.
  void Fail(Registers& r, std::uint16_t code);

  // The call in progress is taken again later: the program waits in the ROM with interrupts
  // enabled (STI, HLT) on its own stack, and the call is made anew after each interrupt (or,
  // wait_for_key, once a key may be there), its result returned as from the first call.
  void Retry(Registers& r, bool wait_for_key);
  // The same for a DOS read waiting for a key: when a tool's input ends meanwhile, the read is
  // made again to give its end (Ctrl-Z, an empty line, 0 bytes) rather than end the run.
  void RetryReading(Registers& r) {
    Retry(r, true);
    reading_ = true;
  }
  // The same for a call that waits for a port (INT 14h, 17h): made again each millisecond,
  // also while no interrupt comes.
  void RetryPortWait(Registers& r) {
    Retry(r, false);
    waiting_port_ = true;
  }
  // True when a Ctrl-C waits (taking it): the call then must return at once, as the break has
  // been handled (the program's INT 23h runs, or the program has ended).
  bool CheckBreak(Registers& r);
  // Ends the running program; its parent goes on after its EXEC, or the run ends.
  void EndProgram(Registers& r, std::uint8_t code, EndKind kind);
  // Keeps the program's first paragraphs resident and ends it (31h, 27h).
  void EndResident(Registers& r, std::uint8_t code, std::uint16_t paragraphs);
  enum class ExecMode { kRun, kLoad, kOverlay };  // 4B00h, 4B01h, 4B03h
  // Returns a DOS error, or 0 having switched to the child, loaded it (its start in the
  // parameter block, its PSP the current one) or loaded the overlay.
  std::uint16_t Execute(Registers& r, const std::string& dos_path, std::uint16_t block,
                        ExecMode mode);
  // Calls the program's handler of vector number as a hardware interrupt would, returning to
  // where r stands now.
  void CallGuestHandler(Registers& r, std::uint8_t number);
  // The same, the handler returning to the ROM code at rom_return, which returns to r.
  void CallGuestHandler(Registers& r, std::uint8_t number, std::uint16_t rom_return);
  // Runs the ROM code at offset as an interrupt handler that returns to r.
  void EnterRom(Registers& r, std::uint16_t offset);
  // A line on the screen through the console output (for messages of the machine itself).
  void WriteConsole(std::string_view text);
  // A poll for a key that found none (INT 16h 01h, INT 21h 06h and 0Bh, INT 28h): a program
  // that does little else but poll gives the processor back for a while, as a waiting one does.
  void NoteIdlePoll();
  // The key the program takes next, for console and BIOS reads: resets the Ctrl-C count.
  std::uint16_t TakeKey();
  // Characters written to the screen by a call: a program that floods the screen ends its slice
  // early, so that frames are drawn and keys read between its calls.
  void CountOutput(std::size_t characters) {
    slice_output_ += characters;
    if (slice_output_ >= kSliceOutput && !output_stop_) {
      output_stop_ = true;
      cpu_->Stop();
    }
  }

  // Console line input (0Ah and reads of CON) kept across retries.
  struct LineInput {
    bool active = false;
    std::string text;
    std::size_t start_column = 0;
  } line_input;
  std::string console_pending;  // bytes of a line read from CON not yet handed out
  bool unserved = false;        // set by a handler for a function it does not serve

  // What one group of handlers keeps for the run (the console's pending scan code, the
  // searches, the FCB files): a type of the group's own, made on first use and reached only
  // by that group.
  struct GroupState {
    virtual ~GroupState() = default;
  };
  template <typename State>
  State& group_state() {
    for (const auto& state : group_states_)
      if (auto* found = dynamic_cast<State*>(state.get())) return *found;
    return static_cast<State&>(*group_states_.emplace_back(std::make_unique<State>()));
  }

  // The vector being served.
  std::uint8_t serving() const { return serving_; }
  // True when the call being served is one that Retry asked to be made again.
  bool retrying() const { return retrying_; }

  // The current timer tick count (40:6Ch).
  std::uint32_t ticks() const;
  void set_ticks(std::uint32_t ticks);

  // A device's interrupt line, 0-15 (the controllers in ports.pic): a rising edge requests the
  // interrupt, which the program takes between instructions while IF is set.
  void RaiseIrq(int irq);
  void LowerIrq(int irq);
  // Our BIOS handler of a hardware interrupt has finished with the master (irq < 8) or both.
  void EndOfInterrupt(int irq);

  // Where things are in the ROM besides the vector stubs.
  static constexpr std::uint16_t kInterruptTailOffset = 0x0800;  // EOI, IRET
  static constexpr std::uint16_t kKeyboardOffset = 0x0810;       // INT 09h
  static constexpr std::uint16_t kKeyboardTrap = 0x081A;         // its INT FEh
  static constexpr std::uint16_t kServiceWaitOffset = 0x0830;    // STI, HLT, INT FEh, JMP
  static constexpr std::uint16_t kWaitStubsOffset = 0x1000;      // 16 bytes per vector
  static constexpr std::uint16_t kWaitStubTrap = 12;             // the INT FEh in each

  // CpuHooks.
  bool OnInterrupt(std::uint8_t number, InterruptKind kind) override;
  std::uint32_t PortIn(std::uint16_t port, int bytes) override;
  void PortOut(std::uint16_t port, std::uint32_t value, int bytes) override;
  bool VideoRead(std::uint32_t offset, std::uint8_t& value) override {
    return video.PlanarRead(offset, value, ports.vga);
  }
  bool VideoWrite(std::uint32_t offset, std::uint8_t value) override {
    return video.PlanarWrite(offset, value, ports.vga);
  }

  Cpu& cpu() { return *cpu_; }

 private:
  struct Process {
    std::uint16_t psp = 0;
    std::string dos_path;  // the program file, as the run or the EXEC named it
    Registers parent;      // the parent's registers for its return from EXEC
    bool parent_trap = false;
    bool loaded_only = false;  // by 4B01h: its end continues at the address in its PSP at 0Ah
    std::uint32_t parent_dta = 0;
    std::array<std::uint32_t, 256> vectors_at_start{};
  };
  struct BreakCall {
    std::uint16_t resume_cs = 0, resume_ip = 0;
    std::uint16_t expected_sp = 0;
  };

  bool Dispatch(std::uint8_t number, InterruptKind kind);
  // What the machine wrote into guest memory since it last looked: the CPU drops its code.
  void ReportWrites();
  void Serve(std::uint8_t number, Registers& r);
  // A service (60h-62h and the like) runs on a fiber; when it waits, the caller waits in the ROM
  // with interrupts on, and the service goes on after each interrupt.
  struct ServiceCall {
    Registers caller;  // as at the call
    ServiceRegisters registers;
    std::unique_ptr<Fiber> fiber;
    bool for_key = false, poll = false;
    std::uint64_t deadline_us = 0;  // of a timed wait
    bool stopping = false;
  };
  void RunService(Registers& r);
  bool ServiceWait(int wait_ms);
  void StopService();
  bool OnFault(std::uint8_t number, InterruptKind kind);
  void StopOnFault(std::string_view what);
  void StopAtEndOfInput();
  void NotePollingAtEndOfInput();
  void OnBreakReturn(Registers& r);
  void MergeResultFlags(const Registers& r);
  void Push(Registers& r, std::uint16_t value);
  void Finish(std::uint8_t code, EndKind kind);
  void BeforeSlice();
  void AfterSlice();
  // machine.run_note over a blank last row while the frontend draws, and the row as the program
  // left it again after.
  void ShowRunNote();
  void HideRunNote();
  void CountBreakPresses();
  void SetUpLowMemory();
  void SetUpRomCode();
  void ListPorts();
  // The serial and parallel ports' interrupt lines to the controllers.
  void UpdatePortLines();
  std::uint8_t PortByteIn(std::uint16_t port, bool& served);
  void PortByteOut(std::uint16_t port, std::uint8_t value, bool& served);
  void Wait(int ms);
  // The devices up to now: the timer's edges to IRQ 0, the request line to the CPU.
  void UpdateDevices();
  void UpdateInterruptRequest();
  // The CPU takes the interrupt the controllers give it, as an INT would.
  void TakeInterrupt();
  // After HLT: waits until an interrupt can be taken (or the key a waiting call wants).
  void WaitForInterrupt();
  // Milliseconds until the timer's next interrupt (at least 1), or -1 when none is coming.
  int MsToNextTimerInterrupt() const;
  std::uint64_t InstructionsToNextTimerInterrupt() const;
  std::uint16_t EnterProgram(Registers& r, const std::string& dos_path, std::string_view tail,
                             std::uint16_t env_source, const std::uint8_t* fcb1,
                             const std::uint8_t* fcb2, bool parent_trap);

  std::unique_ptr<Cpu> cpu_;
  std::unique_ptr<ServiceCall> service_call_;
  bool in_service_fiber_ = false;
  std::vector<std::unique_ptr<GroupState>> group_states_;
  ScreenLimits screen_limits_;  // the screen's limits before the run, put back after it
  int screen_columns_;          // and its columns, for a screen without a terminal
  std::vector<Process> processes_;
  std::vector<BreakCall> break_calls_;
  std::uint8_t serving_ = 0;
  bool in_trap_ = false;      // the vector being served was reached through a stub's trap
  bool switched_ = false;     // the handler moved the CPU elsewhere: no result flags to merge
  bool waiting_key_ = false;  // the program waits for a key
  bool reading_ = false;      // ... in a DOS read, which gives the end of the input itself
  bool retrying_ = false;
  std::uint32_t idle_polls_ = 0;   // in the current slice
  std::uint32_t slice_calls_ = 0;  // interrupt calls in the current slice, the timer's left out
  bool polling_at_end_ = false;    // the slices since polling_since_ms_ only polled, input ended
  std::uint64_t polling_since_ms_ = 0;
  static constexpr std::size_t kSliceOutput = 4096;
  std::size_t slice_output_ = 0;  // characters written to the screen in the current slice
  bool output_stop_ = false;
  bool idle_ = false;
  bool retry_valid_ = false;
  std::uint8_t retry_vector_ = 0;
  std::uint16_t retry_cs_ = 0, retry_ip_ = 0;
  std::uint64_t last_poll_ms_ = ~0ull;

 public:
  // Polls the frontend for keys at most once per millisecond (programs that poll in a loop).
  bool KeyWaiting();
  // The console as streams when the program runs as a tool (no terminal), else nullptr.
  ConsoleStream* stream() const { return machine.console_stream; }
  // True when the program runs as a tool and its input has ended: no key is buffered and none
  // will come.
  bool InputEnded();

 private:
  bool finished_ = false;
  RunOutcome outcome_;
  std::uint32_t start_ticks_ = 0;
  bool halted_ = false;
  std::uint16_t port_lines_ = 0;  // the IRQ lines the serial ports hold
  // The last row's cells under the run note while it shows, and the row it shows on (-1: none).
  std::vector<Cell> under_note_;
  int note_row_ = -1;
  bool waiting_port_ = false;      // the call waiting in the ROM waits for a port
  std::uint64_t timer_edges_ = 0;  // IRQ 0 edges due and not yet raised
  static constexpr std::uint64_t kTimerSpacing = 500;  // instructions at least between them
  std::uint64_t last_timer_irq_ = 0;  // the CPU's progress() when IRQ 0 was last raised
  std::uint64_t ticks_credit_ = 0;    // timer clocks of edges dropped, for 40:6Ch
  std::uint32_t seen_breaks_ = 0;
  std::vector<std::uint64_t> break_presses_;  // ms of Ctrl-C presses not taken by the program
  std::uint16_t root_psp_ = 0;
};

// The services of each group, by function number.
struct ServiceEntry {
  std::uint8_t function;
  Service service;
};

}  // namespace corvane::dos
