// The CPU cores on their own, through the interface the machine uses: slices stopped at any
// point resume where they stopped, and the interrupt request is taken between instructions.
#include "dos/cpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace corvane::dos {
namespace {

constexpr std::uint32_t kRomStart = 0xF0000;
constexpr std::uint16_t kSegment = 0x1003;  // not 0, so that linear addresses and IP differ

class NoHooks final : public CpuHooks {
 public:
  bool OnInterrupt(std::uint8_t number, InterruptKind) override {
    interrupts.push_back(number);
    return true;  // served: nothing pushed
  }
  std::uint32_t PortIn(std::uint16_t, int) override { return 0xFF; }
  void PortOut(std::uint16_t port, std::uint32_t value, int) override {
    if (port == 0x80) outs.push_back(value);
    if (stop_on_out && outs.size() % 3 == 0) stop_on_out->Stop();
  }
  bool VideoRead(std::uint32_t, std::uint8_t&) override { return false; }
  bool VideoWrite(std::uint32_t, std::uint8_t) override { return false; }
  Cpu* stop_on_out = nullptr;
  std::vector<std::uint8_t> interrupts;
  std::vector<std::uint32_t> outs;
};

struct Core {
  explicit Core(CpuKind kind, const std::vector<std::uint8_t>& code) : memory(Cpu::kMemorySize) {
    std::memcpy(&memory[kSegment * 16u + 0x100], code.data(), code.size());
    cpu = Cpu::Make(kind, memory.data(), kRomStart, hooks);
    Registers r;
    r.cs = r.ds = r.es = r.ss = kSegment;
    r.ip = 0x100;
    r.sp = 0xFFFE;
    r.flags = 0x0002;  // interrupts off
    cpu->Store(r);
  }
  std::uint16_t Word(std::uint16_t offset) const {
    const std::uint32_t at = kSegment * 16u + offset;
    return static_cast<std::uint16_t>(memory[at] | memory[at + 1] << 8);
  }
  std::vector<std::uint8_t> memory;
  NoHooks hooks;
  std::unique_ptr<Cpu> cpu;
};

class CpuTest : public ::testing::TestWithParam<CpuKind> {};

TEST_P(CpuTest, SlicesStoppedAnywhereResumeWhereTheyStopped) {
  // Rounds of a counter in memory, a register sum and a port write, each round once, stopped
  // by time and by the port's hook: a slice that resumed at instructions it had run already
  // would count some twice.
  //   mov cx, 3000; l: inc word [0x200]; add bx, 3; mov ax, cx; out 80h, ax; loop l; hlt
  const std::vector<std::uint8_t> code = {0xB9, 0xB8, 0x0B, 0xFF, 0x06, 0x00, 0x02, 0x83, 0xC3,
                                          0x03, 0x89, 0xC8, 0xE7, 0x80, 0xE2, 0xF3, 0xF4};
  Core core(GetParam(), code);
  core.hooks.stop_on_out = core.cpu.get();
  int slices = 0;
  for (; slices < 1'000'000; ++slices)
    if (core.cpu->Run(GetParam() == CpuKind::kUnicorn ? 0 : 7, 1) == Cpu::StopReason::kHalted)
      break;
  EXPECT_GT(slices, 1);
  EXPECT_EQ(core.Word(0x200), 3000);
  EXPECT_EQ(core.cpu->Load().bx, 9000);
  ASSERT_EQ(core.hooks.outs.size(), 3000u);
  for (std::size_t i = 0; i < core.hooks.outs.size(); ++i)
    EXPECT_EQ(core.hooks.outs[i], 3000 - i) << i;
}

TEST_P(CpuTest, TheInterruptRequestIsTakenOnceIfIsSet) {
  // l: inc word [0x200]; cmp word [0x200], 1000; jne l; sti; l2: inc word [0x202]; jmp l2
  const std::vector<std::uint8_t> code = {0xFF, 0x06, 0x00, 0x02, 0x81, 0x3E, 0x00,
                                          0x02, 0xE8, 0x03, 0x75, 0xF4, 0xFB, 0xFF,
                                          0x06, 0x02, 0x02, 0xEB, 0xFA};
  Core core(GetParam(), code);
  core.cpu->SetInterruptRequest(true);
  Cpu::StopReason reason = Cpu::StopReason::kLimit;
  for (int i = 0; i < 100'000 && reason != Cpu::StopReason::kInterrupt; ++i)
    reason = core.cpu->Run(0, 100);
  ASSERT_EQ(reason, Cpu::StopReason::kInterrupt);
  // Not before STI, and not straight after it: the instruction after STI has run.
  EXPECT_EQ(core.Word(0x200), 1000);
  EXPECT_TRUE(core.cpu->Load().flag(Registers::kInterrupt));
  EXPECT_GE(core.Word(0x202), 1);
}

INSTANTIATE_TEST_SUITE_P(BothCores, CpuTest, ::testing::Values(CpuKind::kX86emu, CpuKind::kUnicorn),
                         [](const ::testing::TestParamInfo<CpuKind>& info) {
                           return std::string(CpuKindName(info.param));
                         });

}  // namespace
}  // namespace corvane::dos
