// RunProgram, the command interpreter and the run-time's interrupt handlers.
#include "programs/programs.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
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
  // A program run while the terminal is too small still gets its keys.
  const SmallTerminalKeysScope keys(machine.screen, SmallTerminalKeys::kProgram);
  switch (program.kind) {
    case ProgramKind::kMissing:
      return dos::kFileNotFound;
    case ProgramKind::kHost: {
      HostCommand command;
      command.path = program.host_path;
      command.args = arguments.host_words;
      command.directory = HostWorkingDirectory(machine.files);
      if (const std::optional<std::string> search =
              ChildSearchPath(std::getenv("PATH"), RunningProgramDirectory()))
        command.environment.push_back("PATH=" + *search);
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
      // the picture: the screen goes back to the text mode it had. So does one that left a
      // 40-column text mode, whose columns the run's end has given back.
      const std::uint8_t mode_after = machine.screen.video_mode();
      if (text_before && (machine.screen.graphics_mode() ||
                          (mode_after != mode_before && mode_after <= Screen::kColour40Mode)))
        machine.screen.set_video_mode(mode_before);
      return error;
    }
    case ProgramKind::kNotProgram:
      break;
  }
  return 11;
}

}  // namespace

std::optional<std::string> ChildSearchPath(const char* path, const std::string& program_directory) {
  if (program_directory.empty()) return std::nullopt;
  std::string search;
  if (path) {
    search = path;
  } else {
    search.resize(confstr(_CS_PATH, nullptr, 0));
    if (!search.empty()) confstr(_CS_PATH, search.data(), search.size());
    search.resize(search.empty() ? 0 : search.size() - 1);  // the NUL confstr counts
  }
  for (std::size_t start = 0; start <= search.size();) {
    std::size_t end = search.find(':', start);
    if (end == std::string::npos) end = search.size();
    const std::string entry = search.substr(start, end - start);
    std::error_code ignored;
    if (!entry.empty() && std::filesystem::equivalent(entry, program_directory, ignored))
      return std::nullopt;
    start = end + 1;
  }
  return search.empty() ? program_directory : program_directory + ":" + search;
}

std::string RunningProgramDirectory() {
  char target[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", target, sizeof target);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
  const std::string executable(target, static_cast<std::size_t>(length));
  const std::size_t slash = executable.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : executable.substr(0, slash);
}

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
