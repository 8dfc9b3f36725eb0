// Stand-in until the DOS machine is built: every DOS program is refused as not runnable.
#include "dos/dos_machine.h"

namespace corvane {

DosRunResult RunDosProgram(Machine&, std::string_view, std::string_view) {
  return DosRunResult{11, 0};
}

}  // namespace corvane
