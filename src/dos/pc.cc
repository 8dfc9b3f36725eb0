// The run loop, the dispatch of interrupts to native code, faults and the timer tick (programs
// start and end in process.cc, the Ctrl-C rules in break.cc).
#include "dos/pc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dos/bios.h"
#include "dos/dos_tables.h"
#include "dos/esc_skip.h"
#include "dos/loader.h"
#include "dos/psp.h"
#include "dos/services.h"

namespace corvane::dos {

namespace {

constexpr std::uint16_t kRootPsp = 0x0080;
constexpr std::uint16_t kRootEnvironment = 0x0090;
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint8_t kFaultReturnCode = 0xFF;
// Polls without a key in one slice after which the program counts as idle, and its wait.
constexpr std::uint32_t kIdlePolls = 64;
constexpr int kIdleWaitMs = 10;
// How long a program run as a tool may do nothing but poll for keys after the end of its input
// before it counts as waiting for a key.
constexpr std::uint64_t kPollingAtEndMs = 1000;

// The vectors the hardware and the BIOS call (the interrupt requests, Ctrl-Break's 1Bh and the
// tick's 1Ch) give no result in FLAGS: the FLAGS stacked are the interrupted code's.
bool GivesResultFlags(std::uint8_t vector) {
  return !((vector >= 0x08 && vector <= 0x0F) || (vector >= 0x70 && vector <= 0x77) ||
           vector == 0x1B || vector == 0x1C);
}

std::array<Service, 256> BuildRomTable() {
  std::array<Service, 256> table{};
  // Numbers without an entry keep an empty Service, which Serve takes as not served.
  for (const ServiceEntry& entry : RomInterrupts()) table[entry.function] = entry.service;
  return table;
}

const std::array<Service, 256>& RomTable() {
  static const std::array<Service, 256> table = BuildRomTable();
  return table;
}

// CS:IP, SS:SP and the flags are not passed on, so FromService leaves them in r as they were
// before the native handler ran.
ServiceRegisters ToService(const Registers& r) {
  ServiceRegisters s;
  s.ax = r.ax;
  s.bx = r.bx;
  s.cx = r.cx;
  s.dx = r.dx;
  s.si = r.si;
  s.di = r.di;
  s.ds = r.ds;
  s.es = r.es;
  s.bp = r.bp;
  return s;
}

void FromService(const ServiceRegisters& s, Registers& r) {
  r.ax = s.ax;
  r.bx = s.bx;
  r.cx = s.cx;
  r.dx = s.dx;
  r.si = s.si;
  r.di = s.di;
  r.ds = s.ds;
  r.es = s.es;
  r.bp = s.bp;
}

std::string Hex4(std::uint16_t value) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

}  // namespace

Pc::Pc(Machine& machine, CpuKind cpu_kind)
    : machine(machine),
      arena(memory, kFirstMcbSegment, kMemoryEndSegment),
      handles(memory, machine.files),
      vectors(memory, machine.vectors),
      video(memory, machine.screen),
      ports(machine, memory),
      screen_limits_(machine.screen.limits()),
      screen_columns_(machine.screen.columns()) {
  // Programs see an 80-column text mode with the terminal's rows, as in the 25- to 50-line
  // modes: many write the video memory assuming 80 columns.
  machine.screen.set_limits(kDosTextLimits);
  cpu_ = Cpu::Make(cpu_kind, memory.data(), kRomStart, *this);
  // The keyboard counts Ctrl-C keys for its whole life; only those pressed from now on can stop
  // this run (the editor's own Ctrl-C keys, or the presses that stopped a program before, not).
  seen_breaks_ = machine.keyboard.break_presses();
  SetUpLowMemory();
  vectors.Install();
  SetUpDosTables(memory);
  SetUpRomCode();
  bios_keyboard.waiter = [this](int wait_ms) { return ServiceWait(wait_ms); };
  machine.keyboard.Attach(&bios_keyboard);
}

void Pc::SetUpRomCode() {
  std::uint8_t* rom = memory.At(kRomStart);
  // The end of a BIOS handler of a hardware interrupt that called the program's code: EOI to
  // the master, IRET.
  const std::uint8_t tail[] = {0x50, 0xB0, 0x20, 0xE6, 0x20, 0x58, 0xCF};
  std::memcpy(rom + kInterruptTailOffset, tail, sizeof tail);
  // INT 09h: the scan code at 60h through INT 15h 4Fh (which may change it, or take it with CF
  // clear), our handling of it (ZF clear when a key went into the buffer), INT 15h 9102h after a
  // key, the EOI.
  const std::uint8_t keyboard[] = {
      0x50,              // push ax
      0xE4, 0x60,        // in al, 60h
      0xB4, 0x4F,        // mov ah, 4Fh
      0xF9,              // stc
      0xCD, 0x15,        // int 15h
      0x73, 0x0A,        // jnc done
      0xCD, 0xFE, 0x09,  // int FEh, 09h: the scan code in AL
      0x74, 0x05,        // jz done
      0xB8, 0x02, 0x91,  // mov ax, 9102h
      0xCD, 0x15,        // int 15h
      0xB0, 0x20,        // done: mov al, 20h
      0xE6, 0x20,        // out 20h, al
      0x58,              // pop ax
      0xCF,              // iret
  };
  static_assert(sizeof keyboard == 26);
  std::memcpy(rom + kKeyboardOffset, keyboard, sizeof keyboard);
  // Where the caller of a service waits while the service does: STI, HLT, INT FEh (the service
  // goes on), JMP back.
  const std::uint8_t service_wait[] = {0xFB, 0xF4, 0xCD, 0xFE, 0xEB, 0xFA};
  std::memcpy(rom + kServiceWaitOffset, service_wait, sizeof service_wait);
  // A call that waits: STI, HLT, then the call again through the trap, and IRET to the caller
  // with the flags it had. DOS calls INT 28h while it waits for the console; the keyboard BIOS
  // tells INT 15h 90h that it waits for a key.
  for (int n = 0; n < 256; ++n) {
    std::uint8_t* stub = rom + kWaitStubsOffset + n * 16;
    std::memset(stub, 0x90, 16);
    stub[0] = 0xFB;
    if (n == 0x21) {
      const std::uint8_t idle[] = {0xCD, 0x28};
      std::memcpy(stub + 1, idle, sizeof idle);
    } else if (n == 0x16) {
      const std::uint8_t busy[] = {0x50, 0xB8, 0x02, 0x90, 0xCD, 0x15, 0x58};
      std::memcpy(stub + 1, busy, sizeof busy);
    }
    stub[kWaitStubTrap - 1] = 0xF4;
    stub[kWaitStubTrap] = 0xCD;
    stub[kWaitStubTrap + 1] = VectorTable::kTrapInterrupt;
    stub[kWaitStubTrap + 2] = static_cast<std::uint8_t>(n);
    stub[kWaitStubTrap + 3] = 0xCF;
  }
}

Pc::~Pc() {
  StopService();
  machine.screen.set_limits(screen_limits_);
  // A 40-column mode the program left gives the screen back its columns.
  if (!machine.screen.has_terminal()) machine.screen.Resize(screen_columns_, machine.screen.rows());
  // A run left by an exception (a test's key script ran out) still closes its files.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
    handles.CloseAll(it->psp);
    CloseFcbFiles(*this, it->psp);
  }
  handles.CloseAll(root_psp_);
  // The keys the programs left unread stay typed for what runs next.
  std::vector<std::pair<std::uint16_t, bool>> unread;
  while (bios_keyboard.Buffered() > 0) {
    bool pasted = false;
    const std::uint16_t key = bios_keyboard.Take(pasted);
    unread.emplace_back(key, pasted);
  }
  for (const auto& key : ports.keyboard.TakeKeys()) unread.push_back(key);
  machine.keyboard.Attach(nullptr);
  for (const auto& [key, pasted] : unread) machine.keyboard.Requeue(key, pasted);
  machine.files.Commit(DosFiles::kPrinterHandle);
  vectors.Uninstall();
}

