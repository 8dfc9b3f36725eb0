// The CPU on Debian's libx86emu. This is the one file that includes its header: it defines
// short macros (u8, R_AX, F_CF, ...) that must not leak into the rest of the program.
#include <x86emu.h>

#include <array>
#include <cstddef>

#include "dos/cpu.h"

namespace corvane::dos {

struct Cpu::Core {
  x86emu_t* emu = nullptr;
  CpuHooks* hooks = nullptr;
  x86emu_memio_handler_t memory_handler = nullptr;
  const std::uint8_t* memory = nullptr;
  bool stopped = false;
  bool divide_given = false;  // the run stopped after giving a divide error in place of one
};

namespace {

Cpu::Core& CoreOf(x86emu_t* emu) { return *static_cast<Cpu::Core*>(emu->_private); }

int OnInterrupt(x86emu_t* emu, u8 number, unsigned type) {
  Cpu::Core& core = CoreOf(emu);
  InterruptKind kind = InterruptKind::kSoftware;
  if ((type & 0xFF) == INTR_TYPE_FAULT)
    kind = InterruptKind::kFault;
  else if (number == 0 && (type & INTR_MODE_RESTART))
    kind = InterruptKind::kDivide;
  return core.hooks->OnInterrupt(number, kind) ? 1 : 0;
}

unsigned OnMemoryOrPort(x86emu_t* emu, u32 address, u32* value, unsigned type) {
  Cpu::Core& core = CoreOf(emu);
  const unsigned kind = type & ~0xFFu;
  if (kind != X86EMU_MEMIO_I && kind != X86EMU_MEMIO_O)
    return core.memory_handler(emu, address, value, type);
  const int bytes = (type & 0xFF) == X86EMU_MEMIO_8 ? 1 : (type & 0xFF) == X86EMU_MEMIO_16 ? 2 : 4;
  const auto port = static_cast<std::uint16_t>(address);
  if (kind == X86EMU_MEMIO_I)
    *value = core.hooks->PortIn(port, bytes);
  else
    core.hooks->PortOut(port, *value, bytes);
  return 0;
}

void DropLog(x86emu_t*, char*, unsigned) {}

// libx86emu carries out the division of AAM, and of a 16- or 32-bit IDIV, as a host division:
// AAM with base 0, and IDIV of the most negative dividend (DX:AX = 80000000h, EDX:EAX =
// 8000000000000000h) by -1, raise SIGFPE in the host and would end the whole program. On a PC
// each of them is a divide error (with that dividend the quotient never fits, whatever the
// divisor), so such an instruction is given the divide error before it runs.
// The first bytes that can begin such an instruction: prefixes, AAM and group 3.
constexpr std::array<bool, 256> kDivideStarts = [] {
  std::array<bool, 256> starts{};
  for (const int byte :
       {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3, 0xD4, 0xF7})
    starts[static_cast<std::size_t>(byte)] = true;
  return starts;
}();

bool HostDivideFault(x86emu_t* emu) {
  const x86emu_regs_t& x = emu->x86;
  const Cpu::Core& core = CoreOf(emu);
  // Memory above 1 MiB is the bottom again (A20 off).
  auto byte_at = [&](std::uint32_t linear) {
    return core.memory[linear < Cpu::kMemorySize ? linear : linear - Cpu::kMemorySize];
  };
  const std::uint32_t start = x.R_CS_BASE + x.R_IP;
  if (!kDivideStarts[byte_at(start)]) return false;
  bool wide = false;
  for (std::uint32_t at = start; at < start + 15; ++at) {
    switch (byte_at(at)) {
      case 0x66:
        wide = !wide;
        continue;
      case 0x26:
      case 0x2E:
      case 0x36:
      case 0x3E:
      case 0x64:
      case 0x65:
      case 0x67:
      case 0xF0:
      case 0xF2:
      case 0xF3:
        continue;
      case 0xD4:  // AAM imm8
        return byte_at(at + 1) == 0;
      case 0xF7:  // group 3; /7 is IDIV
        if (((byte_at(at + 1) >> 3) & 7) != 7) return false;
        if (wide) return x.R_EDX == 0x80000000u && x.R_EAX == 0;
        return x.R_DX == 0x8000 && x.R_AX == 0;
      default:
        return false;
    }
  }
  return false;
}

// Delivers the divide error of the instruction at CS:IP as the CPU would: the machine's own
// handler (which ends the program) is asked first; otherwise FLAGS, CS and IP (the instruction
// itself, as on a 286) go on the stack and the program's INT 0 handler runs.
int OnCode(x86emu_t* emu) {
  if (!HostDivideFault(emu)) return 0;
  Cpu::Core& core = CoreOf(emu);
  x86emu_regs_t& x = emu->x86;
  x.saved_cs = x.R_CS;
  x.saved_eip = x.R_IP;
  core.divide_given = true;
  if (core.hooks->OnInterrupt(0, InterruptKind::kDivide)) return 1;
  const std::uint16_t flags = static_cast<std::uint16_t>(x.R_FLG);
  const std::uint16_t cs = x.R_CS, ip = x.R_IP;
  x.R_SP = static_cast<std::uint16_t>(x.R_SP - 6);
  x86emu_write_word(emu, x.R_SS_BASE + static_cast<std::uint16_t>(x.R_SP + 4), flags);
  x86emu_write_word(emu, x.R_SS_BASE + static_cast<std::uint16_t>(x.R_SP + 2), cs);
  x86emu_write_word(emu, x.R_SS_BASE + x.R_SP, ip);
  x.R_FLG &= ~static_cast<u32>(F_IF | F_TF);
  x.R_EIP = x86emu_read_word(emu, 0);
  x86emu_set_seg_register(emu, x.R_CS_SEL, static_cast<u16>(x86emu_read_word(emu, 2)));
  return 1;
}

}  // namespace

Cpu::Cpu(std::uint8_t* memory, std::uint32_t rom_start, CpuHooks& hooks)
    : core_(std::make_unique<Core>()) {
  // No port is granted: port accesses all come to the hook. (Memory must be valid by default:
  // with no default permission the core executes nothing, measured.)
  core_->emu = x86emu_new(X86EMU_PERM_RWX | X86EMU_PERM_VALID, 0);
  core_->hooks = &hooks;
  core_->memory = memory;
  x86emu_t* emu = core_->emu;
  emu->_private = core_.get();
  x86emu_set_log(emu, 0, &DropLog);
  constexpr std::uint32_t kPage = X86EMU_PAGE_SIZE;
  for (std::uint32_t page = 0; page < kMemorySize; page += kPage)
    x86emu_set_page(emu, page, memory + page);
  // The 64 KiB above 1 MiB wrap onto the bottom, as on an 8086 (A20 off).
  for (std::uint32_t page = 0; page < 0x10000; page += kPage)
    x86emu_set_page(emu, kMemorySize + page, memory + page);
  x86emu_set_perm(emu, 0, rom_start - 1, X86EMU_PERM_RWX | X86EMU_PERM_VALID);
  x86emu_set_perm(emu, rom_start, kMemorySize - 1, X86EMU_PERM_RX | X86EMU_PERM_VALID);
  x86emu_set_perm(emu, kMemorySize, kMemorySize + 0xFFFF, X86EMU_PERM_RWX | X86EMU_PERM_VALID);
  x86emu_set_intr_handler(emu, &OnInterrupt);
  x86emu_set_code_handler(emu, &OnCode);
  core_->memory_handler = x86emu_set_memio_handler(emu, &OnMemoryOrPort);
}

Cpu::~Cpu() { x86emu_done(core_->emu); }

Registers Cpu::Load() const {
  const x86emu_regs_t& x = core_->emu->x86;
  Registers r;
  r.ax = x.R_AX;
  r.bx = x.R_BX;
  r.cx = x.R_CX;
  r.dx = x.R_DX;
  r.si = x.R_SI;
  r.di = x.R_DI;
  r.bp = x.R_BP;
  r.sp = x.R_SP;
  r.ip = x.R_IP;
  r.flags = static_cast<std::uint16_t>(x.R_FLG);
  r.cs = x.R_CS;
  r.ds = x.R_DS;
  r.es = x.R_ES;
  r.ss = x.R_SS;
  return r;
}

void Cpu::Store(const Registers& r) {
  x86emu_t* emu = core_->emu;
  x86emu_regs_t& x = emu->x86;
  x.R_AX = r.ax;
  x.R_BX = r.bx;
  x.R_CX = r.cx;
  x.R_DX = r.dx;
  x.R_SI = r.si;
  x.R_DI = r.di;
  x.R_BP = r.bp;
  x.R_SP = r.sp;
  x.R_EIP = r.ip;
  x.R_FLG = (x.R_FLG & 0xFFFF0000u) | r.flags | F_ALWAYS_ON;
  if (x.R_CS != r.cs) x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, r.cs);
  if (x.R_DS != r.ds) x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, r.ds);
  if (x.R_ES != r.es) x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, r.es);
  if (x.R_SS != r.ss) x86emu_set_seg_register(emu, emu->x86.R_SS_SEL, r.ss);
}

