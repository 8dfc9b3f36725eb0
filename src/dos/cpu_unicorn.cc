// The CPU on Unicorn (Debian's libunicorn 2.0): QEMU's translator of guest code to host code,
// in real mode. This is the one file that includes its header. What its real mode does
// differently from a PC, and what is done about it here:
// - INT n reaches the interrupt hook with IP behind it and nothing pushed: the hook vectors
//   through the table itself when the hook of the machine does not serve the call.
// - a divide error reaches the same hook with IP at the division; an invalid opcode and an
//   access past the mapped memory (a 32-bit offset) end the run instead, and are delivered from
//   Run as the faults they are.
// - after a fault on a memory access (a write to memory mapped read-only, an access past the
//   mapping), and after a stop from a memory hook, IP is the start of the translated block,
//   not of the instruction, while registers already hold what the instructions before it did
//   (measured): such a run cannot be resumed. In memory hooks IP even reads as the linear
//   address. So the ROM is mapped writable; a hook on writes to its range keeps the bytes a
//   write replaces, and before any code of the ROM runs again (a block hook on its range,
//   where IP is right and a stop resumes there) the run stops and the bytes are put back. Until
//   then a program reads what it wrote there. An access past the memory ends the program as
//   the protection fault it is on a 386 (named at the block's start).
// - code the host writes into guest memory is not seen by code already translated: the machine
//   reports what it wrote (MemoryWritten), and the translations of that range are dropped.
//   Dropping them inside a hook breaks the run (measured: the next instructions decoded
//   wrong), so inside a run the range waits for the run's end, and below video memory the run
//   is ended at once for it.
// - QEMU takes a divide error (or protection fault) the hook served as one still being
//   delivered: the next one becomes a double fault (INT 8), the one after a triple fault that
//   halts the CPU. So a double fault the hook sees is taken for the fault of its instruction,
//   and before the next run the CPU is put back to the state it had at the start, with every
//   register a real-mode program reaches carried over (the x87's too).
// - its signed division divides the most negative dividend by -1 with the host's own divide
//   instruction, which traps (SIGFPE) instead of giving the quotient that does not fit and
//   then the divide error. A handler of SIGFPE, for the thread inside a run only, lets that
//   host instruction give such a quotient, so the division goes on into its divide error; any
//   other SIGFPE goes to the handler before it.
// - a stop asked for in a hook is lost when the hook then writes IP, and a run's own timeout
//   (a thread of Unicorn's that stops the run at any moment, also inside a hook) made programs
//   compute wrong now and then (measured: a C program's seeks came out wrong in one run of
//   three). So a stop asked for in a hook is made as the hook returns, and slices are timed by
//   a thread of our own that stops the run only between hooks.
// - uc_emu_start takes the linear address to start at (CS * 16 + IP), also when CS is not 0.
// - counting instructions makes every instruction slower, and in real mode it breaks IP (a run
//   bounded by a count, or a code hook, has IP read as the linear address in the interrupt
//   hook: a C program computed wrong with CS = 1003h, measured). So runs are bounded by time
//   only: a count asked for becomes the time it would take at kCountedPerUs, and the
//   instructions counted are the time run at that rate (a bound for runaway programs, not a
//   count).
#include <signal.h>
#include <ucontext.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dos/cpu.h"