void Pc::SetUpLowMemory() {
  const bool mono = machine.screen.video_mode() == Screen::kMonoMode;
  // The ports the settings wire (LPT1 to the printer by default), the video mode: the
  // equipment word; no coprocessor.
  ListPorts();
  memory.SetWord(kBiosDataSegment, 0x13, 640);
  memory.SetWord(kBiosDataSegment, 0x1A, 0x1E);
  memory.SetWord(kBiosDataSegment, 0x1C, 0x1E);
  memory.SetWord(kBiosDataSegment, 0x80, 0x1E);
  memory.SetWord(kBiosDataSegment, 0x82, 0x3E);
  memory.SetWord(kBiosDataSegment, 0x63, mono ? 0x3B4 : 0x3D4);
  memory.SetByte(kBiosDataSegment, 0x96, 0x10);  // an enhanced keyboard
  memory.SetByte(kBiosDataSegment, 0x85, 16);
  UpdateBiosVideoData(*this);
  std::uint8_t* rom = memory.At(kRomStart);
  std::memcpy(rom + 0xFFF5, "01/01/90", 8);
  rom[0xFFFE] = 0xFC;

  // The root of the program tree: a PSP holding the standard handles and the environment.
  root_psp_ = kRootPsp;
  memory.SetByte(kRootPsp, 0, 0xCD);
  memory.SetByte(kRootPsp, 1, 0x20);
  memory.SetWord(kRootPsp, 2, kMemoryEndSegment);
  memory.SetWord(kRootPsp, psp::kParent, kRootPsp);
  memory.SetWord(kRootPsp, psp::kEnvironment, kRootEnvironment);
  handles.InitStandard(kRootPsp, stream() != nullptr);
  psp = kRootPsp;
  dta = (static_cast<std::uint32_t>(kRootPsp) << 16) | psp::kTail;

  std::string variables = "PATH=C:\\";
  variables.push_back('\0');
  if (const char* comspec = std::getenv("COMSPEC");
      comspec && *comspec && !std::strchr(comspec, '/')) {
    variables += std::string("COMSPEC=") + comspec;
    variables.push_back('\0');
  }
  variables.push_back('\0');
  memory.WriteBlock(kRootEnvironment * 16u, reinterpret_cast<const std::uint8_t*>(variables.data()),
                    variables.size());

  const DosTime time = machine.clock.Time();
  const std::uint64_t centiseconds =
      ((time.hour * 60ull + time.minute) * 60ull + time.second) * 100ull + time.hundredths;
  start_ticks_ = static_cast<std::uint32_t>(centiseconds * 1193182ull / 6553600ull);
  set_ticks(start_ticks_);
}

