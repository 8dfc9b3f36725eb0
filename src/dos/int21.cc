// INT 21h: one table by function number, built from the groups' tables. Unknown functions
// answer "invalid function" and are marked in the trace.
#include <array>

#include "dos/services.h"

namespace corvane::dos {

namespace {

std::array<Service, 256> BuildTable() {
  std::array<Service, 256> table{};
  for (auto group : {ConsoleFunctions(), DiskFunctions(), FileFunctions(), MemoryFunctions(),
                     ProcessFunctions(), FindFunctions(), FcbFunctions(), MiscFunctions()})
    for (const ServiceEntry& entry : group) table[entry.function] = entry.service;
  return table;
}

}  // namespace

void Int21(Pc& pc, Registers& r) {
  static const std::array<Service, 256> table = BuildTable();
  // With BREAK ON every call looks for a Ctrl-C first; the console functions always do.
  if (pc.break_checking && r.ah() > 0x0C && r.ah() != 0x4C && pc.CheckBreak(r)) return;
  if (Service service = table[r.ah()]) {
    service(pc, r);
    return;
  }
  pc.unserved = true;
  pc.Fail(r, dos::kInvalidFunction);
}

}  // namespace corvane::dos