namespace corvane::dos {

namespace {

constexpr std::uint32_t kHmaSize = 0x10000;
constexpr std::uint64_t kNoEnd = 0xFFFFFFFFull;  // an address no run reaches
// The rate at which a count becomes time, in instructions per microsecond.
constexpr std::uint64_t kCountedPerUs = 150;
// How long after its time a slice that reaches no hook is stopped from the timer's thread.
constexpr int kLateStopMs = 20;
// Segment overrides, operand and address size, LOCK and the repeats.
constexpr std::string_view kPrefixes("\x26\x2E\x36\x3E\x64\x65\x66\x67\xF0\xF2\xF3", 11);

// The registers of the image in the order of Registers' fields.
constexpr std::array<int, 14> kRegisterIds = {
    UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI,
    UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_SP, UC_X86_REG_IP, UC_X86_REG_FLAGS,
    UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS,
};

thread_local bool t_in_run = false;
struct sigaction g_previous_fpe_action {};  // the handler before ours, for other SIGFPEs

// The length of the host's IDIV r/m32 or r/m64 at code (REX prefix, F7 /7, ModRM, SIB,
// displacement), or 0 when it is not one; wide: REX.W.
std::size_t HostDivideLength(const std::uint8_t* code, bool& wide) {
  std::size_t at = 0;
  wide = false;
  if ((code[at] & 0xF0) == 0x40) wide = (code[at++] & 0x08) != 0;
  if (code[at++] != 0xF7) return 0;
  const std::uint8_t modrm = code[at++];
  if (((modrm >> 3) & 7) != 7) return 0;
  const int mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return at;
  if (rm == 4 && (code[at++] & 7) == 5 && mod == 0) at += 4;  // SIB without a base
  if (mod == 0 && rm == 5) at += 4;                           // RIP-relative
  if (mod == 1) at += 1;
  if (mod == 2) at += 4;
  return at;
}

void OnFpe(int signal, siginfo_t* info, void* context) {
  auto* uc_context = static_cast<ucontext_t*>(context);
  greg_t* registers = uc_context->uc_mcontext.gregs;
  const auto* code = reinterpret_cast<const std::uint8_t*>(registers[REG_RIP]);
  bool wide = false;
  const std::size_t length = t_in_run ? HostDivideLength(code, wide) : 0;
  if (length == 0) {
    // Not the division of a run: what would have happened without us.
    if (g_previous_fpe_action.sa_flags & SA_SIGINFO) {
      g_previous_fpe_action.sa_sigaction(signal, info, context);
    } else if (g_previous_fpe_action.sa_handler != SIG_IGN &&
               g_previous_fpe_action.sa_handler != SIG_DFL) {
      g_previous_fpe_action.sa_handler(signal);
    } else {
      ::signal(SIGFPE, SIG_DFL);  // the trap comes again on return, and ends the process
    }
    return;
  }
  registers[REG_RAX] = wide ? static_cast<greg_t>(0x8000000000000000ull) : 0x80000000;
  registers[REG_RDX] = 0;
  registers[REG_RIP] += static_cast<greg_t>(length);
}

void InstallFpeHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_sigaction = &OnFpe;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, &g_previous_fpe_action);
    return true;
  }();
  (void)installed;
}

