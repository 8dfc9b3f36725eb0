// Programs starting and ending: loading a program (the first one and those of EXEC), the end
// of a program and the way back to its parent, and staying resident.
#include <algorithm>

#include "dos/loader.h"
#include "dos/pc.h"
#include "dos/psp.h"
#include "dos/services.h"

namespace corvane::dos {

// Loads a program and makes it the current process, replacing r with its starting registers. An
// error returns before r, psp or the process list changes. What the parent needs later is saved in
// the Process entry, which EndProgram uses to go back.
std::uint16_t Pc::EnterProgram(Registers& r, const std::string& dos_path, std::string_view tail,
                               std::uint16_t env_source, const std::uint8_t* fcb1,
                               const std::uint8_t* fcb2, bool parent_trap) {
  LoadRequest request;
  request.dos_path = dos_path;
  request.tail = tail;
  request.environment = env_source;
  request.fcb1 = fcb1;
  request.fcb2 = fcb2;
  request.parent_psp = psp;
  request.vector22 = vectors.Entry(0x22);
  request.vector23 = vectors.Entry(0x23);
  request.vector24 = vectors.Entry(0x24);
  LoadedProgram loaded;
  const std::uint16_t error = LoadProgram(memory, arena, handles, machine.files, request, loaded);
  if (error) return error;
  Process process;
  process.psp = loaded.psp;
  process.dos_path = dos_path;
  // The parent's registers are copied before r is overwritten, with carry already clear, so EXEC
  // reports success when the child ends.
  process.parent = r;
  process.parent.Succeed();
  process.parent_trap = parent_trap;
  process.parent_dta = dta;
  // EndProgram compares against this snapshot to find the vectors the program changed.
  for (int n = 0; n < 256; ++n)
    process.vectors_at_start[n] = vectors.Entry(static_cast<std::uint8_t>(n));
  // psp is still the parent's here, so its stack goes into its own PSP.
  memory.SetWord(psp, psp::kStackPointer, r.sp);
  memory.SetWord(psp, psp::kStackSegment, r.ss);
  processes_.push_back(process);
  psp = loaded.psp;
  // Segment in the high word, offset in the low: a PSP at 1234h gives 12340080h.
  dta = (static_cast<std::uint32_t>(loaded.psp) << 16) | psp::kTail;
  line_input = LineInput{};
  r = Registers{};
  r.cs = loaded.cs;
  r.ip = loaded.ip;
  r.ss = loaded.ss;
  r.sp = loaded.sp;
  r.ds = r.es = loaded.psp;
  r.ax = loaded.ax;
  r.cx = 0x00FF;
  r.dx = loaded.psp;
  r.si = loaded.ip;
  r.di = loaded.sp;
  // Interrupts enabled (0200h), plus bit 1, which is always set on x86.
  r.flags = 0x0202;
  switched_ = true;
  return 0;
}

// Reads the EXEC parameter block at ES:block, whose layout depends on the mode. An overlay only
// has a load segment and a relocation factor, and starts no process.
std::uint16_t Pc::Execute(Registers& r, const std::string& dos_path, std::uint16_t block,
                          ExecMode mode) {
  const std::uint16_t es = r.es;
  if (mode == ExecMode::kOverlay) {
    return LoadOverlay(memory, machine.files, dos_path, memory.Word(es, block),
                       memory.Word(es, static_cast<std::uint16_t>(block + 2)));
  }
  std::uint16_t environment = memory.Word(es, block);
  // Zero asks for the environment of the calling program.
  if (environment == 0) environment = memory.Word(psp, psp::kEnvironment);
  auto far_at = [&](std::uint16_t offset) {
    return GuestMemory::Linear(memory.Word(es, static_cast<std::uint16_t>(block + offset + 2)),
                               memory.Word(es, static_cast<std::uint16_t>(block + offset)));
  };
  const std::uint32_t tail_at = far_at(2);
  std::string tail(memory.Read(tail_at), '\0');
  // The PSP has 128 bytes from 80h: the length, up to 126 characters and the CR. A length byte of
  // 200 is cut to 126.
  if (tail.size() > 126) tail.resize(126);
  memory.ReadBlock(tail_at + 1, reinterpret_cast<std::uint8_t*>(tail.data()), tail.size());
  std::uint8_t fcb1[16], fcb2[16];
  memory.ReadBlock(far_at(6), fcb1, 16);
  memory.ReadBlock(far_at(10), fcb2, 16);
  // EnterProgram works on a copy, so r stays the caller's after an error or a load without
  // running.
  Registers saved = r;
  const std::uint16_t error =
      EnterProgram(saved, dos_path, tail, environment, fcb1, fcb2, in_trap_);
  if (error) return error;
  if (mode == ExecMode::kRun) {
    r = saved;
    return 0;
  }
  // Loaded, not run: the caller gets the child's stack (AX for it on top) and entry point, and
  // the child's end comes back after this call unless the caller sets another address.
  switched_ = false;
  processes_.back().loaded_only = true;
  // Pushes AX as a word: with SP at FFFEh it lands at FFFCh, and that is the SP reported in the
  // block.
  const auto stack_pointer = static_cast<std::uint16_t>(saved.sp - 2);
  memory.SetWord(saved.ss, stack_pointer, saved.ax);
  memory.SetWord(es, static_cast<std::uint16_t>(block + 0x0E), stack_pointer);
  memory.SetWord(es, static_cast<std::uint16_t>(block + 0x10), saved.ss);
  memory.SetWord(es, static_cast<std::uint16_t>(block + 0x12), saved.ip);
  memory.SetWord(es, static_cast<std::uint16_t>(block + 0x14), saved.cs);
  // EnterProgram has already made psp the child's, so this sets the child's terminate address to
  // the caller's CS:IP.
  memory.SetWord(psp, psp::kTerminateVector, r.ip);
  memory.SetWord(psp, psp::kTerminateVector + 2, r.cs);
  return 0;
}

void Pc::EndProgram(Registers& r, std::uint8_t code, EndKind kind) {
  if (processes_.empty()) return;
  StopService();
  // A copy, because the entry is popped below while its fields are still needed.
  const Process process = processes_.back();
  handles.CloseAll(process.psp);
  CloseFcbFiles(*this, process.psp);
  // Vectors left pointing into the program's memory would point at nothing once it is freed:
  // they get back what they held when it started. 22h-24h come back from its PSP, as in DOS.
  for (int n = 0; n < 256; ++n) {
    const auto number = static_cast<std::uint8_t>(n);
    const std::uint32_t entry = vectors.Entry(number);
    if (entry == process.vectors_at_start[n]) continue;
    const std::uint32_t linear = GuestMemory::Linear(static_cast<std::uint16_t>(entry >> 16),
                                                     static_cast<std::uint16_t>(entry));
    // Ownership has to be tested before the memory is freed. A resident program keeps its hooks,
    // and a vector pointing outside the program's memory stays as it is.
    if (kind != EndKind::kResident && arena.OwnedBy(linear, process.psp))
      vectors.SetEntry(number, process.vectors_at_start[n]);
  }
  // Unlike the helper in Execute, this keeps segment and offset apart in one value, the form
  // SetEntry takes.
  auto far_at = [&](std::uint16_t offset) {
    return (static_cast<std::uint32_t>(
                memory.Word(process.psp, static_cast<std::uint16_t>(offset + 2)))
            << 16) |
           memory.Word(process.psp, offset);
  };
  vectors.SetEntry(0x22, far_at(0x0A));
  vectors.SetEntry(0x23, far_at(0x0E));
  vectors.SetEntry(0x24, far_at(0x12));
  if (kind != EndKind::kResident) arena.FreeOwnedBy(process.psp);
  processes_.pop_back();
  break_calls_.clear();
  line_input = LineInput{};
  console_pending.clear();
  // The kind goes in the high byte and the code in the low: kind 2 with code 5 gives 0205h.
  child_result = static_cast<std::uint16_t>((static_cast<int>(kind) << 8) | code);
  switched_ = true;
  // No parent is left, so the run is over: the final registers are kept in the outcome and the CPU
  // stops.
  if (processes_.empty()) {
    outcome_.psp = process.psp;
    outcome_.registers = r;
    Finish(code, kind);
    psp = root_psp_;
    cpu_->Stop();
    return;
  }
  psp = processes_.back().psp;
  dta = process.parent_dta;
  r = process.parent;
  r.ax = 0;
  // The address is read from the child's PSP, so one the parent put there after loading is
  // honoured.
  if (process.loaded_only) {
    // The parent started it itself: it goes on at the child's terminate address.
    r.ip = memory.Word(process.psp, psp::kTerminateVector);
    r.cs = memory.Word(process.psp, psp::kTerminateVector + 2);
    return;
  }
  if (process.parent_trap) MergeResultFlags(r);
}

// Resizes the program's block while its process entry still exists, then ends it as resident,
// which skips the freeing. At least 6 paragraphs (96 bytes) are asked for, even if the program
// wants 2.
void Pc::EndResident(Registers& r, std::uint8_t code, std::uint16_t paragraphs) {
  if (processes_.empty()) return;
  std::uint16_t largest = 0;
  arena.Resize(processes_.back().psp, std::max<std::uint16_t>(paragraphs, 6), largest);
  EndProgram(r, code, EndKind::kResident);
}

// Only records the result; stopping the CPU is left to the caller.
void Pc::Finish(std::uint8_t code, EndKind kind) {
  finished_ = true;
  outcome_.return_code = code;
  outcome_.end = kind;
}

}  // namespace corvane::dos
