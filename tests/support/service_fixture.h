// A machine with the services installed on its vectors, caller memory and a recording speaker,
// for the tests of the interrupt services.
#pragma once

#include <memory>
#include <string>

#include "platform/vectors.h"
#include "services/services.h"
#include "support/fake_guest_memory.h"
#include "support/machine_fixture.h"
#include "support/recording_speaker.h"

namespace corvane::testing {

class ServiceTest : public MachineTest {
 protected:
  // The caller's data segment in the tests.
  static constexpr std::uint16_t kDs = 0x1000;

  ServiceTest() {
    auto recorder = std::make_unique<RecordingSpeaker>(clock);
    speaker = recorder.get();
    machine.SetSpeaker(std::move(recorder));
    for (std::uint8_t number : kServiceInterrupts)
      machine.vectors.Set(number, services.Vector(number));
  }

  // Raises the interrupt with the registers and gives the image the caller gets back.
  ServiceRegisters Call(std::uint8_t interrupt, ServiceRegisters registers) {
    machine.vectors.Raise(interrupt, registers, memory);
    return registers;
  }
  static ServiceRegisters Regs(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0,
                               std::uint16_t dx = 0, std::uint16_t si = 0) {
    ServiceRegisters r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.si = si;
    r.di = 0x1234;
    r.ds = kDs;
    r.es = 0x2345;
    r.bp = 0x3456;
    return r;
  }
  std::string Row(int row) const { return RowText(machine.screen, row); }
  // count characters of a row from column on.
  std::string RowPart(int row, int column, int count) const {
    return Row(row).substr(static_cast<std::size_t>(column), static_cast<std::size_t>(count));
  }

  Services services{machine};
  FakeGuestMemory memory;
  RecordingSpeaker* speaker = nullptr;
};

}  // namespace corvane::testing
