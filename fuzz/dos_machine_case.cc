// Random calls of INT 21h, 10h and 16h with random registers, from a tiny program built from
// the input, run on the DOS machine under an instruction budget. The input is a series of
// records of 13 bytes: a kind byte (the low two bits: INT 21h, 10h, 16h, or loading DS or ES),
// then AX, BX, CX, DX, SI and DI. The program sets the registers, raises the interrupt, and after
// the last record ends with INT 21h 4Ch. Keys are typed whenever it waits for one; once the
// budget of slices or of waits is spent, Ctrl-C is pressed until the machine stops the program
// (a program gone wild may halt with interrupts off, and then only waits are left). The host
// must not crash or touch memory outside the machine (the sanitizers watch), and the run must
// return.
#include <string>
#include <vector>

#include "dos/dos_machine.h"
#include "fuzz/cases.h"
#include "fuzz/sandbox.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"

namespace corvane::fuzz {

namespace {

constexpr std::size_t kRecordBytes = 13;
constexpr std::size_t kMaxRecords = 64;
// Slices of the machine (100,000 instructions each), or waits, before Ctrl-C is pressed.
constexpr int kSliceBudget = 40;
constexpr int kWaitBudget = 400;
// Polls and waits after the budget by which the program must have been stopped.
constexpr int kStopDeadline = 10'000;
constexpr std::uint16_t kCtrlC = 0x2E03, kEnter = 0x1C0D, kLetterA = 0x1E61;

// Types a key at each wait, and Ctrl-C after the budget; the clock moves only here.
class BudgetFrontend final : public Frontend {
 public:
  explicit BudgetFrontend(FakeClock& clock) : clock_(clock) {}
  void Pump(Screen&, Keyboard& keyboard, int wait_ms) override {
    clock_.Advance(wait_ms > 0 ? static_cast<std::uint64_t>(wait_ms) : 1);
    ++waits_;
    Type(keyboard);
  }
  void Poll(Screen&, Keyboard& keyboard) override {
    clock_.Advance(1);
    ++slices_;
    if (spent()) Type(keyboard);
  }
  bool overdue() const {
    return slices_ > kSliceBudget + kStopDeadline || waits_ > kWaitBudget + kStopDeadline;
  }

 private:
  bool spent() const { return slices_ > kSliceBudget || waits_ > kWaitBudget; }
  void Type(Keyboard& keyboard) {
    ++typed_;
    if (spent())
      keyboard.Push(kCtrlC);
    else
      keyboard.Push(typed_ % 4 == 0 ? kEnter : kLetterA);
  }
  FakeClock& clock_;
  int slices_ = 0;
  int waits_ = 0;
  int typed_ = 0;
};

void Emit(std::vector<std::uint8_t>& code, std::initializer_list<std::uint8_t> bytes) {
  code.insert(code.end(), bytes);
}

std::vector<std::uint8_t> Program(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> code;
  static constexpr std::uint8_t kMoves[] = {0xB8, 0xBB, 0xB9, 0xBA, 0xBE, 0xBF};  // mov r16, imm
  for (std::size_t at = 0, n = 0; at + kRecordBytes <= size && n < kMaxRecords;
       at += kRecordBytes, ++n) {
    const std::uint8_t kind = data[at];
    for (int reg = 0; reg < 6; ++reg)
      Emit(code, {kMoves[reg], data[at + 1 + 2 * reg], data[at + 2 + 2 * reg]});
    switch (kind & 3) {
      case 0:
        Emit(code, {0xCD, 0x21});
        break;
      case 1:
        Emit(code, {0xCD, 0x10});
        break;
      case 2:
        Emit(code, {0xCD, 0x16});
        break;
      case 3:
        Emit(code, {0x8E, static_cast<std::uint8_t>(kind & 4 ? 0xC0 : 0xD8)});
        break;  // mov es/ds, ax
    }
  }
  Emit(code, {0xB8, 0x00, 0x4C, 0xCD, 0x21});  // mov ax, 4C00h; int 21h
  return code;
}

}  // namespace

std::string DosMachineCase(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> code = Program(data, size);
  FreshSandbox();
  if (!WriteHostFile(SandboxPath() + "/prog.com", std::string(code.begin(), code.end())))
    return "cannot write the program";
  FakeClock clock;
  BudgetFrontend frontend(clock);
  DosFiles files(SandboxPath(), SandboxPath());
  files.MapDrive('Z', SandboxPath());
  Machine machine(frontend, clock, files);
  const DosRunResult result = RunDosProgram(machine, "C:\\PROG.COM", "");
  if (result.dos_error != 0)
    return "the program did not start: " + std::to_string(result.dos_error);
  if (frontend.overdue()) return "the program ran long after Ctrl-C";
  return {};
}

}  // namespace corvane::fuzz
