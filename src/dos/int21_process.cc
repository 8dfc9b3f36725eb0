// INT 21h program functions: EXEC (a child runs in this machine while its parent waits in the
// call), the ends of a program, its return code and the PSP.
#include "dos/services.h"

namespace corvane::dos {

namespace {

void Terminate(Pc& pc, Registers& r) { pc.EndProgram(r, 0, EndKind::kNormal); }  // 00h

void Exit(Pc& pc, Registers& r) { pc.EndProgram(r, r.al(), EndKind::kNormal); }  // 4Ch

void KeepResident(Pc& pc, Registers& r) { pc.EndResident(r, r.al(), r.dx); }  // 31h

void ReturnCode(Pc& pc, Registers& r) {  // 4Dh
  r.ax = pc.child_result;
  pc.child_result = 0;
  r.Succeed();
}

void Exec(Pc& pc, Registers& r) {  // 4Bh
  if (r.al() > 0x03 || r.al() == 0x02) {
    pc.unserved = true;
    return pc.Fail(r, dos::kInvalidFunction);
  }
  const auto mode = r.al() == 0x00   ? Pc::ExecMode::kRun
                    : r.al() == 0x01 ? Pc::ExecMode::kLoad
                                     : Pc::ExecMode::kOverlay;
  const std::string path = pc.memory.String(GuestMemory::Linear(r.ds, r.dx), 128);
  if (std::uint16_t error = pc.Execute(r, path, r.bx, mode)) return pc.Fail(r, error);
  if (mode == Pc::ExecMode::kLoad) return r.Succeed();
  if (mode == Pc::ExecMode::kOverlay) {
    r.ax = 0;  // as DOS leaves it after loading an overlay
    r.Succeed();
  }
}

void SetPsp(Pc& pc, Registers& r) { pc.psp = r.bx; }  // 50h

void GetPsp(Pc& pc, Registers& r) { r.bx = pc.psp; }  // 51h, 62h

constexpr ServiceEntry kFunctions[] = {
    {0x00, &Terminate},  {0x31, &KeepResident}, {0x4B, &Exec},   {0x4C, &Exit},
    {0x4D, &ReturnCode}, {0x50, &SetPsp},       {0x51, &GetPsp}, {0x62, &GetPsp},
};

}  // namespace

std::span<const ServiceEntry> ProcessFunctions() { return kFunctions; }

}  // namespace corvane::dos