// The count lives in guest memory alone, so a program that writes it there changes the time for
// the services too.
std::uint32_t Pc::ticks() const {
  return static_cast<std::uint32_t>(memory.Word(kBiosDataSegment, 0x6C) |
                                    (memory.Word(kBiosDataSegment, 0x6E) << 16));
}

void Pc::set_ticks(std::uint32_t value) {
  if (value >= kTicksPerDay) {
    // Past midnight the count starts again and the byte at 70h records it: 1800B0h becomes 0 with
    // the flag set.
    value %= kTicksPerDay;
    memory.SetByte(kBiosDataSegment, 0x70, 1);
  }
  memory.SetWord(kBiosDataSegment, 0x6C, static_cast<std::uint16_t>(value));
  memory.SetWord(kBiosDataSegment, 0x6E, static_cast<std::uint16_t>(value >> 16));
}

RunOutcome Pc::Run(std::string_view dos_path, std::string_view tail) {
  Registers r;
  const std::uint16_t error =
      EnterProgram(r, std::string(dos_path), tail, kRootEnvironment, nullptr, nullptr, false);
  if (error) {
    outcome_.dos_error = error;
    return outcome_;
  }
  cpu_->Store(r);
  while (!finished_) {
    if (waiting_key_ && InputEnded()) {
      if (reading_) {
        waiting_key_ = false;  // the read made again gives the end
      } else {
        StopAtEndOfInput();
        continue;
      }
    }
    if (halted_) WaitForInterrupt();
    if (finished_) break;
    if (idle_) {
      idle_ = false;
      const int next = MsToNextTimerInterrupt();
      Wait(next < 0 ? kIdleWaitMs : std::min(next, kIdleWaitMs));
    }
    idle_polls_ = 0;
    slice_calls_ = 0;
    slice_output_ = 0;
    output_stop_ = false;
    BeforeSlice();
    // A slice of the terminal's, run in pieces that end at the timer's interrupts.
    std::uint64_t budget = kSliceInstructions;
    Cpu::StopReason reason = Cpu::StopReason::kLimit;
    const std::uint64_t slice_start_us = machine.clock.NowUs();
    while (budget > 0 && !finished_) {
      UpdateDevices();
      ReportWrites();
      const std::uint64_t before = cpu_->instructions();
      reason = cpu_->Run(std::min(budget, InstructionsToNextTimerInterrupt()), 0);
      budget -= std::min(budget, cpu_->instructions() - before);
      if (reason == Cpu::StopReason::kInterrupt) {
        TakeInterrupt();
        reason = Cpu::StopReason::kLimit;
        continue;
      }
      if (reason != Cpu::StopReason::kLimit) break;
      // A slice of slow calls ends by the time, so that keys and Ctrl-C are seen meanwhile.
      if (machine.clock.NowUs() - slice_start_us >= kSliceUs) break;
    }
    AfterSlice();
    if (stream()) NotePollingAtEndOfInput();
    if (instruction_limit && cpu_->instructions() >= instruction_limit && !finished_) {
      StopOnFault("instruction limit reached");
      continue;
    }
    if (reason == Cpu::StopReason::kHalted && !finished_) halted_ = true;
  }
  return outcome_;
}

void Pc::Wait(int ms) {
  video.FromGuest();
  ShowRunNote();
  machine.frontend.Pump(machine.screen, machine.keyboard, ms);
  HideRunNote();
  CountBreakPresses();
}

void Pc::RaiseIrq(int irq) {
  ports.pic.RaiseIrq(irq);
  UpdateInterruptRequest();
}

void Pc::LowerIrq(int irq) {
  ports.pic.LowerIrq(irq);
  UpdateInterruptRequest();
}

void Pc::EndOfInterrupt(int irq) {
  if (irq >= 8) ports.pic.Out(0xA0, 0x20);
  ports.pic.Out(0x20, 0x20);
  UpdateInterruptRequest();
}

void Pc::UpdateInterruptRequest() { cpu_->SetInterruptRequest(ports.pic.Pending()); }

