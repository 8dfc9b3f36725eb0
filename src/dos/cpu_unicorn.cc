// The CPU on Unicorn (Debian's libunicorn 2.0): QEMU's translator of guest code to host code,
// in real mode. This is the one file that includes its header. What its real mode does
// differently from a PC, and what is done about it here:
// - INT n reaches the interrupt hook with IP behind it and nothing pushed: the hook vectors
//   through the table itself when the hook of the machine does not serve the call.
// - a divide error reaches the same hook with IP at the division; an invalid opcode ends the
//   run instead, and is delivered from Run as the fault it is.
// - segment limits are not checked in real mode: a word at offset FFFFh is read from the next
//   linear byte (the interpreter raises a protection fault). Past the 1 MiB and the HMA, up to
//   4 GiB (flat real mode), is I/O memory that reads all ones and drops writes, as there.
// - after a fault on a memory access (a write to memory mapped read-only, an access past the
//   mapping), and after a stop from a memory hook, IP is the start of the translated block,
//   not of the instruction, while registers already hold what the instructions before it did
//   (measured): such a run cannot be resumed. In memory hooks IP even reads as the linear
//   address. So the ROM is mapped writable; a hook on writes to its range keeps the bytes a
//   write replaces, and before any code of the ROM runs again (a block hook on its range,
//   where IP is right and a stop resumes there) the run stops and the bytes are put back. Until
//   then a program reads what it wrote there.
// - code the host writes into guest memory is not seen by code already translated: the machine
//   reports what it wrote (MemoryWritten), and the translations of that range are dropped.
//   Dropping them inside a hook breaks the run (measured: the next instructions decoded
//   wrong), so inside a run the range waits for the run's end, and below video memory the run
//   is ended at once for it (but for the lowest page while no code can run there, see below).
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
// - a stop (uc_emu_stop) that ends the run between blocks leaves IP where the last block
//   that set it left it, not at the block the run stopped before: chained blocks do not write
//   IP, and Unicorn skips putting it right once a stop was asked for. The run then resumes at
//   instructions it already ran (measured: a C program's seeks came out wrong, a handshake's
//   toggle was flipped twice, an OUT 20h ran over and over). That is so for its own timeout, for
//   a stop from another thread and for a stop from a port's hook. Only a stop from the
//   interrupt hook (where the hook sets IP itself) or from a block hook (where Unicorn sets IP
//   to the block's start) resumes right. So every block runs a hook of ours: it makes the stops
//   asked for meanwhile, takes the interrupt request when IF is set, and ends the run when its
//   time is up (it reads the clock every kBlocksPerClock blocks). That costs about half the
//   speed of the tightest loops (measured: a two-instruction loop at 440 M instructions/s
//   against 880 without it), and makes interrupts come between two blocks, not only between
//   runs. A stop asked for in the interrupt hook is made as it returns, as writing IP there
//   cancels a stop made earlier.
// - the 64 KiB above 1 MiB (the A20 wrap) are a second mapping of the bottom's bytes, and Unicorn
//   tells changed code by mapping: a write through FFFF:xxxx does not drop code translated from
//   the same bytes through 0000:xxxx, nor the other way round (measured). Left so: a program
//   that changes code through the other address is rare, and the wrap as I/O memory could not
//   run code (CALL 5 does).
// - uc_emu_start takes the linear address to start at (CS * 16 + IP), also when CS is not 0.
// - counting instructions makes every instruction slower, and in real mode it breaks IP (a run
//   bounded by a count, or a code hook, has IP read as the linear address in the interrupt
//   hook: a C program computed wrong with CS = 1003h, measured). So runs are bounded by time
//   only: a count asked for becomes the time it would take at kCountedPerUs, and the
//   instructions counted are the time run at that rate (a bound for runaway programs, not a
//   count).
// - it runs loops many times faster than the machines the programs were written for. Programs
//   that wait or time themselves do it by reading the lowest page (the BIOS's tick count and
//   keyboard buffer, the vectors): the runtimes of compilers of the period count the turns of a
//   loop that reads the tick within one tick, and divide the count by 55 into a word, which
//   overflows (a divide error at start: measured, 5 of 5 runs) once a tick holds more than
//   55 * 65536 turns. So the lowest page is I/O memory whose reads are paced to kLowReadsPerMs,
//   a fast machine of the period; loops that only compute run at full speed. The pace is well
//   below what the host reads there (17 M/s, measured), so that a loaded host still keeps it
//   and a count made at the start holds later. Code does not run from I/O memory: a jump there
//   makes it plain memory, unpaced, until the CPU runs elsewhere kUnpacedAtLeast later (each
//   change drops the code translated below the video window).
// - QEMU asks for huge pages for its code buffer: a 2 MiB page where a DOS program's code takes
//   a few hundred KiB (1.9 MB of peak RSS, measured). The process takes no transparent huge
//   pages from the first core on.
#include <signal.h>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dos/cpu.h"

