#include "services/services.h"

#include "platform/machine.h"
#include "services/interrupt62.h"

namespace corvane {

namespace {

// No function is listed yet: every call returns with the registers unchanged.
void Interrupt60(void*, ServiceRegisters&, GuestMemory&) {}
void Interrupt61(void*, ServiceRegisters&, GuestMemory&) {}

}  // namespace

InterruptVector ServiceVector(std::uint8_t interrupt, Machine& machine) {
  switch (interrupt) {
    case 0x60:
      return {&Interrupt60, &machine};
    case 0x61:
      return {&Interrupt61, &machine};
    default:
      return {&Interrupt62, &machine};
  }
}

}  // namespace corvane