void Pc::UpdateDevices() {
  const std::uint64_t now = ports.TimerNow();
  timer_edges_ += ports.pit.TakeChannel0Edges(now);
  // Interrupts the program could not take in time are caught up one after the other, up to a
  // second's worth; older ones are lost, as on a machine that kept them masked, but while the
  // timer is ours the time of day in 40:6Ch keeps up.
  const std::uint32_t period = ports.pit.period(0);
  const std::uint64_t most = std::max<std::uint64_t>(2, ProgrammableTimer::kHz / period);
  if (timer_edges_ > most) {
    const std::uint64_t dropped = timer_edges_ - most;
    timer_edges_ = most;
    if (vectors.IsStub(0x08)) {
      ticks_credit_ += dropped * period;
      set_ticks(static_cast<std::uint32_t>(ticks() + ticks_credit_ / 0x10000));
      ticks_credit_ %= 0x10000;
    }
  }
  // While only our BIOS sees the timer, what the interrupts missed meanwhile would have done is
  // done at once: the tick count takes all but the last, which comes as an interrupt. Caught
  // up one by one, they would come in a burst a few instructions apart, and a program timing a
  // loop by the tick just then (a compiled program's start, after a key wait) would count
  // next to nothing.
  if (timer_edges_ > 1 && vectors.IsStub(0x08) && vectors.IsStub(0x1C)) {
    set_ticks(static_cast<std::uint32_t>(ticks() + timer_edges_ - 1));
    timer_edges_ = 1;
  }
  // Each interrupt lets the program run a while before the next, also when they are caught up:
  // its main loop sees the state between any two of them, as it would in time.
  const bool spaced = halted_ || cpu_->progress() - last_timer_irq_ >= kTimerSpacing;
  if (timer_edges_ > 0 && !ports.pic.Requested(0) && spaced) {
    ports.pic.PulseIrq(0);
    --timer_edges_;
    last_timer_irq_ = cpu_->progress();
  }
  // The keyboard sends its next byte once the last was read and its interrupt has ended; a new
  // key waits while the BIOS buffer is full, unless the program takes the keys itself.
  if (ports.keyboard.queued() && !ports.pic.InService(1) &&
      ports.keyboard.Feed(bios_keyboard.HasRoom() || !vectors.IsStub(0x09)))
    ports.pic.PulseIrq(1);
  UpdatePortLines();
  UpdateInterruptRequest();
}

void Pc::UpdatePortLines() {
  if (!port_devices.any()) return;
  // The UARTs hold their lines while a cause is pending (COM1 and COM3 share IRQ 4, COM2 and
  // COM4 IRQ 3); each ACK of a parallel port is one edge.
  std::uint16_t pulses = 0;
  const std::uint16_t lines = port_devices.Update(pulses);
  for (int irq = 0; irq < 16; ++irq) {
    const std::uint16_t bit = static_cast<std::uint16_t>(1u << irq);
    if ((lines & bit) && !(port_lines_ & bit)) ports.pic.RaiseIrq(irq);
    if (!(lines & bit) && (port_lines_ & bit)) ports.pic.LowerIrq(irq);
    if (pulses & bit) ports.pic.PulseIrq(irq);
  }
  port_lines_ = lines;
}

void Pc::TakeInterrupt() {
  const std::optional<std::uint8_t> vector = ports.pic.Acknowledge();
  if (vector) {
    Registers r = cpu_->Load();
    if (trace.enabled()) trace.HardwareInterrupt(*vector, r.cs, r.ip);
    CallGuestHandler(r, *vector);
    cpu_->Store(r);
    halted_ = false;
  }
  UpdateDevices();
}

int Pc::MsToNextTimerInterrupt() const {
  if (timer_edges_ > 0) return 0;
  const std::uint64_t next = ports.pit.NextChannel0Edge();
  if (next == ~0ull) return -1;
  const std::uint64_t at = ports.HostUsAt(next), now = machine.clock.NowUs();
  return at <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((at - now + 999) / 1000, 60000));
}

std::uint64_t Pc::InstructionsToNextTimerInterrupt() const {
  // About 20 instructions run in a microsecond; a piece ends near the next interrupt, or after
  // a few microseconds when one waits for IF.
  constexpr std::uint64_t kPerUs = 20, kLeast = 64, kKeyboardInstructions = 1000;
  if (ports.pic.Pending()) return kLeast;
  if (ports.keyboard.queued()) return kKeyboardInstructions;
  // Ports that may interrupt are looked at often, so that their interrupts come in time.
  constexpr std::uint64_t kPortInstructions = 10000;
  if (port_devices.may_interrupt()) return kPortInstructions;
  if (timer_edges_ > 0) {
    const std::uint64_t since = cpu_->progress() - last_timer_irq_;
    return since >= kTimerSpacing ? kLeast : std::max(kLeast, kTimerSpacing - since);
  }
  const std::uint64_t next = ports.pit.NextChannel0Edge();
  if (next == ~0ull) return kSliceInstructions;
  const std::uint64_t at = ports.HostUsAt(next), now = machine.clock.NowUs();
  return at <= now ? kLeast : std::max(kLeast, (at - now) * kPerUs);
}

void Pc::WaitForInterrupt() {
  for (;;) {
    UpdateDevices();
    if (waiting_port_ && !finished_) {
      // A call waiting for a port is made again after a millisecond, interrupt or not.
      waiting_port_ = false;
      if (!ports.pic.Pending()) Wait(1);
      break;
    }
    const bool enabled = cpu_->Load().flag(Registers::kInterrupt);
    if (finished_ || (enabled && ports.pic.Pending())) break;
    if (waiting_key_ && machine.keyboard.buffered() > 0) break;
    // A service's timed wait ends at its time.
    const std::uint64_t deadline = service_call_ ? service_call_->deadline_us : 0;
    const std::uint64_t now_us = machine.clock.NowUs();
    if (deadline && now_us >= deadline) break;
    if (waiting_key_ && InputEnded()) {
      if (reading_)
        waiting_key_ = false;  // the read made again gives the end
      else
        StopAtEndOfInput();
      break;
    }
    // A call waiting for a key while only our BIOS sees the timer waits for the key; the ticks
    // it missed are caught up after.
    const bool timer_ours = vectors.IsStub(0x08) && vectors.IsStub(0x1C);
    int next = enabled && !(waiting_key_ && timer_ours) ? MsToNextTimerInterrupt() : -1;
    // A port that may interrupt is looked at each millisecond meanwhile.
    if (enabled && port_devices.may_interrupt()) next = next < 0 ? 1 : std::min(next, 1);
    if (deadline) {
      const auto left = static_cast<int>((deadline - now_us + 999) / 1000);
      next = next < 0 ? left : std::min(next, left);
    }
    Wait(next);
  }
  halted_ = false;
}

