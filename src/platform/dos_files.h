// DOS drives, directories and file handles over the host file system.
//
// Drive C: is the directory the program was started in (current directory "\"); drive Z: is
// the host root "/" (current directory: the host working directory). Further drives can be
// mapped. Each path component is matched case-insensitively (an exact match wins). A new name
// keeps a known spelling: a name resolved before in this run is created with that spelling
// again; a name whose stem matches an existing file in the directory is spelled like it
// (PROG.BAK beside Prog.bas becomes Prog.bak); any other new name is created in lower case.
// ".." at a drive's root stays at the root; no path leaves its drive's root.
//
// Every call returns a DOS error code (0 for success) in the manner of INT 21h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

namespace dos {
constexpr std::uint16_t kOk = 0;
constexpr std::uint16_t kInvalidFunction = 1;
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidHandle = 6;
constexpr std::uint16_t kInsufficientMemory = 8;
constexpr std::uint16_t kInvalidAccess = 12;
constexpr std::uint16_t kInvalidDrive = 15;
constexpr std::uint16_t kWriteFault = 29;
constexpr std::uint16_t kReadFault = 30;
constexpr std::uint16_t kDiskFull = 39;  // reported by callers when a write comes up short
}  // namespace dos

enum class OpenMode : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

class DosFiles {
 public:
  // c_root: host directory that becomes drive C: (normally the start directory).
  // host_cwd: the host working directory, the current directory of drive Z:.
  DosFiles(std::string c_root, std::string host_cwd);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Maps a drive letter to a host directory with the given current directory (DOS form,
  // no leading backslash, "" for the root).
  void MapDrive(char letter, std::string host_root, std::string current_directory = "");
  bool DriveExists(char letter) const;

  char current_drive() const { return current_drive_; }
  std::uint16_t SetCurrentDrive(char letter);
  // The current directory of a drive as DOS reports it: no leading backslash, "" at the root.
  // nullopt when the drive does not exist.
  std::optional<std::string> CurrentDirectory(char letter) const;
  std::uint16_t ChangeDirectory(const std::string& dos_path);

  // Handles. Open and Create set handle on success. Create empties an existing file and gives
  // a new file the host permission bits `mode` (less the umask).
  std::uint16_t Open(const std::string& dos_path, OpenMode mode, std::uint16_t& handle);
  std::uint16_t Create(const std::string& dos_path, std::uint16_t& handle,
                       std::uint32_t mode = 0666);
  // Reads or writes up to count bytes; done receives the number moved (a short count at the
  // end of the file, or a full disk, is not an error).
  std::uint16_t Read(std::uint16_t handle, void* buffer, std::uint32_t count,
                     std::uint32_t& done);
  std::uint16_t Write(std::uint16_t handle, const void* buffer, std::uint32_t count,
                      std::uint32_t& done);
  // Closing a file that was written flushes it to the disk first (fsync); a failed flush is
  // reported as an error of the close.
  std::uint16_t Close(std::uint16_t handle);
  // Moves the file pointer: origin 0 start, 1 current, 2 end. position receives the new one.
  std::uint16_t Seek(std::uint16_t handle, std::int64_t offset, int origin,
                     std::uint32_t& position);
  std::uint16_t FileSize(std::uint16_t handle, std::uint32_t& size);

  std::uint16_t Delete(const std::string& dos_path);
  // Renames a file. When from is reached through a symbolic link, the link's final target is
  // renamed instead (to the new name's last component, in the target's own directory), so
  // that a file saved through a link afterwards is written through to the target again.
  std::uint16_t Rename(const std::string& from, const std::string& to);
  // The host permission bits of an existing file (through links), or nullopt.
  std::optional<std::uint32_t> HostMode(const std::string& dos_path);

  // The DOS name of the file a path finally names when it is reached through symbolic links
  // (a path on the same drive when the target lies inside it, else a Z: path); the path
  // itself otherwise.
  std::string ResolveLinks(const std::string& dos_path);

  // The host path a DOS path resolves to (the file need not exist: a new last component is
  // spelled by the rules above). nullopt for an invalid drive, a missing directory on the way,
  // or a name that is not valid on the host.
  std::optional<std::string> HostPath(const std::string& dos_path);
  // The DOS form of a host path given on the command line: inside drive C: a relative DOS
  // path from C:'s current directory, otherwise a Z: path. "sub/prog.bas" -> "sub\prog.bas",
  // "/tmp/x.bas" (outside C:) -> "Z:\tmp\x.bas".
  std::string DosFormOfHostPath(const std::string& host_path) const;

 private:
  struct Drive {
    std::string host_root;
    std::string current_directory;
  };
  struct OpenFile;

  std::map<char, Drive> drives_;
  char current_drive_ = 'C';
  std::vector<OpenFile*> handles_;  // index = handle - kFirstHandle
  std::map<std::string, std::string> known_spellings_;  // upper-cased host path -> spelling
};

}  // namespace corvane
