#include "dos/core_comparison.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/pc.h"
#include "platform/dos_files.h"
#include "platform/frontend.h"
#include "platform/machine.h"
#include "support/scripted_frontend.h"

namespace corvane::testing {

namespace {

// Time runs on with each poll; a program waiting for a key gets the next of a fixed list
// (a line of text, then Ctrl-C for good).
class SameKeysFrontend final : public Frontend {
 public:
  explicit SameKeysFrontend(FakeClock& clock) : clock_(clock) {}
  void Pump(Screen&, Keyboard& keyboard, int wait_ms) override {
    clock_.Advance(wait_ms < 0 ? 50 : static_cast<std::uint64_t>(wait_ms) + 1);
    if (wait_ms >= 0) return;
    static constexpr std::uint16_t kKeys[] = {0x1E61, 0x3062, 0x1C0D, 0x1579, 0x1C0D};
    keyboard.Push(next_ < std::size(kKeys) ? kKeys[next_++] : 0x2E03);
  }
  void Poll(Screen&, Keyboard&) override { clock_.Advance(5); }

 private:
  FakeClock& clock_;
  std::size_t next_ = 0;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> FilesIn(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadAll(entry.path());
  return files;
}

std::string Hex(std::uint32_t value) {
  std::ostringstream text;
  text << std::hex << std::uppercase << value;
  return text.str();
}

}  // namespace

CoreOutcome RunOnCore(dos::CpuKind kind, const std::string& dir, const std::string& program,
                      std::uint64_t instruction_limit, std::uint16_t data_offset,
                      std::size_t data_size) {
  const std::map<std::string, std::string> before = FilesIn(dir);
  FakeClock clock;
  SameKeysFrontend frontend(clock);
  DosFiles files(dir, dir);
  Machine machine(frontend, clock, files);
  CoreOutcome outcome;
  {
    dos::Pc pc(machine, kind);
    pc.instruction_limit = instruction_limit;
    const dos::RunOutcome run = pc.Run("C:\\" + program, " alpha beta");
    outcome.dos_error = run.dos_error;
    outcome.return_code = run.return_code;
    outcome.stopped = run.faulted;
    outcome.ended_by_break = run.end == dos::EndKind::kBreak;
    outcome.registers = run.registers;
    if (run.dos_error == 0) {
      const std::uint32_t base = run.psp * 16u;
      const auto found = before.find(program);
      const std::size_t length = 0x100 + (found == before.end() ? 0 : found->second.size());
      for (std::size_t i = 0; i < length && base + i < dos::Cpu::kMemorySize; ++i)
        outcome.image.push_back(static_cast<char>(pc.memory.data()[base + i]));
      for (std::size_t i = 0; i < data_size; ++i)
        outcome.data.push_back(static_cast<char>(
            pc.memory.data()[(base + data_offset + i) & (dos::Cpu::kMemorySize - 1)]));
    }
  }
  for (int row = 0; row < machine.screen.rows(); ++row) {
    for (int column = 0; column < machine.screen.columns(); ++column) {
      const Cell cell = machine.screen.cell(row, column);
      outcome.screen.push_back(static_cast<char>(cell.ch));
      outcome.screen.push_back(static_cast<char>(cell.attr));
    }
  }
  std::string text;
  for (std::size_t i = 0; i < outcome.screen.size(); i += 2) text.push_back(outcome.screen[i]);
  outcome.bounded = outcome.stopped && text.find("instruction limit reached") != std::string::npos;
  for (const auto& [name, bytes] : FilesIn(dir)) {
    const auto was = before.find(name);
    if (was == before.end() || was->second != bytes) outcome.files[name] = bytes;
  }
  for (const auto& [name, bytes] : before)
    if (!std::filesystem::exists(std::filesystem::path(dir) / name)) outcome.files[name] = "(gone)";
  return outcome;
}

std::string CoreDifference(const CoreOutcome& a, const CoreOutcome& b, std::uint16_t flags_mask) {
  if (a.dos_error != b.dos_error)
    return "DOS error " + std::to_string(a.dos_error) + " / " + std::to_string(b.dos_error);
  if (a.return_code != b.return_code)
    return "return code " + std::to_string(a.return_code) + " / " + std::to_string(b.return_code);
  if (a.stopped != b.stopped || a.ended_by_break != b.ended_by_break) return "how it ended";
  // A stopped program's IP is where the core was when it stopped it; the screen names the
  // instruction that faulted.
  const bool ip_compared = !a.stopped;
  // Where it stopped is not where the flags left undefined were known: only the control
  // flags are compared then.
  if (a.stopped) flags_mask &= 0x0700;
  const dos::Registers& x = a.registers;
  const dos::Registers& y = b.registers;
  const std::pair<const char*, std::pair<std::uint16_t, std::uint16_t>> registers[] = {
      {"AX", {x.ax, y.ax}},
      {"BX", {x.bx, y.bx}},
      {"CX", {x.cx, y.cx}},
      {"DX", {x.dx, y.dx}},
      {"SI", {x.si, y.si}},
      {"DI", {x.di, y.di}},
      {"BP", {x.bp, y.bp}},
      {"SP", {x.sp, y.sp}},
      {"IP", {x.ip, y.ip}},
      {"CS", {x.cs, y.cs}},
      {"DS", {x.ds, y.ds}},
      {"ES", {x.es, y.es}},
      {"SS", {x.ss, y.ss}},
      {"FLAGS",
       {static_cast<std::uint16_t>(x.flags & flags_mask),
        static_cast<std::uint16_t>(y.flags & flags_mask)}},
  };
  for (const auto& [name, values] : registers)
    if (values.first != values.second && (ip_compared || std::string(name) != "IP"))
      return std::string(name) + " " + Hex(values.first) + " / " + Hex(values.second);
  for (std::size_t i = 0; i < std::max(a.image.size(), b.image.size()); ++i)
    if (i >= a.image.size() || i >= b.image.size() || a.image[i] != b.image[i])
      return "the program's memory at offset " + Hex(static_cast<std::uint32_t>(i));
  if (a.data != b.data) return "the data";
  if (a.screen != b.screen) return "the screen";
  if (a.files != b.files) return "the files";
  return {};
}

namespace {

constexpr std::uint16_t kCF = 0x0001, kPF = 0x0004, kAF = 0x0010, kZF = 0x0040, kSF = 0x0080,
                        kOF = 0x0800;
constexpr std::uint16_t kArithmetic = kCF | kPF | kAF | kZF | kSF | kOF;
constexpr std::size_t kMaxInstructions = 96;
enum Reg16 { kAX, kCX, kDX, kBX, kSP, kBP, kSI, kDI };

// Reads the input a byte at a time, zeros after its end.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

class Generator {
 public:
  explicit Generator(Input& input) : in_(input) {}