void Pc::BeforeSlice() {
  video.ToGuest();
  UpdateBiosVideoData(*this);
  machine.keyboard.SyncLocks();
}

void Pc::AfterSlice() {
  video.FromGuest();
  ShowRunNote();
  machine.frontend.Poll(machine.screen, machine.keyboard);
  HideRunNote();
  CountBreakPresses();
}

void Pc::ShowRunNote() {
  Screen& screen = machine.screen;
  const std::string& note = machine.run_note;
  if (note.empty() || screen.graphics_mode()) return;
  const int row = screen.rows() - 1;
  const int columns = screen.columns();
  const Cell* cells = screen.RowCells(row);
  for (int column = 0; column < columns; ++column)
    if (cells[column].ch != ' ' && cells[column].ch != 0) return;  // the program's
  under_note_.assign(cells, cells + columns);
  note_row_ = row;
  for (int column = 0; column < columns && static_cast<std::size_t>(column) < note.size();
       ++column) {
    std::uint8_t attr = cells[column].attr;
    if ((attr & 0x0F) == ((attr >> 4) & 0x0F)) attr = 0x07;  // a row cleared unreadable
    screen.SetCell(row, column, Cell{static_cast<std::uint8_t>(note[column]), attr});
  }
}

void Pc::HideRunNote() {
  if (note_row_ < 0) return;
  Screen& screen = machine.screen;
  const int row = std::exchange(note_row_, -1);
  // A resize while the frontend drew lays the screen out anew: only the note's own cells,
  // where they still are, are put back.
  if (row >= screen.rows() || static_cast<std::size_t>(screen.columns()) != under_note_.size())
    return;
  const std::string& note = machine.run_note;
  for (int column = 0; column < screen.columns(); ++column) {
    const bool noted = static_cast<std::size_t>(column) < note.size();
    if (noted && screen.cell(row, column).ch != static_cast<std::uint8_t>(note[column])) return;
  }
  for (int column = 0; column < screen.columns(); ++column)
    screen.SetCell(row, column, under_note_[static_cast<std::size_t>(column)]);
}

void Pc::NoteIdlePoll() {
  // A key on its way through the keyboard controller is no reason to give the processor back.
  if (ports.keyboard.queued() || ports.keyboard.full()) return;
  if (++idle_polls_ < kIdlePolls || idle_) return;
  idle_ = true;
  cpu_->Stop();
}

bool Pc::KeyWaiting() {
  if (machine.keyboard.buffered() != 0) return true;
  const std::uint64_t now = machine.clock.NowMs();
  // Without buffered keys the keyboard is asked at most once a millisecond, which keeps tight
  // polling loops cheap.
  if (now == last_poll_ms_) return false;
  last_poll_ms_ = now;
  return machine.keyboard.KeyPending();
}

void Pc::NotePollingAtEndOfInput() {
  // A slice with nothing but polls that found no key, after the end of the input: the program
  // waits for a key no input will bring. After a while it is ended as a wait for a key is.
  if (finished_ || !idle_ || slice_calls_ != idle_polls_ || !InputEnded()) {
    polling_at_end_ = false;
    return;
  }
  const std::uint64_t now = machine.clock.NowMs();
  if (!polling_at_end_) {
    polling_at_end_ = true;
    polling_since_ms_ = now;
  } else if (now - polling_since_ms_ >= kPollingAtEndMs) {
    StopAtEndOfInput();
  }
}

bool Pc::InputEnded() {
  return stream() && !machine.keyboard.KeyPending() && machine.keyboard.typed() == 0 &&
         stream()->InputEnded();
}

std::uint16_t Pc::TakeKey() {
  // A program that takes keys is still responding, so earlier Ctrl-C presses no longer count
  // towards stopping it.
  break_presses_.clear();
  return machine.keyboard.ReadKey();
}

void Pc::ReportWrites() {
  const auto [begin, end] = memory.TakeWritten();
  cpu_->MemoryWritten(begin, end);
}

bool Pc::OnInterrupt(std::uint8_t number, InterruptKind kind) {
  const bool served = Dispatch(number, kind);
  ReportWrites();
  return served;
}