namespace corvane::dos {

namespace {

constexpr std::uint32_t kHmaSize = 0x10000;
constexpr std::uint64_t kAddressSpace = 1ull << 32;  // what 32-bit offsets reach
constexpr std::uint64_t kNoEnd = 0x1FFFFFFFFull;     // an address no run reaches
// Blocks run between two looks at the clock (a few microseconds in the tightest loops).
constexpr std::uint32_t kBlocksPerClock = 256;
// The rate at which a count becomes time, in instructions per microsecond.
constexpr std::uint64_t kCountedPerUs = 150;
// What a block counts for in progress(): about what the blocks of the tightest loops hold.
constexpr std::uint64_t kInstructionsPerBlock = 4;
// The lowest page, its reads paced: kLowReadsPerMs at most, looked at every kReadsPerLook
// reads; a run of reads may be up to kPaceAhead ahead of that before it sleeps, and time
// without reads is credit for kPaceCredit at most.
constexpr std::uint32_t kLowPageSize = 0x1000;
constexpr std::uint64_t kLowReadsPerMs = 5000;
constexpr std::uint32_t kReadsPerLook = 64;
constexpr std::chrono::nanoseconds kLookPace(1'000'000 * kReadsPerLook / kLowReadsPerMs);
constexpr std::chrono::microseconds kPaceAhead(200);
constexpr std::chrono::microseconds kPaceCredit(1000);
constexpr std::chrono::milliseconds kUnpacedAtLeast(20);
// Segment overrides, operand and address size, LOCK and the repeats.
constexpr std::string_view kPrefixes("\x26\x2E\x36\x3E\x64\x65\x66\x67\xF0\xF2\xF3", 11);

// The registers of the image in the order of Registers' fields.
constexpr std::array<int, 14> kRegisterIds = {
    UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX, UC_X86_REG_SI,
    UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_SP, UC_X86_REG_IP, UC_X86_REG_EFLAGS,
    UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS,
};

// Reads and writes where there is no memory.
std::uint64_t ReadNoMemory(uc_engine*, std::uint64_t, unsigned size, void*) {
  return size >= 8 ? ~0ull : (1ull << (8 * size)) - 1;
}
void WriteNoMemory(uc_engine*, std::uint64_t, unsigned, std::uint64_t, void*) {}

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
    interrupt_request_ = raised;  // the block hook looks at IF while it is up
  }
  void Raise(std::uint8_t number) override {
    raised_.push_back(number);
    RequestStop();  // delivered by Run before the next instruction
  }
  std::uint64_t instructions() const override { return instructions_; }
  std::uint64_t progress() const override { return blocks_run_ * kInstructionsPerBlock; }
  void MemoryWritten(std::uint32_t begin, std::uint32_t end) override;

 private:
  // Marks the time inside a hook: a stop asked for there is made as the hook returns (the
  // interrupt hook), or at the start of the next block (the other hooks, where IP is not right).
  class InHook {
   public:
    InHook(UnicornCpu& cpu, bool can_stop) : cpu_(cpu), can_stop_(can_stop) {
      cpu_.in_hook_ = true;
      cpu_.cached_ = false;  // the CPU has run since
    }
    ~InHook() {
      cpu_.in_hook_ = false;
      if (can_stop_ && cpu_.stop_wanted_) {
        cpu_.stop_wanted_ = false;
        cpu_.stop_made_ = true;
        uc_emu_stop(cpu_.uc_);
      }
    }
    InHook(const InHook&) = delete;
    InHook& operator=(const InHook&) = delete;

   private:
    UnicornCpu& cpu_;
    bool can_stop_;
  };
  void RequestStop() {
    if (running_) stop_wanted_ = true;  // made by the hook that runs, or at the next block
  }
  // True when the interrupt request can be taken before the instruction at CS:IP.
  bool Interruptible() const;

