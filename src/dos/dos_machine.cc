#include "dos/dos_machine.h"

#include <cstdlib>

#include "dos/loader.h"
#include "dos/pc.h"

namespace corvane {

DosRunDetails RunDosProgramWithDetails(Machine& machine, std::string_view dos_path,
                                       std::string_view tail) {
  dos::Pc pc(machine);
  if (const char* trace = std::getenv("CORVANE_DOS_TRACE"); trace && *trace) {
    pc.trace.Open(trace);
    pc.trace.Note("run " + std::string(dos_path) + " [" + std::string(tail) + "]");
  }
  const dos::RunOutcome outcome = pc.Run(dos_path, tail);
  DosRunDetails details;
  switch (outcome.dos_error) {
    case 0:
    case dos::kInsufficientMemory:
    case dos::kBadEnvironment:
    case dos::kBadFormat:
      details.result.dos_error = outcome.dos_error;
      break;
    default:  // not found, no such path or drive, not readable
      details.result.dos_error = corvane::dos::kFileNotFound;
  }
  details.result.return_code = outcome.return_code;
  details.stopped = outcome.faulted;
  details.ended_by_break = outcome.end == dos::EndKind::kBreak;
  details.input_ended = outcome.input_ended;
  return details;
}

DosRunResult RunDosProgram(Machine& machine, std::string_view dos_path, std::string_view tail) {
  return RunDosProgramWithDetails(machine, dos_path, tail).result;
}

}  // namespace corvane
