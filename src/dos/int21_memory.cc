// INT 21h memory functions over the chain of memory control blocks.
#include "dos/psp.h"
#include "dos/services.h"

namespace corvane::dos {

namespace {

void Allocate(Pc& pc, Registers& r) {  // 48h
  std::uint16_t segment = 0, largest = 0;
  if (std::uint16_t error = pc.arena.Allocate(r.bx, pc.psp, segment, largest)) {
    pc.Fail(r, error);
    r.bx = largest;
    return;
  }
  r.ax = segment;
  r.Succeed();
}

void Free(Pc& pc, Registers& r) {  // 49h
  if (std::uint16_t error = pc.arena.Free(r.es)) return pc.Fail(r, error);
  r.Succeed();
}

void Resize(Pc& pc, Registers& r) {  // 4Ah
  std::uint16_t largest = 0;
  if (std::uint16_t error = pc.arena.Resize(r.es, r.bx, largest)) {
    pc.Fail(r, error);
    r.bx = largest;
    return;
  }
  // A program's own block sets the top of memory in its PSP.
  if (r.es == pc.psp)
    pc.memory.SetWord(pc.psp, psp::kMemoryTop, static_cast<std::uint16_t>(r.es + r.bx));
  r.Succeed();
}

void Strategy(Pc& pc, Registers& r) {  // 58h
  switch (r.al()) {
    case 0x00:
      r.ax = pc.arena.strategy;
      return r.Succeed();
    case 0x01:
      if ((r.bx & 0xFF) > 2) return pc.Fail(r, dos::kInvalidFunction);
      pc.arena.strategy = static_cast<std::uint16_t>(r.bx & 0xFF);
      return r.Succeed();
    case 0x02:
      r.set_al(0);
      return r.Succeed();  // no upper memory
    case 0x03:
      return r.Succeed();
    default:
      return pc.Fail(r, dos::kInvalidFunction);
  }
}

constexpr ServiceEntry kFunctions[] = {
    {0x48, &Allocate},
    {0x49, &Free},
    {0x4A, &Resize},
    {0x58, &Strategy},
};

}  // namespace

std::span<const ServiceEntry> MemoryFunctions() { return kFunctions; }

}  // namespace corvane::dos