  static void OnInterrupt(uc_engine* uc, std::uint32_t number, void* user);
  static std::uint32_t OnIn(uc_engine* uc, std::uint32_t port, int size, void* user);
  static void OnOut(uc_engine* uc, std::uint32_t port, int size, std::uint32_t value, void* user);
  static void OnRomWrite(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size,
                         std::int64_t value, void* user);
  static void OnBlock(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* user);
  static std::uint64_t OnVideoRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* user);
  static std::uint64_t OnLowRead(uc_engine* uc, std::uint64_t offset, unsigned size, void* user);
  static void OnLowWrite(uc_engine* uc, std::uint64_t offset, unsigned size, std::uint64_t value,
                         void* user);
  // Makes the lowest page plain memory, for code that runs there, and I/O memory again.
  void UnpaceLowPage();
  void PaceLowPage();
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
  bool in_hook_ = false, stop_wanted_ = false;
  bool stop_made_ = false;  // the run was stopped by us, not by a HLT
  // The registers as last read or written, while the CPU has not run since (a machine's hook
  // reads and writes them several times per call).
  mutable Registers cache_;
  mutable std::uint32_t eflags_high_ = 0;  // the high half of EFLAGS, kept by Store
  mutable bool cached_ = false;
  bool interrupt_stop_ = false;   // the run stopped to take the interrupt request
  std::uint32_t blocks_ = 0;      // blocks run since the clock was last read
  std::uint64_t blocks_run_ = 0;  // blocks entered, all runs
  std::chrono::steady_clock::time_point deadline_;
  bool timed_ = false;  // the run has a deadline
  struct RomByte {
    std::uint32_t linear;
    std::uint8_t value;
  };
  std::vector<RomByte> rom_bytes_;  // the ROM's bytes as they were before writes of the run
  bool low_paced_ = true;           // the lowest page is I/O memory
  std::chrono::steady_clock::time_point unpaced_at_;  // when it was last made plain memory
  std::uint32_t low_reads_ = 0;                       // since the clock was last looked at
  std::chrono::steady_clock::time_point pace_;        // when the reads so far may have been made
};

void UnicornCpu::Check(uc_err error) const {
  if (error != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + uc_strerror(error));
}

UnicornCpu::UnicornCpu(std::uint8_t* memory, std::uint32_t rom_start, CpuHooks& hooks)
    : memory_(memory), rom_start_(rom_start), hooks_(hooks) {
  InstallFpeHandler();
  prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);  // before the code buffer is made (see above)
  Check(uc_open(UC_ARCH_X86, UC_MODE_16, &uc_));
  // The lowest page and the video window are memory through callbacks: the reads of the one
  // are paced, the machine sees each access to the other (the EGA's planes); the rest is the
  // memory itself.
  Check(uc_mmio_map(uc_, 0, kLowPageSize, &OnLowRead, this, &OnLowWrite, this));
  Check(uc_mem_map_ptr(uc_, kLowPageSize, kVideoWindowStart - kLowPageSize, UC_PROT_ALL,
                       memory + kLowPageSize));
  Check(uc_mmio_map(uc_, kVideoWindowStart, kVideoWindowSize, &OnVideoRead, this, &OnVideoWrite,
                    this));
  constexpr std::uint32_t kAboveWindow = kVideoWindowStart + kVideoWindowSize;
  Check(uc_mem_map_ptr(uc_, kAboveWindow, kMemorySize - kAboveWindow, UC_PROT_ALL,
                       memory + kAboveWindow));
  // The 64 KiB above 1 MiB are the bottom's pages once more, as on an 8086 (A20 off).
  Check(uc_mem_map_ptr(uc_, kMemorySize, kHmaSize, UC_PROT_ALL, memory));
  // Above them, up to 4 GiB (reached with 32-bit offsets in a segment of 4 GiB, flat real
  // mode), is no memory: reads give all ones and writes are dropped, as the interpreter does,
  // and no host memory is taken for it.
  Check(uc_mmio_map(uc_, kMemorySize + kHmaSize, kAddressSpace - (kMemorySize + kHmaSize),
                    &ReadNoMemory, nullptr, &WriteNoMemory, nullptr));
  uc_hook hook;
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&OnInterrupt), this, 1, 0));
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnIn), this, 1, 0,
                    UC_X86_INS_IN));
  Check(uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&OnOut), this, 1, 0,
                    UC_X86_INS_OUT));
  Check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&OnRomWrite), this,
                    rom_start, kMemorySize - 1));
  Check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&OnBlock), this, 0,
                    kMemorySize + kHmaSize - 1));
  Store(Registers{});
  Check(uc_context_alloc(uc_, &pristine_));
  Check(uc_context_save(uc_, pristine_));
}

