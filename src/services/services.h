// The service interrupts 60h, 61h and 62h that the program offers to the programs it starts.
// The services know only the caller's registers and memory and the machine; the shell hands
// them its start-up values through Services::values.
#pragma once

#include <cstdint>
#include <string>

#include "platform/vectors.h"

namespace corvane {

class Machine;

constexpr std::uint8_t kServiceInterrupts[] = {0x60, 0x61, 0x62};

// PromptColor, FieldColor and ControlCharColor for line input, chosen by video mode.
struct InputColors {
  std::uint8_t PromptColor = 0x0E;
  std::uint8_t FieldColor = 0x71;
  std::uint8_t ControlCharColor = 0x1F;
};

// The values the shell sets at start-up and the services use.
struct ServiceValues {
  std::string VersionText = CORVANE_VERSION;  // the build's version, as every program shows it
  InputColors input_colours{};
  std::uint8_t StoredByte = 0;   // kept by ByteSetting (61h 0Eh)
  std::uint16_t StoredFlag = 0;  // kept by FlagSetting (61h 1Eh): 0 or 1
};

// The context of the three service handlers: the machine they act on, the shell's values and
// the state the services keep between calls. One per running shell.
class Services {
 public:
  explicit Services(Machine& machine) : machine(machine) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The vector entry of service interrupt 60h, 61h or 62h; any other number gives an entry
  // that returns with every register as it was.
  InterruptVector Vector(std::uint8_t interrupt);

  Machine& machine;
  ServiceValues values;
  // The cursor mode last set by CursorMode (61h 0Fh); 1, the underline, before the first set.
  std::uint8_t CursorModeValue = 1;
  // Set by the line editor when the user leaves LineInput with Escape; not passed back.
  bool escaped = false;
};

}  // namespace corvane
