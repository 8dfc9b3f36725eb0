// The files a fuzz case may touch: one directory per process (under /dev/shm when it exists,
// so that the flush of every close costs nothing), removed at exit, and a machine whose drives
// all stay inside it.
#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/machine.h"
#include "support/scripted_frontend.h"

namespace corvane::fuzz {

// The sandbox directory, and the same emptied of what the last case left.
const std::string& SandboxPath();
const std::string& FreshSandbox();

bool WriteHostFile(const std::string& path, std::string_view bytes);
// The file's bytes, or nullopt-like: found is false when it cannot be read.
std::string ReadHostFile(const std::string& path, bool& found);

// Drive C: and drive Z: are the sandbox; keys come from the script.
struct SandboxMachine {
  SandboxMachine();
  FakeClock clock;
  corvane::testing::ScriptedFrontend frontend{clock};
  DosFiles files;
  Machine machine{frontend, clock, files};
};

}  // namespace corvane::fuzz