class UnicornCpu final : public Cpu {
 public:
  UnicornCpu(std::uint8_t* memory, std::uint32_t rom_start, CpuHooks& hooks);
  ~UnicornCpu() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    timer_changed_.notify_all();
    if (timer_.joinable()) timer_.join();
    uc_context_free(pristine_);
    uc_close(uc_);
  }
  CpuKind kind() const override { return CpuKind::kUnicorn; }
  bool has_coprocessor() const override { return true; }
  Registers Load() const override;
  void Store(const Registers& registers) override;
  std::uint16_t instruction_cs() const override { return instruction_cs_; }
  std::uint16_t instruction_ip() const override { return instruction_ip_; }
  StopReason Run(std::uint64_t count, std::uint32_t time_us) override;
  void Stop() override {
    stopped_ = true;
    RequestStop();
  }
  void SetInterruptRequest(bool raised) override {
    interrupt_request_ = raised;
    if (raised && running_) {
      restart_ = true;  // Run looks at IF before it goes on
      RequestStop();
    }
  }
  void Raise(std::uint8_t number) override {
    raised_.push_back(number);
    RequestStop();  // delivered by Run before the next instruction
  }
  std::uint64_t instructions() const override { return instructions_; }
  void MemoryWritten(std::uint32_t begin, std::uint32_t end) override;

 private:
  // Held by the hooks while they run, so the timer's stop never comes inside one; a stop asked
  // for inside is made when the hook returns.
  // A stop from a port's hook would resume at the port's instruction again (IP is not yet past
  // it there, measured: an OUT 20h ran over and over), so there the stop waits for the next
  // hook where IP is right, or for the end of the run's time.
  class InHook {
   public:
    InHook(UnicornCpu& cpu, bool can_stop) : cpu_(cpu), can_stop_(can_stop), lock_(cpu.mutex_) {
      cpu_.in_hook_ = true;
    }
    ~InHook() {
      cpu_.in_hook_ = false;
      if (can_stop_ && (cpu_.stop_after_hook_ || cpu_.time_up_)) {
        cpu_.time_up_ = false;
        cpu_.stop_after_hook_ = false;
        uc_emu_stop(cpu_.uc_);
      }
    }
    InHook(const InHook&) = delete;
    InHook& operator=(const InHook&) = delete;

   private:
    UnicornCpu& cpu_;
    bool can_stop_;
    std::lock_guard<std::mutex> lock_;
  };
  void RequestStop() {
    if (in_hook_)
      stop_after_hook_ = true;
    else if (running_)
      uc_emu_stop(uc_);
  }
  // The timer's thread: stops the run at its deadline.
  void Time();

  static void OnInterrupt(uc_engine* uc, std::uint32_t number, void* user);
  static std::uint32_t OnIn(uc_engine* uc, std::uint32_t port, int size, void* user);
  static void OnOut(uc_engine* uc, std::uint32_t port, int size, std::uint32_t value, void* user);
  static void OnRomWrite(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                         std::int64_t value, void* user);
  static void OnRomBlock(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* user);
  static std::uint64_t OnVideoRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* user);
  static void OnVideoWrite(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value,
                           void* user);

  std::uint8_t Byte(std::uint16_t segment, std::uint16_t offset) const {
    return memory_[(segment * 16u + offset) & (kMemorySize - 1)];
  }
  // Delivers an interrupt the machine did not serve: what the processor does in real mode.
  void Vector(std::uint8_t number);
  // A fault that ended the run, at the instruction at CS:IP.
  void Fault(std::uint8_t number);
  // Forgets the fault the hook served (see above).
  void ForgetFault();
  // Puts back the ROM bytes the program wrote over, and drops code translated from memory the
  // host wrote during the run.
  void Mend();
  void Check(uc_err error) const;

  uc_engine* uc_ = nullptr;
  std::uint8_t* memory_;
  std::uint32_t rom_start_;
  CpuHooks& hooks_;
  bool stopped_ = false;
  bool running_ = false;
  std::uint16_t instruction_cs_ = 0, instruction_ip_ = 0;
  std::deque<std::uint8_t> raised_;
  std::uint64_t instructions_ = 0;  // of runs bounded by a count
  std::uint32_t unflushed_begin_ = kMemorySize, unflushed_end_ = 0;
  bool restart_ = false;  // the run was ended for Mend, not by the machine
  bool fault_served_ = false;
  bool interrupt_request_ = false;
  uc_context* pristine_ = nullptr;  // the CPU as it started
  bool in_hook_ = false, stop_after_hook_ = false;
  std::mutex mutex_;
  std::condition_variable timer_changed_;
  bool armed_ = false, quit_ = false;  // under mutex_
  bool time_up_ = false;               // under mutex_: the next hook ends the run
  std::chrono::steady_clock::time_point deadline_;
  std::thread timer_;
  struct RomByte {
    std::uint32_t linear;
    std::uint8_t value;
  };
  std::vector<RomByte> rom_bytes_;  // the ROM's bytes as they were before writes of the run
};

void UnicornCpu::Check(uc_err error) const {
  if (error != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + uc_strerror(error));
}

