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
  DosRunDetails details;
  // The ports' devices are opened before the program starts: one busy or missing stops the
  // run with the reason, before anything has run.
  machine.host_ports.problem.clear();
  if (std::string problem; !pc.OpenPorts(problem)) {
    machine.host_ports.problem = problem;
    details.port_problem = problem;
    if (pc.trace.enabled()) pc.trace.Note("not started: " + problem);
    details.result.dos_error = dos::kNotReady;
    return details;
  }
  const dos::RunOutcome outcome = pc.Run(dos_path, tail);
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
