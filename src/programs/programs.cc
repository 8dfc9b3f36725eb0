// RunProgram, the command interpreter and the run-time's interrupt handlers.
#include "programs/programs.h"

#include <cstdlib>
#include <string>

#include "dos/dos_machine.h"
#include "platform/machine.h"
#include "programs/host_program.h"
#include "programs/program_file.h"

namespace corvane {

namespace {

// How a found program is to be started: the host file and the DOS path of it.
struct FoundProgram {
  ProgramKind kind = ProgramKind::kMissing;
  std::string host_path;
  std::string dos_path;
};

FoundProgram FindProgram(DosFiles& files, std::string path) {
  if (path.size() > kProgramPathMax) path.resize(kProgramPathMax);
  FoundProgram found;
  const std::optional<std::string> host = files.HostPath(path);
  if (!host) return found;
  found.host_path = *host;
  found.kind = ClassifyProgram(*host);
  found.dos_path = FullDosPath(files, path);
  return found;
}

// The host directory of the DOS current directory; empty when it has none.
std::string HostWorkingDirectory(DosFiles& files) {
  return files.HostPath(std::string(1, files.current_drive()) + ":").value_or("");
}

// What each kind of program gets for a command: words for a host program, a tail for DOS.
struct Arguments {
  std::vector<std::string> host_words;
  std::string dos_tail;
};

std::uint16_t Start(Machine& machine, const FoundProgram& program, const Arguments& arguments) {
  switch (program.kind) {
    case ProgramKind::kMissing:
      return dos::kFileNotFound;
    case ProgramKind::kHost: {
      HostCommand command;
      command.path = program.host_path;
      command.args = arguments.host_words;
      command.directory = HostWorkingDirectory(machine.files);
      return RunHostCommand(machine, command);
    }
    case ProgramKind::kScriptNotExecutable:
      // A script that lacks its execute bit would otherwise be run as machine code.
      return dos::kAccessDenied;
    case ProgramKind::kDos: {
      std::string tail = arguments.dos_tail.substr(0, kCommandTailMax);
      const std::uint8_t mode_before = machine.screen.video_mode();
      const bool text_before = !machine.screen.graphics_mode();
      const auto error =
          static_cast<std::uint16_t>(RunDosProgram(machine, program.dos_path, tail).dos_error);
      // A program that ended in a graphics mode (stopped by Ctrl-C, or one that never set the
      // text mode back) would leave the editor's text, and its wait for a key, unseen behind
      // the picture: the screen goes back to the text mode it had.
      if (text_before && machine.screen.graphics_mode()) machine.screen.set_video_mode(mode_before);
      return error;
    }
    case ProgramKind::kNotProgram:
      break;
  }
  return 11;
}

}  // namespace

std::uint16_t RunProgram(Machine& machine, std::string_view path, std::string_view tail) {
  const FoundProgram program = FindProgram(machine.files, std::string(path));
  const std::string cut(tail.substr(0, kCommandTailMax));
  return Start(machine, program, Arguments{SplitTail(cut), cut});
}

void RuntimeVectors::Capture(const Vectors& vectors) {
  for (std::size_t i = 0; i < kNumbers.size(); ++i) saved_[i] = vectors.Get(kNumbers[i]);
}

void RuntimeVectors::Exchange(Vectors& vectors) {
  for (std::size_t i = 0; i < kNumbers.size(); ++i) {
    const InterruptVector current = vectors.Get(kNumbers[i]);
    vectors.Set(kNumbers[i], saved_[i]);
    saved_[i] = current;
  }
}

void ExchangeRuntimeVectors(Machine& machine, RuntimeVectors& runtime) {
  runtime.Exchange(machine.vectors);
}

std::uint16_t RunCommandShell(Machine& machine, RuntimeVectors& runtime, std::string_view command) {
  FoundProgram program;
  const char* comspec = std::getenv("COMSPEC");
  if (comspec && *comspec) {
    const std::string name(comspec);
    if (name.find('/') == std::string::npos) {
      program = FindProgram(machine.files, name);
    } else {
      program.host_path = name;
      program.kind = ClassifyProgram(name);
      program.dos_path = FullDosPath(machine.files, machine.files.DosFormOfHostPath(name));
    }
  } else {
    const char* shell = std::getenv("SHELL");
    program.host_path = shell && *shell ? shell : "/bin/sh";
    program.kind = ClassifyProgram(program.host_path);
  }
  Arguments arguments;
  if (!command.empty()) {
    arguments.host_words = {"-c", std::string(command)};
    arguments.dos_tail = "/C " + std::string(command);
  }
  ExchangeRuntimeVectors(machine, runtime);
  const std::uint16_t error = Start(machine, program, arguments);
  ExchangeRuntimeVectors(machine, runtime);
  return error;
}

}  // namespace corvane