UnicornCpu::UnicornCpu(std::uint8_t* memory, std::uint32_t rom_start, CpuHooks& hooks)
    : memory_(memory), rom_start_(rom_start), hooks_(hooks) {
  InstallFpeHandler();
  Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_));
  // The video window is memory through a callback, so that the machine sees each access there
  // (the EGA's planes); the rest is the memory itself.
  Check(uc_mem_map_ptr(uc_, 0, kVideoWindowStart, UC_PROT_ALL, memory));
  Check(uc_mmio_map(uc_, kVideoWindowStart, kVideoWindowSize, &OnVideoRead, this, &OnVideoWrite,
                    this));
  constexpr std::uint32_t kAboveWindow = kVideoWindowStart + kVideoWindowSize;
  Check(uc_mem_map_ptr(uc_, kAboveWindow, kMemorySize - kAboveWindow, UC_PROT_ALL,
                       memory + kAboveWindow));
  // The 64 KiB above 1 MiB are the bottom's pages once more, as on an 8086 (A20 off).
  Check(uc_mem_map_ptr(uc_, kMemorySize, kHmaSize, UC_PROT_ALL, memory));
  uc_hook hook;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0));
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnIn), this, 1, 0,
                    UC_X86_INS_IN));
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), this, 1, 0,
                    UC_X86_INS_OUT));
  Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&OnRomWrite), this,
                    rom_start, kMemorySize - 1));
  Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnRomBlock), this,
                    rom_start, kMemorySize - 1));
  Store(Registers{});
  Check(uc_context_alloc(uc_, &pristine_));
  Check(uc_context_save(uc_, pristine_));
}

// The video window byte by byte, lowest first: what the machine does not serve is memory. The
// hook's lock keeps the timer's stop out of these, as out of the other hooks.
std::uint64_t UnicornCpu::OnVideoRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
  auto& cpu = *static_cast<UnicornCpu*>(user);
  InHook in_hook(cpu, false);
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size && offset + i < kVideoWindowSize; ++i) {
    const auto at = static_cast<std::uint32_t>(offset + i);
    std::uint8_t byte = 0;
    if (!cpu.hooks_.VideoRead(at, byte)) byte = cpu.memory_[kVideoWindowStart + at];
    value |= static_cast<std::uint64_t>(byte) << (8 * i);
  }
  return value;
}

void UnicornCpu::OnVideoWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                              void* user) {
  auto& cpu = *static_cast<UnicornCpu*>(user);
  InHook in_hook(cpu, false);
  for (unsigned i = 0; i < size && offset + i < kVideoWindowSize; ++i) {
    const auto at = static_cast<std::uint32_t>(offset + i);
    const auto byte = static_cast<std::uint8_t>(value >> (8 * i));
    if (!cpu.hooks_.VideoWrite(at, byte)) cpu.memory_[kVideoWindowStart + at] = byte;
  }
}

void UnicornCpu::ForgetFault() {
  fault_served_ = false;
  // Segments before IP, the tag word before the x87's registers.
  static constexpr int kCarried[] = {
      UC_X86_REG_EAX,     UC_X86_REG_EBX,     UC_X86_REG_ECX,     UC_X86_REG_EDX,
      UC_X86_REG_ESI,     UC_X86_REG_EDI,     UC_X86_REG_EBP,     UC_X86_REG_ESP,
      UC_X86_REG_EFLAGS,  UC_X86_REG_CS,      UC_X86_REG_DS,      UC_X86_REG_ES,
      UC_X86_REG_SS,      UC_X86_REG_FS,      UC_X86_REG_GS,      UC_X86_REG_EIP,
      UC_X86_REG_FPCW,    UC_X86_REG_FPSW,    UC_X86_REG_FPTAG,   UC_X86_REG_FP0,
      UC_X86_REG_FP0 + 1, UC_X86_REG_FP0 + 2, UC_X86_REG_FP0 + 3, UC_X86_REG_FP0 + 4,
      UC_X86_REG_FP0 + 5, UC_X86_REG_FP0 + 6, UC_X86_REG_FP0 + 7,
  };
  std::array<std::array<std::uint8_t, 16>, std::size(kCarried)> values{};
  for (std::size_t i = 0; i < std::size(kCarried); ++i)
    uc_reg_read(uc_, kCarried[i], values[i].data());
  uc_context_restore(uc_, pristine_);
  for (std::size_t i = 0; i < std::size(kCarried); ++i)
    uc_reg_write(uc_, kCarried[i], values[i].data());
}