  std::vector<std::uint8_t> Program(std::uint16_t& undefined_flags) {
    // DS = ES = SS = CS in a .COM program; the registers start from the input.
    for (int reg : {kAX, kBX, kCX, kDX, kSI, kDI, kBP}) MovImmediate(code_, reg, in_.Word());
    for (std::size_t n = 0; n < kMaxInstructions && !in_.done(); ++n) {
      std::vector<std::uint8_t> one;
      Instruction(one);
      code_.insert(code_.end(), one.begin(), one.end());
    }
    Emit(code_, {0xB4, 0x4C, 0xCD, 0x21});  // mov ah, 4Ch; int 21h
    undefined_flags = undefined_;
    return code_;
  }

 private:
  static void Emit(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    out.insert(out.end(), bytes);
  }
  static void MovImmediate(std::vector<std::uint8_t>& out, int reg, std::uint16_t value) {
    Emit(out, {static_cast<std::uint8_t>(0xB8 + reg), static_cast<std::uint8_t>(value),
               static_cast<std::uint8_t>(value >> 8)});
  }
  // A destination register: any but SP.
  int Destination() {
    const int reg = in_.Byte() % 7;
    return reg >= kSP ? reg + 1 : reg;
  }
  std::uint16_t DataAddress() {
    return static_cast<std::uint16_t>(kDefinedDataOffset + (in_.Byte() % (kDefinedDataSize - 2)));
  }
  // The flags of mask are used next: where one is undefined, a compare defines them all first.
  void Needs(std::vector<std::uint8_t>& out, std::uint16_t mask) {
    if (!(undefined_ & mask)) return;
    Emit(out, {0x39, static_cast<std::uint8_t>(0xC0 | (in_.Byte() & 0x3F))});  // cmp r16, r16
    undefined_ = 0;
  }
  // Flags an instruction defines (written), leaves undefined, or leaves as they were.
  void Sets(std::uint16_t defined, std::uint16_t undefined) {
    undefined_ = static_cast<std::uint16_t>((undefined_ & ~defined & ~undefined) | undefined);
  }

