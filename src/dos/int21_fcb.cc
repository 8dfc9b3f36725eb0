// INT 21h file name parsing into an FCB (29h).
#include <algorithm>

#include "dos/loader.h"
#include "dos/services.h"

namespace corvane::dos {

namespace {

void ParseName(Pc& pc, Registers& r) {  // 29h
  std::uint8_t text[128];
  const std::uint32_t at = GuestMemory::Linear(r.ds, r.si);
  pc.memory.ReadBlock(at, text, sizeof text);
  std::uint8_t fcb[12];
  const std::uint32_t target = GuestMemory::Linear(r.es, r.di);
  pc.memory.ReadBlock(target, fcb, sizeof fcb);
  std::size_t used = 0;
  const std::uint8_t result = ParseFileName(text, sizeof text, r.al(), fcb, pc.machine.files, used);
  pc.memory.WriteBlock(target, fcb, sizeof fcb);
  r.si = static_cast<std::uint16_t>(r.si + used);
  r.set_al(result);
}

constexpr ServiceEntry kFunctions[] = {{0x29, &ParseName}};

}  // namespace

std::span<const ServiceEntry> FcbFunctions() { return kFunctions; }

}  // namespace corvane::dos