std::uint16_t Cpu::instruction_cs() const { return core_->emu->x86.saved_cs; }
std::uint16_t Cpu::instruction_ip() const {
  return static_cast<std::uint16_t>(core_->emu->x86.saved_eip);
}

Cpu::StopReason Cpu::Run(std::uint64_t count) {
  x86emu_t* emu = core_->emu;
  core_->stopped = false;
  emu->max_instr = emu->x86.R_TSC + count;
  // A divide error given in place of a host division stops the run before the instruction;
  // the run goes on from the handler.
  do {
    core_->divide_given = false;
    x86emu_run(emu, X86EMU_RUN_MAX_INSTR);
  } while (core_->divide_given && !core_->stopped && emu->x86.R_TSC < emu->max_instr);
  if (core_->stopped) return StopReason::kStopped;
  return emu->x86.R_TSC >= emu->max_instr ? StopReason::kLimit : StopReason::kHalted;
}

void Cpu::Stop() {
  core_->stopped = true;
  x86emu_stop(core_->emu);
}

void Cpu::Raise(std::uint8_t number) { x86emu_intr_raise(core_->emu, number, INTR_TYPE_SOFT, 0); }

std::uint64_t Cpu::instructions() const { return core_->emu->x86.R_TSC; }

}  // namespace corvane::dos
