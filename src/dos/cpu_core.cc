// The CPU on Debian's libx86emu. This is the one file that includes its header: it defines
// short macros (u8, R_AX, F_CF, ...) that must not leak into the rest of the program.
#include <x86emu.h>

#include <algorithm>
#include <array>

#include "dos/cpu.h"

namespace corvane::dos {

namespace {

class X86emuCpu final : public Cpu {
 public:
  X86emuCpu(std::uint8_t* guest_memory, std::uint32_t rom, CpuHooks& cpu_hooks);
  ~X86emuCpu() override;
  CpuKind kind() const override { return CpuKind::kX86emu; }
  std::uint64_t progress() const override { return instructions(); }
  bool has_coprocessor() const override { return false; }
  Registers Load() const override;
  void Store(const Registers& registers) override;
  std::uint16_t instruction_cs() const override;
  std::uint16_t instruction_ip() const override;
  StopReason Run(std::uint64_t count, std::uint32_t time_us) override;
  void Stop() override;
  void SetInterruptRequest(bool raised) override;
  void Raise(std::uint8_t number) override;
  std::uint64_t instructions() const override;
  void MemoryWritten(std::uint32_t, std::uint32_t) override {}  // it translates nothing

  x86emu_t* emu = nullptr;
  CpuHooks* hooks = nullptr;
  std::uint8_t* memory = nullptr;
  std::uint32_t rom_start = 0;
  x86emu_memio_handler_t memory_handler = nullptr;
  bool stopped = false;
  bool running = false;       // inside x86emu_run
  bool divide_error = false;  // the run stopped before a division the core cannot do
  bool interrupt_request = false;
  bool interrupt_stop = false;  // the run stopped to take the interrupt request
  bool shadow = false;          // the instruction before was STI or loaded SS
};

// Instructions per microsecond it runs at most (about 17 measured): a slice bounded by time
// only is bounded by this count of instructions.
constexpr std::uint64_t kInstructionsPerUs = 20;

X86emuCpu& CoreOf(x86emu_t* emu) { return *static_cast<X86emuCpu*>(emu->_private); }

int OnInterrupt(x86emu_t* emu, u8 number, unsigned type) {
  X86emuCpu& core = CoreOf(emu);
  InterruptKind kind = InterruptKind::kSoftware;
  if ((type & 0xFF) == INTR_TYPE_FAULT)
    kind = InterruptKind::kFault;
  else if (number == 0 && (type & INTR_MODE_RESTART))
    kind = InterruptKind::kDivide;
  return core.hooks->OnInterrupt(number, kind) ? 1 : 0;
}

// An access that touches the video window, byte by byte: each one the hook does not serve goes
// to memory.
// (Kept out of line: the memory handler's common path stays without its frame.)
[[gnu::noinline, gnu::cold]] unsigned VideoAccess(X86emuCpu& core, u32 address, u32* value,
                                                  unsigned kind, int size, unsigned byte_type) {
  u32 result = 0;
  for (int i = 0; i < size; ++i) {
    const u32 at = address + static_cast<u32>(i);
    const std::uint32_t offset = at - kVideoWindowStart;
    const bool in_window = at >= kVideoWindowStart && offset < kVideoWindowSize;
    u32 byte = (*value >> (8 * i)) & 0xFF;
    if (kind == X86EMU_MEMIO_W) {
      if (!in_window || !core.hooks->VideoWrite(offset, static_cast<std::uint8_t>(byte)))
        core.memory_handler(core.emu, at, &byte, byte_type);
    } else {
      std::uint8_t served = 0;
      if (in_window && core.hooks->VideoRead(offset, served))
        byte = served;
      else
        core.memory_handler(core.emu, at, &byte, byte_type);
      result |= (byte & 0xFF) << (8 * i);
    }
  }
  if (kind != X86EMU_MEMIO_W) *value = result;
  return 0;
}

unsigned OnMemoryOrPort(x86emu_t* emu, u32 address, u32* value, unsigned type) {
  X86emuCpu& core = CoreOf(emu);
  const unsigned kind = type & ~0xFFu;
  if (kind != X86EMU_MEMIO_I && kind != X86EMU_MEMIO_O) {
    // Past 1 MiB + 64 KiB (reachable with 32-bit offsets in flat segments) there is no memory:
    // reads give all ones and writes are dropped, so that the core never allocates host pages
    // there.
    if (address >= Cpu::kMemorySize + 0x10000) {
      if (kind != X86EMU_MEMIO_W) *value = 0xFFFFFFFFu;
      return 0;
    }
    // One compare keeps the accesses that cannot touch the video window (none starts more than
    // 3 bytes before it) on the plain path.
    if (address - (kVideoWindowStart - 3) < kVideoWindowSize + 3) {
      const unsigned width = type & 0xFF;
      const int size = width == X86EMU_MEMIO_16 ? 2 : width == X86EMU_MEMIO_32 ? 4 : 1;
      if (address + static_cast<u32>(size) > kVideoWindowStart) {
        const unsigned byte_width = width == X86EMU_MEMIO_8_NOPERM ? width : X86EMU_MEMIO_8;
        return VideoAccess(core, address, value, kind, size, kind | byte_width);
      }
    }
    return core.memory_handler(emu, address, value, type);
  }
  const int bytes = (type & 0xFF) == X86EMU_MEMIO_8 ? 1 : (type & 0xFF) == X86EMU_MEMIO_16 ? 2 : 4;
  const auto port = static_cast<std::uint16_t>(address);
  if (kind == X86EMU_MEMIO_I)
    *value = core.hooks->PortIn(port, bytes);
  else
    core.hooks->PortOut(port, *value, bytes);
  return 0;
}

void DropLog(x86emu_t*, char*, unsigned) {}

// The first bytes of instructions the check below must look at: prefixes, AAM and the group of
// IDIV.
constexpr std::array<bool, 256> kWatchedOpcodes = [] {
  std::array<bool, 256> watched{};
  for (int b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3, 0xD4, 0xF7})
    watched[b] = true;
  return watched;
}();

// Before each instruction: the core computes AAM 0 and the signed divisions of the most
// negative dividend with the host's own divide instruction, which would trap in the host. On
// the processor these are divide errors (no divisor makes that dividend's quotient fit), so the
// run stops before them and Run delivers the divide error.
//
// It also takes the interrupt request: the run stops before an instruction that runs with IF
// set, unless the one before it was STI, MOV SS or POP SS.
int OnCode(x86emu_t* emu) {
  X86emuCpu& core = CoreOf(emu);
  const x86emu_regs_t& x = emu->x86;
  const std::uint32_t start = x.R_CS_BASE + x.R_EIP;
  const std::uint8_t* memory = core.memory;
  auto byte = [&](std::uint32_t i) { return memory[(start + i) & (Cpu::kMemorySize - 1)]; };
  const std::uint8_t first = byte(0);
  if (core.interrupt_request) {
    if ((x.R_FLG & F_IF) && !core.shadow) {
      core.interrupt_stop = true;
      return 1;
    }
    core.shadow = first == 0xFB || first == 0x17 || (first == 0x8E && ((byte(1) >> 3) & 7) == 2);
  }
  if (!kWatchedOpcodes[first]) return 0;
  bool wide = false;
  std::uint32_t i = 0;
  for (; i < 15 && byte(i) != 0xD4 && byte(i) != 0xF7; ++i) {
    if (!kWatchedOpcodes[byte(i)]) return 0;
    if (byte(i) == 0x66) wide = true;  // repeated, it stays one prefix
  }
  bool fault = false;
  if (byte(i) == 0xD4) {
    fault = byte(i + 1) == 0;
  } else if (byte(i) == 0xF7 && ((byte(i + 1) >> 3) & 7) == 7) {
    fault = wide ? x.R_EDX == 0x80000000u && x.R_EAX == 0 : x.R_DX == 0x8000u && x.R_AX == 0;
  }
  if (!fault) return 0;
  core.divide_error = true;
  return 1;
}

X86emuCpu::X86emuCpu(std::uint8_t* guest_memory, std::uint32_t rom, CpuHooks& cpu_hooks)
    : hooks(&cpu_hooks), memory(guest_memory), rom_start(rom) {
  // No port is granted: port accesses all come to the hook. (Memory must be valid by default:
  // with no default permission the core executes nothing, measured.)
  emu = x86emu_new(X86EMU_PERM_RWX | X86EMU_PERM_VALID, 0);
  emu->_private = this;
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
  memory_handler = x86emu_set_memio_handler(emu, &OnMemoryOrPort);
}

X86emuCpu::~X86emuCpu() { x86emu_done(emu); }

Registers X86emuCpu::Load() const {
  const x86emu_regs_t& x = emu->x86;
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

void X86emuCpu::Store(const Registers& r) {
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

std::uint16_t X86emuCpu::instruction_cs() const { return emu->x86.saved_cs; }
std::uint16_t X86emuCpu::instruction_ip() const {
  return static_cast<std::uint16_t>(emu->x86.saved_eip);
}

Cpu::StopReason X86emuCpu::Run(std::uint64_t count, std::uint32_t time_us) {
  if (count == 0) count = std::max<std::uint64_t>(time_us * kInstructionsPerUs, 1);
  stopped = false;
  emu->max_instr = emu->x86.R_TSC + count;
  for (;;) {
    running = true;
    x86emu_run(emu, X86EMU_RUN_MAX_INSTR);
    running = false;
    if (interrupt_stop) {
      interrupt_stop = false;
      return StopReason::kInterrupt;
    }
    if (!divide_error) break;
    divide_error = false;
    // The divide error, with the division as its return address.
    emu->x86.saved_cs = emu->x86.R_CS;
    emu->x86.saved_eip = emu->x86.R_EIP;
    if (!hooks->OnInterrupt(0, InterruptKind::kDivide)) {
      Registers r = Load();
      const std::uint8_t* table = memory;  // the vector of INT 0 at 0000:0000
      const std::uint32_t vector = table[0] | (table[1] << 8) | (table[2] << 16) |
                                   (static_cast<std::uint32_t>(table[3]) << 24);
      auto push = [&](std::uint16_t value) {
        r.sp = static_cast<std::uint16_t>(r.sp - 2);
        const std::uint32_t at = r.ss * 16u + r.sp;
        for (std::uint32_t i = 0; i < 2; ++i) {
          const std::uint32_t linear = (at + i) & (kMemorySize - 1);
          if (linear < rom_start) memory[linear] = static_cast<std::uint8_t>(value >> (8 * i));
        }
      };
      push(r.flags);
      push(r.cs);
      push(r.ip);
      r.flags = static_cast<std::uint16_t>(r.flags & ~(F_IF | F_TF));
      r.cs = static_cast<std::uint16_t>(vector >> 16);
      r.ip = static_cast<std::uint16_t>(vector);
      Store(r);
    }
    if (stopped || emu->x86.R_TSC >= emu->max_instr) break;
  }
  if (stopped) return StopReason::kStopped;
  return emu->x86.R_TSC >= emu->max_instr ? StopReason::kLimit : StopReason::kHalted;
}

void X86emuCpu::Stop() {
  stopped = true;
  if (running) x86emu_stop(emu);  // between runs there is nothing to stop
}

void X86emuCpu::SetInterruptRequest(bool raised) {
  // The instructions are looked at for STI and loads of SS only while the request is up: the
  // first one after it rises is let run, in case the one before was such.
  if (raised && !interrupt_request) shadow = true;
  interrupt_request = raised;
}

void X86emuCpu::Raise(std::uint8_t number) { x86emu_intr_raise(emu, number, INTR_TYPE_SOFT, 0); }

std::uint64_t X86emuCpu::instructions() const { return emu->x86.R_TSC; }

}  // namespace

std::unique_ptr<Cpu> MakeX86emuCpu(std::uint8_t* memory, std::uint32_t rom_start, CpuHooks& hooks) {
  return std::make_unique<X86emuCpu>(memory, rom_start, hooks);
}

}  // namespace corvane::dos