bool Pc::Dispatch(std::uint8_t number, InterruptKind kind) {
  if (kind != InterruptKind::kSoftware) return OnFault(number, kind);
  Registers r = cpu_->Load();
  if (r.cs == kRomSegment) {
    const auto stub = static_cast<std::uint16_t>(r.ip - 2);
    const bool wait_stub = stub >= kWaitStubsOffset && stub < kWaitStubsOffset + 256 * 16 &&
                           (stub - kWaitStubsOffset) % 16 == kWaitStubTrap;
    if (number == VectorTable::kTrapInterrupt && ((stub < 0x400 && stub % 4 == 0) || wait_stub)) {
      // A program chained to a stub: serve the vector, then the stub's IRET returns to it
      // with the result flags merged into the FLAGS it pushed (a service's).
      const std::uint8_t vector = memory.Byte(kRomSegment, r.ip);
      r.ip = static_cast<std::uint16_t>(r.ip + 1);
      in_trap_ = true;
      Serve(vector, r);
      if (!switched_ && GivesResultFlags(vector)) MergeResultFlags(r);
      cpu_->Store(r);
      return true;
    }
    if (number == VectorTable::kTrapInterrupt && stub == kKeyboardTrap) {
      r.ip = static_cast<std::uint16_t>(r.ip + 1);
      const std::uint16_t key = ports.keyboard.data_key();
      const bool pasted = ports.keyboard.data_pasted();
      const std::uint8_t code = r.al();
      // A code that INT 15h changed is not the key the controller sent.
      const bool stored =
          bios_keyboard.TakeScanCode(code, code == ports.keyboard.last_code() ? key : 0, pasted);
      r.set_flag(Registers::kZero, !stored);
      cpu_->Store(r);
      return true;
    }
    if (number == VectorTable::kTrapInterrupt && stub == kServiceWaitOffset + 2) {
      if (service_call_) {
        waiting_key_ = false;
        video.FromGuest();
        vectors.FromGuest();
        RunService(r);
        vectors.ToGuest();
        video.ToGuest();
      }
      cpu_->Store(r);
      return true;
    }
    if (number == VectorTable::kBreakReturnInterrupt && stub == VectorTable::kBreakReturnOffset) {
      OnBreakReturn(r);
      cpu_->Store(r);
      return true;
    }
  }
  if (!vectors.IsStub(number)) return false;
  in_trap_ = false;
  Serve(number, r);
  cpu_->Store(r);
  return true;
}

void Pc::Serve(std::uint8_t number, Registers& r) {
  serving_ = number;
  switched_ = false;
  retrying_ = retry_valid_ && number == retry_vector_ && r.cs == retry_cs_ && r.ip == retry_ip_;
  // Interrupts served while a call waits (the timer's, the program's own calls from them) leave
  // its retry standing.
  if (retrying_) {
    retry_valid_ = false;
    waiting_key_ = false;
  }
  const std::uint16_t ax = r.ax;
  if (number != 0x08 && number != 0x1C) ++slice_calls_;
  video.FromGuest();
  const InterruptVector& native = vectors.native(number);
  bool served = true;
  if (native.native() && !service_call_) {
    auto call = std::make_unique<ServiceCall>();
    call->caller = r;
    call->registers = ToService(r);
    ServiceCall* running = call.get();
    const InterruptVector handler = native;
    call->fiber = std::make_unique<Fiber>(
        [this, running, handler] { handler.handler(handler.context, running->registers, memory); });
    service_call_ = std::move(call);
    vectors.FromGuest();
    RunService(r);
    vectors.ToGuest();
  } else if (native.native()) {
    // A service called while another waits runs to its end at once; the keys typed while it
    // waits are taken in directly.
    ServiceRegisters s = ToService(r);
    vectors.FromGuest();
    bios_keyboard.set_direct(true);
    native.handler(native.context, s, memory);
    bios_keyboard.set_direct(false);
    vectors.ToGuest();
    FromService(s, r);
  } else if (Service service = RomTable()[number]) {
    unserved = false;
    service(*this, r);
    served = !unserved;
  } else {
    served = false;
  }
  video.ToGuest();
  if (trace.enabled()) trace.Interrupt(number, ax, r.carry(), served);
}

namespace {
// Thrown into a waiting service whose program is ended.
struct ServiceStopped {};
}  // namespace

void Pc::RunService(Registers& r) {
  ServiceCall& call = *service_call_;
  in_service_fiber_ = true;
  try {
    call.fiber->Resume();
  } catch (...) {
    in_service_fiber_ = false;
    service_call_.reset();
    throw;
  }
  in_service_fiber_ = false;
  r = call.caller;
  if (call.fiber->finished()) {
    FromService(call.registers, r);
    service_call_.reset();
    return;
  }
  // It waits: the caller takes its interrupts meanwhile, in the ROM on its own stack.
  r.cs = kRomSegment;
  r.ip = static_cast<std::uint16_t>(call.poll ? kServiceWaitOffset + 2 : kServiceWaitOffset);
  r.set_flag(Registers::kInterrupt, true);
  waiting_key_ = call.for_key;
  reading_ = false;
  switched_ = true;
}

bool Pc::ServiceWait(int wait_ms) {
  if (!in_service_fiber_ || !service_call_) return false;
  ServiceCall& call = *service_call_;
  call.for_key = wait_ms < 0;
  call.poll = wait_ms == 0;
  call.deadline_us = wait_ms > 0 ? machine.clock.NowUs() + wait_ms * 1000ull : 0;
  video.ToGuest();
  in_service_fiber_ = false;
  call.fiber->Yield();
  in_service_fiber_ = true;
  video.FromGuest();
  if (call.stopping) throw ServiceStopped{};
  return true;
}