  void Instruction(std::vector<std::uint8_t>& out) {
    const std::uint8_t kind = in_.Byte();
    const std::uint8_t operation = in_.Byte();
    switch (kind % 24) {
      case 0:
      case 1: {  // ALU r16, r16 or r8, r8: add or adc sbb and sub xor cmp
        const int op = operation & 7;
        const bool wide = kind % 24 == 0;
        if (op == 2 || op == 3) Needs(out, kCF);
        const int dst = wide ? Destination() : in_.Byte() & 7;
        const int src = in_.Byte() & 7;
        Emit(out, {static_cast<std::uint8_t>(op * 8 + (wide ? 1 : 0)),
                   static_cast<std::uint8_t>(0xC0 | src << 3 | dst)});
        Sets(kArithmetic, op == 1 || op == 4 || op == 6 ? kAF : 0);
        break;
      }
      case 2: {  // ALU r16, imm16 / imm8
        const int op = operation & 7;
        if (op == 2 || op == 3) Needs(out, kCF);
        const int dst = Destination();
        const std::uint16_t value = in_.Word();
        if (operation & 8)
          Emit(out, {0x83, static_cast<std::uint8_t>(0xC0 | op << 3 | dst),
                     static_cast<std::uint8_t>(value)});
        else
          Emit(out, {0x81, static_cast<std::uint8_t>(0xC0 | op << 3 | dst),
                     static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
        Sets(kArithmetic, op == 1 || op == 4 || op == 6 ? kAF : 0);
        break;
      }
      case 3:
        MovImmediate(out, Destination(), in_.Word());
        break;
      case 4: {  // ALU between a register and memory, both ways
        const int op = operation & 7;
        if (op == 2 || op == 3) Needs(out, kCF);
        const int reg = (operation & 8) ? Destination() : in_.Byte() & 7;
        const std::uint16_t address = DataAddress();
        Emit(out, {static_cast<std::uint8_t>(op * 8 + ((operation & 8) ? 3 : 1)),
                   static_cast<std::uint8_t>(reg << 3 | 6), static_cast<std::uint8_t>(address),
                   static_cast<std::uint8_t>(address >> 8)});
        Sets(kArithmetic, op == 1 || op == 4 || op == 6 ? kAF : 0);
        break;
      }
      case 5: {  // mov between a register and memory, word or byte
        const bool load = operation & 1, wide = operation & 2;
        const int reg = load && wide ? Destination() : in_.Byte() & 7;
        const std::uint16_t address = DataAddress();
        Emit(out, {static_cast<std::uint8_t>(0x88 + (load ? 2 : 0) + (wide ? 1 : 0)),
                   static_cast<std::uint8_t>(reg << 3 | 6), static_cast<std::uint8_t>(address),
                   static_cast<std::uint8_t>(address >> 8)});
        break;
      }
      case 6:  // inc or dec r16: CF stays
        Emit(out, {static_cast<std::uint8_t>((operation & 1 ? 0x48 : 0x40) + Destination())});
        Sets(kArithmetic & ~kCF, 0);
        break;
      case 7: {  // neg or not r16, or of a word in memory
        const bool neg = operation & 1;
        if (operation & 2) {
          const std::uint16_t address = DataAddress();
          Emit(out, {0xF7, static_cast<std::uint8_t>((neg ? 3 : 2) << 3 | 6),
                     static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)});
        } else {
          Emit(out, {0xF7, static_cast<std::uint8_t>(0xC0 | (neg ? 3 : 2) << 3 | Destination())});
        }
        if (neg) Sets(kArithmetic, 0);
        break;
      }
      case 8:
      case 9: {  // shifts and rotates of r16 by 1, by CL or by an immediate count
        int op = operation & 7;
        if (op == 6) op = 4;  // the undocumented alias of SHL
        if (op == 2 || op == 3) Needs(out, kCF);
        const int dst = Destination();
        const int how = (operation >> 3) % 3;
        unsigned count = 1;
        if (how == 0) {
          Emit(out, {0xD1, static_cast<std::uint8_t>(0xC0 | op << 3 | dst)});
        } else {
          // Below the width: from it on, the interpreter neither masks the count to 5 bits as
          // a 386 does nor gives a 386's results (measured: SAR by 16 and by 27, RCL by 34).
          // By 0, it clears OF where a 386 changes no flag: left out too.
          count = 1 + in_.Byte() % 15;
          if (how == 1) {
            if (dst == kCX) break;                                // CL is the count
            Emit(out, {0xB1, static_cast<std::uint8_t>(count)});  // mov cl, count
            Emit(out, {0xD3, static_cast<std::uint8_t>(0xC0 | op << 3 | dst)});
          } else {
            Emit(out, {0xC1, static_cast<std::uint8_t>(0xC0 | op << 3 | dst),
                       static_cast<std::uint8_t>(count)});
          }
        }
        const std::uint16_t overflow = count == 1 ? 0 : kOF;
        if (op <= 1)  // ROL, ROR
          Sets(kCF | kOF, overflow);
        else if (op <= 3)  // RCL, RCR
          Sets(kCF | kOF, overflow);
        else  // SHL, SHR, SAR (by 1, the interpreter's SAR leaves OF as it was, not 0)
          Sets(kArithmetic, static_cast<std::uint16_t>(kAF | (op == 7 ? kOF : overflow)));
        break;
      }
      case 10: {  // mul, imul r16 (one operand) or imul r16, r16, imm8
        if (operation & 1) {
          Emit(out, {0xF7, static_cast<std::uint8_t>(0xC0 | (operation & 2 ? 5 : 4) << 3 |
                                                     (in_.Byte() & 7))});
        } else {
          const int dst = Destination();
          Emit(out,
               {0x6B, static_cast<std::uint8_t>(0xC0 | dst << 3 | (in_.Byte() & 7)), in_.Byte()});
        }
        Sets(kCF | kOF, kPF | kAF | kZF | kSF);
        break;
      }
      case 11: {  // div, idiv r16 by a register that is not AX or DX (a divide error may end it)
        const int by = (in_.Byte() % 5) + 3;  // BX, SP, BP, SI, DI
        Emit(out, {0xF7, static_cast<std::uint8_t>(0xC0 | (operation & 1 ? 7 : 6) << 3 | by)});
        Sets(0, kArithmetic);
        break;
      }
      case 12: {                                                                // flag instructions
        static constexpr std::uint8_t kOps[] = {0xF8, 0xF9, 0xF5, 0xFC, 0xFD};  // clc stc cmc
        const std::uint8_t op = kOps[operation % 5];                            // cld std
        if (op == 0xF5) Needs(out, kCF);
        Emit(out, {op});
        if (op <= 0xF9 || op == 0xF5) Sets(kCF, 0);
        break;
      }
      case 13: {  // jcc over the next instruction
        Needs(out, kArithmetic);
        std::vector<std::uint8_t> next;
        const std::uint16_t undefined_before = undefined_;
        Instruction(next);
        if (next.size() <= 127) {
          Emit(out, {static_cast<std::uint8_t>(0x70 + (operation & 15)),
                     static_cast<std::uint8_t>(next.size())});
          // A flag undefined on one of the two ways is undefined after them.
          undefined_ = static_cast<std::uint16_t>(undefined_ | undefined_before);
        }
        out.insert(out.end(), next.begin(), next.end());
        break;
      }
      case 14:  // lahf, sahf
        if (operation & 1) {
          Needs(out, kArithmetic & ~kOF);
          Emit(out, {0x9F});
        } else {
          // The interpreter keeps the reserved bits 3 and 5 that SAHF loads (a 386 keeps them
          // 0), and LAHF and PUSHF would show them: they are cleared in AH first.
          Emit(out, {0x80, 0xE4, 0xD7, 0x9E});  // and ah, 0D7h; sahf
          Sets(kArithmetic, 0);
        }
        break;
      case 15: {  // push and pop of registers, pushf
        const int what = operation % 3;
        if (what == 0) {
          Emit(out, {static_cast<std::uint8_t>(0x50 + (in_.Byte() & 7))});
        } else if (what == 1) {
          Emit(out, {static_cast<std::uint8_t>(0x58 + Destination())});
        } else {
          Needs(out, kArithmetic);
          Emit(out, {0x9C, static_cast<std::uint8_t>(0x58 + Destination())});  // pushf; pop
        }
        break;
      }
      case 16: {  // cbw, cwd, xchg, lea
        const int what = operation & 3;
        if (what == 0) Emit(out, {0x98});
        if (what == 1) Emit(out, {0x99});
        if (what == 2)
          Emit(out, {0x87, static_cast<std::uint8_t>(0xC0 | Destination() << 3 | Destination())});
        if (what == 3)
          Emit(out, {0x8D, static_cast<std::uint8_t>(0x40 | Destination() << 3 | (in_.Byte() & 7)),
                     in_.Byte()});
        break;
      }
      case 17: {  // string instructions over the data, repeated or not
        static constexpr std::uint8_t kOps[] = {0xA4, 0xA5, 0xAA, 0xAB, 0xAC, 0xAD, 0xA6, 0xAE};
        const std::uint8_t op = kOps[operation & 7];
        const bool compares = op == 0xA6 || op == 0xAE;
        // Within the data whichever the direction, and a few elements only.
        MovImmediate(out, kSI,
                     static_cast<std::uint16_t>(kDefinedDataOffset + 0x40 + in_.Byte() % 0x80));
        MovImmediate(out, kDI,
                     static_cast<std::uint16_t>(kDefinedDataOffset + 0x40 + in_.Byte() % 0x80));
        const std::uint8_t count = in_.Byte() % 12;
        MovImmediate(out, kCX, count);
        const int repeat = (operation >> 3) % 3;  // none, rep(e), repne
        if (repeat == 1) Emit(out, {0xF3});
        if (repeat == 2) Emit(out, {0xF2});
        Emit(out, {op});
        if (compares && (repeat == 0 || count > 0)) Sets(kArithmetic, 0);
        break;
      }
      case 18: {  // decimal adjustments (not DAS: the interpreter's differs from a 386's,
                  // measured: AL 9Ah with AF and CF clear gives 94h, not 34h)
        const int what = operation % 5;
        if (what < 3) {
          Needs(out, kAF | kCF);
          static constexpr std::uint8_t kOps[] = {0x27, 0x37, 0x3F};  // daa aaa aas
          Emit(out, {kOps[what]});
          if (what < 1)
            Sets(kArithmetic, kOF);
          else
            Sets(kAF | kCF, kOF | kSF | kZF | kPF);
        } else {
          const std::uint8_t base = static_cast<std::uint8_t>(in_.Byte() | 1);    // never 0
          Emit(out, {static_cast<std::uint8_t>(what == 3 ? 0xD4 : 0xD5), base});  // aam, aad
          // The interpreter's AAM sets ZF, SF and PF otherwise than from AL (measured: AAM 1
          // leaves ZF clear): compared for AAD only.
          Sets(kSF | kZF | kPF, what == 3 ? kArithmetic : kOF | kAF | kCF);
        }
        break;
      }
      case 19: {  // movzx, movsx r16, r8
        const int dst = Destination();
        Emit(out, {0x0F, static_cast<std::uint8_t>(operation & 1 ? 0xBE : 0xB6),
                   static_cast<std::uint8_t>(0xC0 | dst << 3 | (in_.Byte() & 7))});
        break;
      }
      case 20: {  // bt r16, r16 and setcc r8
        if (operation & 1) {
          Emit(out, {0x0F, 0xA3, static_cast<std::uint8_t>(0xC0 | (in_.Byte() & 0x3F))});
          Sets(kCF, kOF | kSF | kAF | kPF);
        } else {
          Needs(out, kArithmetic);
          Emit(out, {0x0F, static_cast<std::uint8_t>(0x90 + (operation >> 4)),
                     static_cast<std::uint8_t>(0xC0 | (in_.Byte() & 7))});
        }
        break;
      }
      case 21: {  // 32-bit ALU and shifts: the high halves show in the low ones by shr
        const int op = operation & 7;
        if (op == 2 || op == 3) Needs(out, kCF);
        const int dst = Destination();
        const int src = in_.Byte() & 7;
        if (operation & 8) {
          Emit(out, {0x66, static_cast<std::uint8_t>(op * 8 + 1),
                     static_cast<std::uint8_t>(0xC0 | src << 3 | dst)});
          Sets(kArithmetic, op == 1 || op == 4 || op == 6 ? kAF : 0);
        } else {
          const std::uint8_t count = static_cast<std::uint8_t>(1 + in_.Byte() % 31);
          Emit(out, {0x66, 0xC1,
                     static_cast<std::uint8_t>(0xC0 | ((operation >> 4) & 1 ? 5 : 4) << 3 | dst),
                     count});
          Sets(kArithmetic, static_cast<std::uint16_t>(kAF | (count == 1 ? 0 : kOF)));
        }
        break;
      }
      case 22: {  // a loop of a few rounds around an instruction
        std::vector<std::uint8_t> body;
        const std::uint16_t undefined_before = undefined_;
        Instruction(body);
        // Once only when it sets CX itself, or when a second round could use a flag the first
        // left undefined.
        if (body.size() > 100 || std::find(body.begin(), body.end(), 0xB9) != body.end() ||
            (undefined_ & ~undefined_before) != 0) {
          out.insert(out.end(), body.begin(), body.end());
          break;
        }
        MovImmediate(out, kCX, static_cast<std::uint16_t>(1 + operation % 5));
        out.insert(out.end(), body.begin(), body.end());
        Emit(out, {0xE2, static_cast<std::uint8_t>(-static_cast<int>(body.size()) - 2)});  // loop
        undefined_ = static_cast<std::uint16_t>(undefined_ | undefined_before);
        break;
      }
      default: {  // xchg, test, mov of 8-bit registers
        const int what = operation % 3;
        const std::uint8_t modrm = static_cast<std::uint8_t>(0xC0 | (in_.Byte() & 0x3F));
        if (what == 0) Emit(out, {0x86, modrm});
        if (what == 1) {
          Emit(out, {0x85, static_cast<std::uint8_t>(modrm)});  // test r16, r16
          Sets(kArithmetic, kAF);
        }
        if (what == 2) Emit(out, {0x8A, modrm});
        break;
      }
    }
  }

  Input& in_;
  std::vector<std::uint8_t> code_;
  std::uint16_t undefined_ = 0;
};

}  // namespace

std::vector<std::uint8_t> DefinedCode(const std::uint8_t* input, std::size_t size,
                                      std::uint16_t& undefined_flags) {
  Input in(input, size);
  return Generator(in).Program(undefined_flags);
}

}  // namespace corvane::testing