Registers UnicornCpu::Load() const {
  Registers r;
  std::uint16_t* fields[] = {&r.ax, &r.bx, &r.cx,    &r.dx, &r.si, &r.di, &r.bp,
                             &r.sp, &r.ip, &r.flags, &r.cs, &r.ds, &r.es, &r.ss};
  std::array<std::uint64_t, kRegisterIds.size()> values{};
  std::array<void*, kRegisterIds.size()> pointers;
  for (std::size_t i = 0; i < values.size(); ++i) pointers[i] = &values[i];
  std::array<int, kRegisterIds.size()> ids = kRegisterIds;
  uc_reg_read_batch(uc_, ids.data(), pointers.data(), static_cast<int>(ids.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
    *fields[i] = static_cast<std::uint16_t>(values[i]);
  return r;
}

void UnicornCpu::Store(const Registers& r) {
  const Registers now = Load();
  const std::uint16_t want[] = {
      r.ax, r.bx, r.cx, r.dx, r.si,
      r.di, r.bp, r.sp, r.ip, static_cast<std::uint16_t>(r.flags | 0x0002),
      r.cs, r.ds, r.es, r.ss};
  const std::uint16_t have[] = {now.ax, now.bx, now.cx,    now.dx, now.si, now.di, now.bp,
                                now.sp, now.ip, now.flags, now.cs, now.ds, now.es, now.ss};
  for (std::size_t i = 0; i < kRegisterIds.size(); ++i) {
    if (want[i] == have[i]) continue;  // a write of IP or a segment ends the translated block
    std::uint64_t value = want[i];
    if (kRegisterIds[i] == UC_X86_REG_FLAGS) {
      std::uint64_t eflags = 0;
      uc_reg_read(uc_, UC_X86_REG_EFLAGS, &eflags);
      value = (eflags & 0xFFFF0000u) | want[i];
      uc_reg_write(uc_, UC_X86_REG_EFLAGS, &value);
      continue;
    }
    uc_reg_write(uc_, kRegisterIds[i], &value);
  }
}

void UnicornCpu::Vector(std::uint8_t number) {
  Registers r = Load();
  auto push = [&](std::uint16_t value) {
    r.sp = static_cast<std::uint16_t>(r.sp - 2);
    for (std::uint32_t i = 0; i < 2; ++i) {
      const std::uint32_t linear =
          (r.ss * 16u + static_cast<std::uint16_t>(r.sp + i)) & (kMemorySize - 1);
      if (linear < rom_start_) memory_[linear] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  };
  push(r.flags);
  push(r.cs);
  push(r.ip);
  r.flags = static_cast<std::uint16_t>(r.flags & ~(Registers::kInterrupt | Registers::kTrap));
  const std::uint8_t* entry = memory_ + number * 4u;
  r.ip = static_cast<std::uint16_t>(entry[0] | (entry[1] << 8));
  r.cs = static_cast<std::uint16_t>(entry[2] | (entry[3] << 8));
  Store(r);
}

void UnicornCpu::Time() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    if (!armed_) {
      timer_changed_.wait(lock);
    } else if (timer_changed_.wait_until(lock, deadline_) == std::cv_status::timeout && armed_) {
      if (!time_up_) {
        // The slice's time is up: the next hook ends it, or after a while the timer itself.
        time_up_ = true;
        deadline_ += std::chrono::milliseconds(kLateStopMs);
      } else {
        armed_ = false;
        uc_emu_stop(uc_);
      }
    }
  }
}

void UnicornCpu::OnInterrupt(uc_engine*, std::uint32_t number, void* user) {
  auto& self = *static_cast<UnicornCpu*>(user);
  const InHook in_hook(self, true);
  const Registers r = self.Load();
  const auto n = static_cast<std::uint8_t>(number);
  auto before = [&](int back) { return self.Byte(r.cs, static_cast<std::uint16_t>(r.ip - back)); };
  // INT n, INT3 and INTO leave IP behind themselves; a fault leaves it at its instruction.
  int length = 0;
  if (before(2) == 0xCD && before(1) == n)
    length = 2;
  else if ((n == 3 && before(1) == 0xCC) || (n == 4 && before(1) == 0xCE))
    length = 1;
  InterruptKind kind = length > 0 ? InterruptKind::kSoftware
                       : n == 0   ? InterruptKind::kDivide
                                  : InterruptKind::kFault;
  std::uint8_t vector = n;
  if (kind != InterruptKind::kSoftware && n == 8) {
    // A double fault: the division's divide error, or a protection fault.
    std::uint16_t at = r.ip;
    while (at - r.ip < 15 && kPrefixes.find(self.Byte(r.cs, at)) != std::string_view::npos) ++at;
    const std::uint8_t opcode = self.Byte(r.cs, at);
    const int group = (self.Byte(r.cs, static_cast<std::uint16_t>(at + 1)) >> 3) & 7;
    const bool divide = opcode == 0xD4 || ((opcode == 0xF6 || opcode == 0xF7) && group >= 6);
    kind = divide ? InterruptKind::kDivide : InterruptKind::kFault;
    vector = divide ? 0 : 0x0D;
  }
  if (kind != InterruptKind::kSoftware && (vector == 0 || vector == 0x0D)) {
    self.fault_served_ = true;
    self.RequestStop();  // IP is right here: the run resumes at what the hook leaves
  }
  self.instruction_cs_ = r.cs;
  self.instruction_ip_ = static_cast<std::uint16_t>(r.ip - length);
  if (!self.hooks_.OnInterrupt(vector, kind)) self.Vector(vector);
}

std::uint32_t UnicornCpu::OnIn(uc_engine*, std::uint32_t port, int size, void* user) {
  auto& self = *static_cast<UnicornCpu*>(user);
  const InHook in_hook(self, false);
  return self.hooks_.PortIn(static_cast<std::uint16_t>(port), size);
}

void UnicornCpu::OnOut(uc_engine*, std::uint32_t port, int size, std::uint32_t value, void* user) {
  auto& self = *static_cast<UnicornCpu*>(user);
  const InHook in_hook(self, false);
  self.hooks_.PortOut(static_cast<std::uint16_t>(port), value, size);
}

void UnicornCpu::Fault(std::uint8_t number) {
  const Registers r = Load();
  instruction_cs_ = r.cs;
  instruction_ip_ = r.ip;
  if (!hooks_.OnInterrupt(number, InterruptKind::kFault)) Vector(number);
}

void UnicornCpu::OnRomWrite(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t,
                            void* user) {
  auto& self = *static_cast<UnicornCpu*>(user);
  const InHook in_hook(self, false);
  for (int i = 0; i < size; ++i) {
    const auto linear = static_cast<std::uint32_t>(address + static_cast<std::uint64_t>(i));
    if (linear >= self.rom_start_ && linear < kMemorySize)
      self.rom_bytes_.push_back({linear, self.memory_[linear]});
  }
}

void UnicornCpu::OnRomBlock(uc_engine*, std::uint64_t, std::uint32_t, void* user) {
  auto& self = *static_cast<UnicornCpu*>(user);
  const InHook in_hook(self, true);
  if (self.rom_bytes_.empty()) return;
  self.restart_ = true;
  self.RequestStop();
}

void UnicornCpu::Mend() {
  if (!rom_bytes_.empty()) {
    std::uint32_t begin = kMemorySize, end = 0;
    for (auto it = rom_bytes_.rbegin(); it != rom_bytes_.rend(); ++it) {
      memory_[it->linear] = it->value;
      begin = std::min(begin, it->linear);
      end = std::max(end, it->linear + 1);
    }
    rom_bytes_.clear();
    MemoryWritten(begin, end);
  }
  MemoryWritten(unflushed_begin_, unflushed_end_);
  unflushed_begin_ = kMemorySize;
  unflushed_end_ = 0;
}

void UnicornCpu::MemoryWritten(std::uint32_t begin, std::uint32_t end) {
  if (begin >= end) return;
  if (running_) {
    unflushed_begin_ = std::min(unflushed_begin_, begin);
    unflushed_end_ = std::max(unflushed_end_, end);
    constexpr std::uint32_t kVideoStart = 0xA0000, kVideoEnd = 0xC0000;
    if (begin < kVideoStart || end > kVideoEnd) {
      restart_ = true;
      RequestStop();
    }
    return;
  }
  uc_ctl_remove_cache(uc_, static_cast<std::uint64_t>(begin), static_cast<std::uint64_t>(end));
  if (begin < kHmaSize)
    uc_ctl_remove_cache(uc_, static_cast<std::uint64_t>(kMemorySize + begin),
                        static_cast<std::uint64_t>(kMemorySize + std::min(end, kHmaSize)));
}

Cpu::StopReason UnicornCpu::Run(std::uint64_t count, std::uint32_t time_us) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  stopped_ = false;
  if (count != 0) {
    const std::uint64_t count_us = std::max<std::uint64_t>(count / kCountedPerUs, 1);
    time_us =
        time_us == 0
            ? static_cast<std::uint32_t>(std::min<std::uint64_t>(count_us, 1u << 30))
            : std::min<std::uint32_t>(
                  time_us, static_cast<std::uint32_t>(std::min<std::uint64_t>(count_us, 1u << 30)));
  }
  for (;;) {
    while (!raised_.empty() && !stopped_) {
      const std::uint8_t number = raised_.front();
      raised_.pop_front();
      const Registers r = Load();
      instruction_cs_ = r.cs;
      instruction_ip_ = r.ip;
      if (!hooks_.OnInterrupt(number, InterruptKind::kSoftware)) Vector(number);
    }
    if (stopped_) return StopReason::kStopped;
    if (interrupt_request_) {
      // Taken before the next instruction when IF is set, unless that instruction comes
      // straight after an STI (whose next instruction is not interrupted).
      const Registers now = Load();
      if (now.flag(Registers::kInterrupt) &&
          Byte(now.cs, static_cast<std::uint16_t>(now.ip - 1)) != 0xFB)
        return StopReason::kInterrupt;
    }
    std::uint64_t timeout_us = 0;
    if (time_us != 0) {
      const auto used_us = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
      if (used_us >= time_us) return StopReason::kLimit;
      timeout_us = time_us - used_us;
    }
    Mend();
    if (fault_served_) ForgetFault();
    const Registers r = Load();
    running_ = true;
    restart_ = false;
    if (timeout_us != 0) {
      std::lock_guard lock(mutex_);
      if (!timer_.joinable()) timer_ = std::thread([this] { Time(); });
      armed_ = true;
      time_up_ = false;
      stop_after_hook_ = false;
      deadline_ = Clock::now() + std::chrono::microseconds(timeout_us);
    }
    timer_changed_.notify_all();
    t_in_run = true;
    const Clock::time_point run_start = Clock::now();
    const uc_err error = uc_emu_start(uc_, r.cs * 16u + r.ip, kNoEnd, 0, 0);
    t_in_run = false;
    instructions_ +=
        1 + static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - run_start)
                    .count()) *
                kCountedPerUs;
    {
      std::lock_guard lock(mutex_);
      armed_ = false;
      time_up_ = false;
    }
    running_ = false;
    Mend();
    switch (error) {
      case UC_ERR_OK:
        break;
      case UC_ERR_INSN_INVALID:
        Fault(0x06);
        break;
      default:  // past the memory (a 32-bit offset): what a 386 calls a protection fault
        Fault(0x0D);
        break;
    }
    if (stopped_) return StopReason::kStopped;
    if (error != UC_ERR_OK) continue;
    if (!raised_.empty() || restart_ || fault_served_) continue;
    // The run ended on its own: out of time, or at a HLT (IP is behind it).
    const Registers after = Load();
    const bool halt = Byte(after.cs, static_cast<std::uint16_t>(after.ip - 1)) == 0xF4;
    const auto used_us = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
    if (halt && used_us < time_us) return StopReason::kHalted;
    return StopReason::kLimit;
  }
}

}  // namespace

std::unique_ptr<Cpu> MakeUnicornCpu(std::uint8_t* memory, std::uint32_t rom_start,
                                    CpuHooks& hooks) {
  return std::make_unique<UnicornCpu>(memory, rom_start, hooks);
}

}  // namespace corvane::dos