void Pc::StopService() {
  if (!service_call_ || in_service_fiber_) return;
  service_call_->stopping = true;
  for (int i = 0; i < 100 && !service_call_->fiber->finished(); ++i) {
    in_service_fiber_ = true;
    try {
      service_call_->fiber->Resume();
    } catch (...) {  // the service ended by the stop, or by what it threw meanwhile
    }
    in_service_fiber_ = false;
  }
  service_call_.reset();
  waiting_key_ = false;
}

void Pc::MergeResultFlags(const Registers& r) {
  // IP, CS and FLAGS lie at SP, SP + 2 and SP + 4. Only the result flags are replaced, so the
  // caller gets back its own interrupt flag.
  const auto at = static_cast<std::uint16_t>(r.sp + 4);
  const std::uint16_t stacked = memory.Word(r.ss, at);
  memory.SetWord(r.ss, at,
                 static_cast<std::uint16_t>((stacked & ~Registers::kResultFlags) |
                                            (r.flags & Registers::kResultFlags)));
}

void Pc::Push(Registers& r, std::uint16_t value) {
  r.sp = static_cast<std::uint16_t>(r.sp - 2);
  memory.SetWord(r.ss, r.sp, value);
}

void Pc::CallGuestHandler(Registers& r, std::uint8_t number) {
  // The same frame as a real INT, so the handler can end with IRET. The flags go on the stack
  // before IF and TF are cleared, and so come back unchanged.
  Push(r, r.flags);
  Push(r, r.cs);
  Push(r, r.ip);
  r.set_flag(Registers::kInterrupt | Registers::kTrap, false);
  const std::uint32_t target = vectors.Entry(number);
  r.cs = static_cast<std::uint16_t>(target >> 16);
  r.ip = static_cast<std::uint16_t>(target);
  switched_ = true;
}

void Pc::EnterRom(Registers& r, std::uint16_t offset) {
  Push(r, r.flags);
  Push(r, r.cs);
  Push(r, r.ip);
  r.set_flag(Registers::kInterrupt | Registers::kTrap, false);
  r.cs = kRomSegment;
  r.ip = offset;
  switched_ = true;
}

void Pc::CallGuestHandler(Registers& r, std::uint8_t number, std::uint16_t rom_return) {
  Push(r, r.flags);
  Push(r, r.cs);
  Push(r, r.ip);
  r.cs = kRomSegment;
  r.ip = rom_return;
  CallGuestHandler(r, number);
}

void Pc::Retry(Registers& r, bool wait_for_key) {
  // Called from the program, the call gets the frame an INT pushes, which the wait stub's IRET
  // takes; made again from a stub, the frame is there.
  if (!in_trap_) {
    Push(r, r.flags);
    Push(r, r.cs);
    Push(r, r.ip);
  }
  const auto stub = static_cast<std::uint16_t>(kWaitStubsOffset + serving_ * 16);
  r.cs = kRomSegment;
  r.ip = stub;
  retry_valid_ = true;
  retry_vector_ = serving_;
  retry_cs_ = kRomSegment;
  // The call is served again with IP past the stub's trap and its vector byte.
  retry_ip_ = static_cast<std::uint16_t>(stub + kWaitStubTrap + 3);
  waiting_key_ = wait_for_key;
  reading_ = false;
  switched_ = true;
  cpu_->Stop();
}

void Pc::Fail(Registers& r, std::uint16_t code) {
  // The details are kept as well as the code, so that they can be asked for after the failed call.
  last_error.code = code;
  switch (code) {
    case dos::kFileNotFound:
    case dos::kPathNotFound:
      last_error.error_class = 8;  // not found
      last_error.action = 3;       // ask the user
      last_error.locus = 2;        // block device
      break;
    case dos::kAccessDenied:
      last_error.error_class = 3;  // authorisation
      last_error.action = 3;
      last_error.locus = 2;
      break;
    case dos::kInsufficientMemory:
    // The arena's errors for a broken chain and a wrong block address count as memory errors too.
    case 7:
    case 9:
      last_error.error_class = 1;  // out of resource
      last_error.action = 5;       // immediate abort
      last_error.locus = 5;        // memory
      break;
    default:
      last_error.error_class = 7;  // application error
      last_error.action = 4;       // abort
      last_error.locus = 1;        // unknown
      break;
  }
  r.Fail(code);
}

