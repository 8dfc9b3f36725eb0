/*
 * Decides how a file can be started from its leading bytes, execute permission and name, and
 * separately builds full DOS paths. Classification reads the host file system. Path building only
 * asks DosFiles for the current drive and directory, so the path need not exist.
 */
#include "programs/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "platform/dos_files.h"

namespace corvane {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the text is folded, so the suffix must be passed in upper case.
bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const std::string end(suffix);
  if (text.size() < end.size()) return false;
  for (std::size_t i = 0; i < end.size(); ++i)
    if (Upper(text[text.size() - end.size() + i]) != end[i]) return false;
  return true;
}

}  // namespace

ProgramKind ClassifyProgram(const std::string& host_path) {
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return ProgramKind::kMissing;
  std::array<char, 4> head{};
  ssize_t got = 0;
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened leaves got at 0, so only its name can still classify it.
  if (fd >= 0) {
    got = read(fd, head.data(), head.size());
    close(fd);
  }
  const bool elf =
      got == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  const bool script = got >= 2 && head[0] == '#' && head[1] == '!';
  // Content goes before the name: an ELF file called X.COM is a host program.
  if (elf) return ProgramKind::kHost;
  if (script)
    return access(host_path.c_str(), X_OK) == 0 ? ProgramKind::kHost
                                                : ProgramKind::kScriptNotExecutable;
  const bool mz =
      got >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'));
  if (mz || EndsWithNoCase(host_path, ".COM") || EndsWithNoCase(host_path, ".EXE"))
    return ProgramKind::kDos;
  return ProgramKind::kNotProgram;
}

std::string FullDosPath(const DosFiles& files, const std::string& dos_path) {
  std::string rest = dos_path;
  char drive = files.current_drive();
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = Upper(rest[0]);
    rest.erase(0, 2);
  }
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  std::vector<std::string> parts;
  auto add = [&parts, &separator](const std::string& path) {
    std::string piece;
    // Runs one step past the end, so the last piece is handled without a trailing separator.
    for (std::size_t i = 0; i <= path.size(); ++i) {
      if (i < path.size() && !separator(path[i])) {
        piece.push_back(path[i]);
        continue;
      }
      if (piece == "..") {
        // At the root, ".." has nothing to remove and is dropped.
        if (!parts.empty()) parts.pop_back();
      } else if (!piece.empty() && piece != ".") {
        parts.push_back(piece);
      }
      piece.clear();
    }
  };
  // With TOOLS\BIN current, "..\A.EXE" becomes TOOLS, BIN, then TOOLS, A.EXE.
  if (rest.empty() || !separator(rest[0])) add(files.CurrentDirectory(drive).value_or(""));
  add(rest);
  std::string full(1, drive);
  full += ":";
  for (const std::string& part : parts) full += "\\" + part;
  // The root keeps its backslash, since a bare "C:" means the drive's current directory.
  if (parts.empty()) full += "\\";
  return full;
}

}  // namespace corvane
