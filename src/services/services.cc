/*
 * Looks up a service interrupt's handler in a fixed table and pairs it with the Services object as
 * its context.
 */
#include "services/services.h"

#include <array>

#include "services/interrupt60.h"
#include "services/interrupt61.h"
#include "services/interrupt62.h"

namespace corvane {

namespace {

// Returns with every register as it was.
void Unlisted(void*, ServiceRegisters&, GuestMemory&) {}

struct ServiceInterrupt {
  std::uint8_t number;
  InterruptHandler handler;
};
// Interrupt number, handler.
constexpr std::array<ServiceInterrupt, 3> kHandlers = {{
    {0x60, &Interrupt60},
    {0x61, &Interrupt61},
    {0x62, &Interrupt62},
}};

}  // namespace

// The entry carries a bare pointer to this object, so the Services must outlive its use.
InterruptVector Services::Vector(std::uint8_t interrupt) {
  for (const ServiceInterrupt& entry : kHandlers)
    if (entry.number == interrupt) return {entry.handler, this};
  return {&Unlisted, this};
}

}  // namespace corvane