bool Pc::OnFault(std::uint8_t number, InterruptKind kind) {
  Registers r = cpu_->Load();
  // The fault is reported at the start of the instruction, where r.ip may already differ.
  const std::uint16_t cs = cpu_->instruction_cs(), ip = cpu_->instruction_ip();
  const std::string where = " at " + Hex4(cs) + ":" + Hex4(ip);
  if (kind == InterruptKind::kDivide) {
    if (!vectors.IsStub(0)) return false;  // the program's handler; the DIV is its return address
    StopOnFault("divide error" + where);
    return true;
  }
  if (number == 0x06) {
    std::uint8_t code[16];
    // The offset wraps at 64 KiB, so the bytes are those the CPU would fetch within the segment.
    for (std::uint16_t i = 0; i < 16; ++i)
      code[i] = memory.Byte(cs, static_cast<std::uint16_t>(ip + i));
    if (const std::size_t length = EscInstructionLength(code)) {
      // No coprocessor: the instruction is stepped over, as on an 8086 without an 8087.
      r.ip = static_cast<std::uint16_t>(ip + length);
      cpu_->Store(r);
      return true;
    }
    if (!vectors.IsStub(6)) {
      // The handler must get the address of the bad instruction, so that it can examine or skip
      // it.
      r.ip = ip;
      cpu_->Store(r);
      return false;
    }
    StopOnFault("invalid instruction" + where);
    return true;
  }
  // Other faults are not offered to the program. The number is shown with two digits: 0Ch gives
  // "fault 0Ch".
  StopOnFault((number == 0x0D ? std::string("general protection fault")
                              : "fault " + Hex4(number).substr(2) + "h") +
              where);
  return true;
}

void Pc::StopOnFault(std::string_view what) {
  // On the screen the message stays where the program was; a tool's caller gets it on stderr,
  // naming the program (a child of the one it ran may be the one stopped).
  if (stream() && !processes_.empty()) {
    stream()->Report(processes_.back().dos_path + " stopped: " + std::string(what));
  } else if (!stream()) {
    if (machine.screen.cursor_column() != 0) WriteConsole("\r\n");
    WriteConsole("Program stopped: ");
    WriteConsole(what);
    WriteConsole("\r\n");
  }
  if (trace.enabled()) trace.Note("stopped: " + std::string(what));
  outcome_.faulted = true;
  Registers r = cpu_->Load();
  in_trap_ = false;
  EndProgram(r, kFaultReturnCode, EndKind::kNormal);
  cpu_->Store(r);
}

void Pc::StopAtEndOfInput() {
  // Nothing can end the wait: the whole run ends, the programs that started this one too.
  if (trace.enabled()) trace.Note("stopped: waits for a key after the end of the input");
  outcome_.input_ended = true;
  Registers r = cpu_->Load();
  in_trap_ = false;
  waiting_key_ = false;
  while (!processes_.empty()) EndProgram(r, kFaultReturnCode, EndKind::kNormal);
  cpu_->Store(r);
}

void Pc::WriteConsole(std::string_view text) {
  video.FromGuest();
  for (char c : text) ConsoleOut(*this, static_cast<std::uint8_t>(c));
  video.ToGuest();
}

std::uint8_t Pc::PortByteIn(std::uint16_t port, bool& served) {
  if (port_devices.Serves(port)) {
    served = true;
    const std::uint8_t value = port_devices.In(port);
    UpdatePortLines();
    UpdateInterruptRequest();
    return value;
  }
  return ports.In(port, served);
}

void Pc::PortByteOut(std::uint16_t port, std::uint8_t value, bool& served) {
  if (port_devices.Serves(port)) {
    served = true;
    port_devices.Out(port, value);
    UpdatePortLines();
    return;
  }
  ports.Out(port, value, served);
}

std::uint32_t Pc::PortIn(std::uint16_t port, int bytes) {
  bool served = false;
  std::uint32_t value = PortByteIn(port, served);
  if (bytes > 1) value |= 0xFFFFFF00u & (bytes == 2 ? 0xFF00u : 0xFFFFFF00u);
  if (trace.enabled()) trace.Port(true, port, value, served, PortName(port));
  return value;
}

void Pc::PortOut(std::uint16_t port, std::uint32_t value, int bytes) {
  bool served = false;
  PortByteOut(port, static_cast<std::uint8_t>(value), served);
  if (bytes > 1)
    PortByteOut(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8),
                served);
  if (trace.enabled()) trace.Port(false, port, value, served, PortName(port));
  UpdateInterruptRequest();
}

bool Pc::OpenPorts(std::string& problem) {
  if (!port_devices.Open(machine, problem)) return false;
  ListPorts();
  if (trace.enabled())
    for (const std::string& line : port_devices.Wiring()) trace.Note("port " + line);
  return true;
}

void Pc::ListPorts() {
  // The present ports in the BIOS's order, the rest of each table zero; the BIOS's time-outs.
  const std::vector<std::uint16_t> serial = port_devices.SerialBases();
  const std::vector<std::uint16_t> parallel = port_devices.ParallelBases();
  for (std::uint16_t i = 0; i < 4; ++i) {
    memory.SetWord(kBiosDataSegment, static_cast<std::uint16_t>(0x00 + 2 * i),
                   i < serial.size() ? serial[i] : 0);
    memory.SetByte(kBiosDataSegment, static_cast<std::uint16_t>(0x7C + i), 1);
  }
  for (std::uint16_t i = 0; i < 3; ++i) {
    memory.SetWord(kBiosDataSegment, static_cast<std::uint16_t>(0x08 + 2 * i),
                   i < parallel.size() ? parallel[i] : 0);
    memory.SetByte(kBiosDataSegment, static_cast<std::uint16_t>(0x78 + i), 20);
  }
  memory.SetWord(kBiosDataSegment, 0x10, EquipmentWord(*this));
}

}  // namespace corvane::dos
