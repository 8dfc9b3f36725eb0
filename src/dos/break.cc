// The Ctrl-C rules: a break taken by a call (the program's INT 23h handler, or the end of the
// program), the way back from that handler, and three presses that stop any program. A program
// run as a tool has none: its input is bytes, and a Ctrl-C at the terminal is a signal.
#include <algorithm>

#include "dos/pc.h"

namespace corvane::dos {

void Pc::CountBreakPresses() {
  // A program run as a tool reads bytes, not keys: a Ctrl-C reaches it as a signal.
  if (stream()) return;
  const std::uint32_t presses = machine.keyboard.break_presses();
  const std::uint64_t now = machine.clock.NowMs();
  for (; seen_breaks_ != presses; ++seen_breaks_) break_presses_.push_back(now);
  std::erase_if(break_presses_, [now](std::uint64_t at) { return now - at > 1000; });
  if (break_presses_.size() < 3 || finished_) return;
  // Ctrl-C three times within a second, and the program took none of them: it is stopped.
  break_presses_.clear();
  machine.keyboard.Clear();
  Registers r = cpu_->Load();
  WriteConsole("^C\r\n");
  outcome_.faulted = true;
  EndProgram(r, 0, EndKind::kBreak);
  cpu_->Store(r);
}

bool Pc::CheckBreak(Registers& r) {
  if (stream()) return false;
  const std::uint16_t key = machine.keyboard.Peek();
  if (machine.keyboard.buffered() == 0 || (key & 0xFF) != 0x03) return false;
  TakeKey();
  WriteConsole("^C\r\n");
  if (vectors.IsStub(0x23)) {
    EndProgram(r, 0, EndKind::kBreak);
    return true;
  }
  // The program's handler runs as if interrupted at the call; when it returns with IRET (or
  // RETF with CF clear) the call is made again, with RETF and CF set the program ends.
  BreakCall call;
  if (in_trap_) {
    call.resume_cs = kRomSegment;
    call.resume_ip = static_cast<std::uint16_t>(serving_ * 4);
  } else {
    call.resume_cs = r.cs;
    call.resume_ip = static_cast<std::uint16_t>(r.ip - 2);
  }
  call.expected_sp = r.sp;
  break_calls_.push_back(call);
  Push(r, r.flags);
  Push(r, kRomSegment);
  Push(r, VectorTable::kBreakReturnOffset);
  r.set_flag(Registers::kInterrupt | Registers::kTrap, false);
  const std::uint32_t target = vectors.Entry(0x23);
  r.cs = static_cast<std::uint16_t>(target >> 16);
  r.ip = static_cast<std::uint16_t>(target);
  switched_ = true;
  return true;
}

void Pc::OnBreakReturn(Registers& r) {
  if (break_calls_.empty()) return;
  const BreakCall call = break_calls_.back();
  break_calls_.pop_back();
  if (r.sp == static_cast<std::uint16_t>(call.expected_sp - 2)) {
    r.sp = call.expected_sp;  // RETF: the flags it left on the stack are dropped
    if (r.carry()) {
      in_trap_ = false;
      EndProgram(r, 0, EndKind::kBreak);
      return;
    }
  }
  r.cs = call.resume_cs;
  r.ip = call.resume_ip;
}

}  // namespace corvane::dos
