// The service interrupts 60h, 61h and 62h that the program offers to the programs it starts.
#pragma once

#include <cstdint>

#include "platform/vectors.h"

namespace corvane {

class Machine;

constexpr std::uint8_t kServiceInterrupts[] = {0x60, 0x61, 0x62};

// The vector entries of the three services for a machine; raising one dispatches on AH. An
// unlisted function returns with every register as it was.
InterruptVector ServiceVector(std::uint8_t interrupt, Machine& machine);

}  // namespace corvane