// The video window byte by byte, lowest first: what the machine does not serve is memory.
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

std::uint64_t UnicornCpu::OnLowRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
  auto& cpu = *static_cast<UnicornCpu*>(user);
  std::uint64_t value = 0;
  for (unsigned i = 0; i < size && offset + i < kLowPageSize; ++i)
    value |= static_cast<std::uint64_t>(cpu.memory_[offset + i]) << (8 * i);
  if (++cpu.low_reads_ < kReadsPerLook) return value;
  cpu.low_reads_ = 0;
  const auto now = std::chrono::steady_clock::now();
  cpu.pace_ = std::max(cpu.pace_ + kLookPace, now - kPaceCredit);
  if (cpu.pace_ - now >= kPaceAhead) std::this_thread::sleep_for(cpu.pace_ - now);
  return value;
}

void UnicornCpu::OnLowWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value,
                            void* user) {
  auto& cpu = *static_cast<UnicornCpu*>(user);
  for (unsigned i = 0; i < size && offset + i < kLowPageSize; ++i)
    cpu.memory_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void UnicornCpu::UnpaceLowPage() {
  low_paced_ = false;
  unpaced_at_ = std::chrono::steady_clock::now();
  // One mapping up to the video window, as a page of its own would be the smaller of two
  // mappings of its bytes (the HMA's is the other): Unicorn then finds the HMA's for them, and
  // a write no longer drops the code translated from them (measured).
  Check(uc_mem_unmap(uc_, 0, kVideoWindowStart));
  Check(uc_mem_map_ptr(uc_, 0, kVideoWindowStart, UC_PROT_ALL, memory_));
}

void UnicornCpu::PaceLowPage() {
  low_paced_ = true;
  Check(uc_mem_unmap(uc_, 0, kVideoWindowStart));
  Check(uc_mmio_map(uc_, 0, kLowPageSize, &OnLowRead, this, &OnLowWrite, this));
  Check(uc_mem_map_ptr(uc_, kLowPageSize, kVideoWindowStart - kLowPageSize, UC_PROT_ALL,
                       memory_ + kLowPageSize));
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
  cached_ = false;
}

Registers UnicornCpu::Load() const {
  if (cached_) return cache_;
  Registers& r = cache_;
  std::uint16_t* fields[] = {&r.ax, &r.bx, &r.cx,    &r.dx, &r.si, &r.di, &r.bp,
                             &r.sp, &r.ip, &r.flags, &r.cs, &r.ds, &r.es, &r.ss};
  std::array<std::uint64_t, kRegisterIds.size()> values{};
  std::array<void*, kRegisterIds.size()> pointers;
  for (std::size_t i = 0; i < values.size(); ++i) pointers[i] = &values[i];
  std::array<int, kRegisterIds.size()> ids = kRegisterIds;
  uc_reg_read_batch(uc_, ids.data(), pointers.data(), static_cast<int>(ids.size()));
  for (std::size_t i = 0; i < values.size(); ++i)
    *fields[i] = static_cast<std::uint16_t>(values[i]);
  eflags_high_ = static_cast<std::uint32_t>(values[9] & 0xFFFF0000u);
  cached_ = true;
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
    if (kRegisterIds[i] == UC_X86_REG_EFLAGS) value |= eflags_high_;  // as Load found them
    uc_reg_write(uc_, kRegisterIds[i], &value);
  }
  cache_ = r;
  cache_.flags = want[9];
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

bool UnicornCpu::Interruptible() const {
  std::uint64_t values[3] = {};
  int ids[3] = {UC_X86_REG_EFLAGS, UC_X86_REG_CS, UC_X86_REG_IP};
  void* pointers[3] = {&values[0], &values[1], &values[2]};
  uc_reg_read_batch(uc_, ids, pointers, 3);
  if (!(values[0] & Registers::kInterrupt)) return false;
  // Not straight after STI, POP SS or MOV SS, reg (which end their block).
  const auto cs = static_cast<std::uint16_t>(values[1]), ip = static_cast<std::uint16_t>(values[2]);
  const std::uint8_t one = Byte(cs, static_cast<std::uint16_t>(ip - 1));
  const std::uint8_t two = Byte(cs, static_cast<std::uint16_t>(ip - 2));
  return one != 0xFB && one != 0x17 && !(two == 0x8E && (one & 0xF8) == 0xD0);
}

// At the start of each block, where IP is right and a stop resumes at the block: the stops
// asked for meanwhile, the interrupt request, the end of the run's time and the ROM's bytes.
void UnicornCpu::OnBlock(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
  auto& self = *static_cast<UnicornCpu*>(user);
  ++self.blocks_run_;
  bool stop = self.stop_wanted_;
  if (self.interrupt_request_ && !stop && self.Interruptible()) {
    self.interrupt_stop_ = true;
    stop = true;
  }
  if (self.timed_ && ++self.blocks_ >= kBlocksPerClock) {
    self.blocks_ = 0;
    if (std::chrono::steady_clock::now() >= self.deadline_) stop = true;
  }
  if (address >= self.rom_start_ && address < kMemorySize && !self.rom_bytes_.empty()) {
    self.restart_ = true;
    stop = true;
  }
  if (stop) {
    self.stop_wanted_ = false;
    self.stop_made_ = true;
    uc_emu_stop(self.uc_);
  }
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
    // No code runs from the video memory, nor from the lowest page while it is I/O memory (the
    // tick count the timer's interrupt writes, the BIOS's data each call changes).
    const bool codeless =
        (begin >= kVideoStart && end <= kVideoEnd) || (low_paced_ && end <= kLowPageSize);
    if (!codeless) {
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
  bool ran = false;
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
    if (interrupt_request_ && Interruptible()) return StopReason::kInterrupt;
    std::uint64_t timeout_us = 0;
    if (time_us != 0) {
      const auto used_us = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
      // Each run goes on for a while at least, so that a short slice makes progress too.
      if (used_us >= time_us && ran) return StopReason::kLimit;
      timeout_us = used_us >= time_us ? 1 : time_us - used_us;
    }
    Mend();
    if (fault_served_) ForgetFault();
    const Registers r = Load();
    if (!low_paced_ && ((r.cs * 16u + r.ip) & (kMemorySize - 1)) >= kLowPageSize &&
        Clock::now() - unpaced_at_ >= kUnpacedAtLeast)
      PaceLowPage();
    running_ = true;
    restart_ = false;
    stop_wanted_ = false;
    stop_made_ = false;
    interrupt_stop_ = false;
    timed_ = timeout_us != 0;
    blocks_ = 0;
    if (timed_) deadline_ = Clock::now() + std::chrono::microseconds(timeout_us);
    t_in_run = true;
    const Clock::time_point run_start = Clock::now();
    const uc_err error = uc_emu_start(uc_, r.cs * 16u + r.ip, kNoEnd, 0, 0);
    ran = true;
    t_in_run = false;
    cached_ = false;
    instructions_ +=
        1 + static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - run_start)
                    .count()) *
                kCountedPerUs;
    running_ = false;
    Mend();
    switch (error) {
      case UC_ERR_OK:
        break;
      case UC_ERR_INSN_INVALID:
        Fault(0x06);
        break;
      case UC_ERR_FETCH_PROT: {  // CS:IP is the code's, and nothing of it has run
        const Registers at = Load();
        if (low_paced_ && ((at.cs * 16u + at.ip) & (kMemorySize - 1)) < kLowPageSize) {
          UnpaceLowPage();
          continue;
        }
        Fault(0x0D);
        break;
      }
      default:  // past the memory (a 32-bit offset): what a 386 calls a protection fault
        Fault(0x0D);
        break;
    }
    if (stopped_) return StopReason::kStopped;
    if (error != UC_ERR_OK) continue;
    if (!raised_.empty() || restart_ || fault_served_ || interrupt_stop_) continue;
    // Stopped for its time, or ended by a HLT (IP is behind it), also one at the end of its
    // time: the next run must not go on past it.
    const Registers after = Load();
    if (!stop_made_ && Byte(after.cs, static_cast<std::uint16_t>(after.ip - 1)) == 0xF4)
      return StopReason::kHalted;
    return StopReason::kLimit;
  }
}

}  // namespace

std::unique_ptr<Cpu> MakeUnicornCpu(std::uint8_t* memory, std::uint32_t rom_start,
                                    CpuHooks& hooks) {
  return std::make_unique<UnicornCpu>(memory, rom_start, hooks);
}

}  // namespace corvane::dos
