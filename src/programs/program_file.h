// What a file is as a program: a host executable, a DOS program, or neither.
#pragma once

#include <string>

namespace corvane {

class DosFiles;

enum class ProgramKind {
  kMissing,              // no such file (or a directory)
  kHost,                 // an ELF file, or a "#!" script with its execute bit
  kScriptNotExecutable,  // a "#!" script without its execute bit
  kDos,                  // an "MZ" header, or a name ending in .COM or .EXE
  kNotProgram,
};

// Looks at the file at host_path (its first bytes, its mode and its name).
ProgramKind ClassifyProgram(const std::string& host_path);

// The full DOS path of a path as the drives resolve it: drive, directories from the root, with
// "." and ".." taken out, e.g. "pb.com" -> "C:\TOOLS\pb.com" in C:\TOOLS.
std::string FullDosPath(const DosFiles& files, const std::string& dos_path);

}  // namespace corvane
