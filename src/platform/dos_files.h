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
// Names are kept in the host's spelling: CurrentDirectory reports host names as they are, not
// upper-cased (callers that want DOS spelling upper-case themselves).
//
// Every call returns a DOS error code (0 for success) in the manner of INT 21h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_errors.h"

namespace corvane {

class Printer;

enum class OpenMode : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };

class DosFiles {
 public:
  // Handles 0-3 are the standard devices (not served here); handle 4 is the printer (writes and
  // commits only); files get 5 up to kHandleLimit - 1, the lowest free one first.
  static constexpr std::uint16_t kPrinterHandle = 4;
  static constexpr std::uint16_t kFirstHandle = 5;
  static constexpr std::uint16_t kHandleLimit = 255;

  // c_root: host directory that becomes drive C: (normally the start directory).
  // host_cwd: the host working directory, the current directory of drive Z:.
  DosFiles(std::string c_root, std::string host_cwd);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Maps a drive letter to a host directory with the given current directory (DOS form,
  // no leading backslash, "" for the root). A letter outside A-Z (either case) is ignored.
  void MapDrive(char letter, std::string host_root, std::string current_directory = "");
  bool DriveExists(char letter) const;

  // The printer that handle 4 writes to; none (nullptr) makes handle 4 invalid.
  void AttachPrinter(Printer* printer) { printer_ = printer; }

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
  // end of the file, or a full disk, is not an error). A write of 0 bytes sets the file's
  // length to the file pointer, as DOS does.
  std::uint16_t Read(std::uint16_t handle, void* buffer, std::uint32_t count, std::uint32_t& done);
  std::uint16_t Write(std::uint16_t handle, const void* buffer, std::uint32_t count,
                      std::uint32_t& done);
  // Closing a file that was written flushes it to the disk first (fsync); a failed flush is
  // reported as an error of the close (kWriteFault); the handle is free afterwards either way.
  std::uint16_t Close(std::uint16_t handle);
  // INT 21h 68h: commits what was written to the disk (fsync). On the printer handle it ends the
  // print job, so that the bytes written since the last commit go out as one printout.
  std::uint16_t Commit(std::uint16_t handle);
  // Moves the file pointer: origin 0 start, 1 current, 2 end. position receives the new one.
  // Another origin, or a position before the start or beyond 4 GB - 1, is kInvalidFunction.
  std::uint16_t Seek(std::uint16_t handle, std::int64_t offset, int origin,
                     std::uint32_t& position);
  std::uint16_t FileSize(std::uint16_t handle, std::uint32_t& size);
  // True for an open handle that is not a regular file: a device, a FIFO or a socket (the
  // device bit of DOS's IOCTL device information).
  bool IsDevice(std::uint16_t handle);

  // Deletes a file; a symbolic link is deleted itself, not its target. A directory is
  // kAccessDenied; otherwise the host decides (its directory must be writable).
  std::uint16_t Delete(const std::string& dos_path);
  // Renames a file. When from is reached through a symbolic link, the link's final target is
  // renamed instead (to the new name's last component, in the target's own directory), so
  // that a file saved through a link afterwards is written through to the target again.
  // An existing to is kAccessDenied (nothing is overwritten); another drive is kNotSameDevice.
  std::uint16_t Rename(const std::string& from, const std::string& to);
  // Renames from to to, replacing an existing file to in one step (the host's rename), so that
  // to names either its old contents or its new ones at every moment. Links are not followed
  // (callers that want the file a link names resolve it first, with ResolveLinks). A directory
  // to is kAccessDenied; another drive is kNotSameDevice.
  std::uint16_t Replace(const std::string& from, const std::string& to);
  // Creates a file only where nothing has the name yet, not even a dangling link (as INT 21h
  // 5Bh does); a name in use is kFileExists. A link put in the name's place meanwhile is never
  // followed.
  std::uint16_t CreateNew(const std::string& dos_path, std::uint16_t& handle,
                          std::uint32_t mode = 0666);
  // What a path names, through links: nothing (also for a path that does not resolve), a
  // regular file, a directory, or a device (anything else: a device, a pipe, a socket).
  enum class Kind : std::uint8_t { kNone, kRegular, kDirectory, kDevice };
  Kind KindOf(const std::string& dos_path);
  // The host permission bits of an existing file (through links), or nullopt.
  std::optional<std::uint32_t> HostMode(const std::string& dos_path);
  // How many names (hard links) an existing file has (through links), or nullopt.
  std::optional<std::uint32_t> HostLinkCount(const std::string& dos_path);
  // Gives the open file of handle the owner, group, permission bits and extended attributes
  // (the ACLs among them, which the host keeps as system.posix_acl_* attributes) of the file
  // from names (through links), so that a file written to replace another is the same to its
  // users. kAccessDenied when the owner, the group, the bits or an attribute could not be
  // given; the file then has what could be given. Attributes of the security namespace, which
  // the host sets on every new file itself, are copied where allowed and otherwise left.
  std::uint16_t CopyFileAttributes(const std::string& from, std::uint16_t handle);
  // Whether the user may write an existing file (through links), as the host's access check
  // answers for the real user; false where nothing is there.
  bool Writable(const std::string& dos_path);

  // Directories. Making one where a name exists is kAccessDenied; removing a drive's root, a
  // drive's current directory or a directory that is not empty is kAccessDenied too.
  std::uint16_t MakeDirectory(const std::string& dos_path);
  std::uint16_t RemoveDirectory(const std::string& dos_path);

  // What DOS shows of a file or directory (through symbolic links).
  // The DOS attribute bits kept on the host.
  static constexpr std::uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04,
                                kDirectoryBit = 0x10, kArchive = 0x20;
  struct FileInfo {
    bool directory = false;
    bool read_only = false;  // the owner may not write it, or the attributes say read-only
    // Read-only, hidden, system, directory and archive: from the extended attribute
    // user.DOSATTRIB where the file has one (the form Linux file servers keep), else archive
    // for a file, with read-only from the host's write bit.
    std::uint8_t attributes = 0;
    bool regular = false;    // a regular file (not a directory, device, FIFO or socket)
    std::uint32_t size = 0;  // cut at 4 GB - 1
    std::int64_t mtime = 0;  // seconds since the epoch
  };
  std::uint16_t Stat(const std::string& dos_path, FileInfo& info);
  // Sets or clears read-only (the host's write bits for owner, group and others less umask).
  std::uint16_t SetReadOnly(const std::string& dos_path, bool read_only);
  // Sets the read-only, hidden, system and archive bits: read-only also as the host's write
  // bits, all of them in user.DOSATTRIB where the file system keeps extended attributes
  // (elsewhere hidden, system and archive are not kept).
  std::uint16_t SetAttributes(const std::string& dos_path, std::uint8_t attributes);
  struct DirectoryEntry {
    std::string name;  // the host spelling
    FileInfo info;
  };
  // The entries of a directory ("" or "C:" for a current one) sorted by name, without "." and
  // "..", and without dangling links. kPathNotFound when it is no directory.
  // Without attributes the entries' DOS attributes are not read (a file's are then archive and
  // read-only from its write bit): a directory of thousands costs no extended-attribute reads.
  std::uint16_t List(const std::string& dos_directory, std::vector<DirectoryEntry>& entries,
                     bool attributes = true);
  // The modification time of an open file, and setting it.
  std::uint16_t FileTime(std::uint16_t handle, std::int64_t& mtime);
  std::uint16_t SetFileTime(std::uint16_t handle, std::int64_t mtime);
  // Free and total bytes of the file system behind a drive.
  std::uint16_t DiskSpace(char letter, std::uint64_t& free_bytes, std::uint64_t& total_bytes);

  // The DOS name of the file a path finally names when it is reached through symbolic links
  // (a path on the same drive when the target lies inside it, else a Z: path); the path
  // itself otherwise.
  std::string ResolveLinks(const std::string& dos_path);

  // Whether a new file could be created under this name, found by creating it exclusively and
  // removing it again, so that nothing on disk is left changed; through a dangling symbolic
  // link the link's target is tried, and the link stays. A name that exists is kAccessDenied.
  std::uint16_t CanCreate(const std::string& dos_path);
  // Why a path cannot be opened as a regular file for reading and writing, in the host's words
  // ("Is a directory", "Permission denied", "Is a named pipe", ...); empty when it can be, or
  // when nothing is there.
  std::string RegularFileProblem(const std::string& dos_path);
  // The host's words for why the last call that failed on a file failed ("No space left on
  // device"), as DOS keeps an extended error; empty before any failure.
  const std::string& last_error_reason() const { return last_error_reason_; }

  // The host path a DOS path resolves to (the file need not exist: a new last component is
  // spelled by the rules above). nullopt for an invalid drive, a missing directory on the way,
  // or a name that is not valid on the host.
  std::optional<std::string> HostPath(const std::string& dos_path);
  // The DOS form of a host path given on the command line: inside drive C: a relative DOS
  // path from C:'s current directory, otherwise a Z: path. "sub/prog.bas" -> "sub\prog.bas",
  // "/tmp/x.bas" (outside C:) -> "Z:\tmp\x.bas". Inside C: but outside its current directory
  // it is "C:\..." from C:'s root; "C:" is put before a relative form when C: is not the current
  // drive. Lexical only: symbolic links are not followed.
  std::string DosFormOfHostPath(const std::string& host_path) const;

 private:
  struct Drive {
    std::string host_root;          // absolute, lexically normal, no trailing '/' (but "/")
    std::string current_directory;  // DOS form, host spelling, no leading backslash
  };
  struct OpenFile {
    int fd = -1;  // -1: the handle is free
    OpenMode mode = OpenMode::kRead;
    bool regular = false;  // a regular file (devices are neither synced nor truncated)
    bool written = false;
  };
  struct Resolved;

  // Resolves a DOS path to host terms; with allow_missing a missing last component is spelled
  // by the new-name rules instead of failing.
  std::uint16_t Resolve(const std::string& dos_path, bool allow_missing, Resolved& out);
  std::uint16_t ResolvePath(const std::string& dos_path, bool allow_missing, Resolved& out);
  // Records the host's words for error and gives code.
  std::uint16_t Failed(std::uint16_t code, int error);
  std::string SpellNewName(const std::string& host_dir, const std::string& name) const;
  void RememberSpelling(const std::string& host_dir, const std::string& name);
  OpenFile* FileOf(std::uint16_t handle);
  // The lowest free slot of handles_, or nullopt when all are in use.
  std::optional<std::size_t> FreeSlot() const;
  // Takes an open fd into a free slot (checked before opening) and sets handle.
  std::uint16_t Adopt(std::size_t slot, int fd, OpenMode mode, std::uint16_t& handle);

  Printer* printer_ = nullptr;
  std::string host_cwd_;  // absolute, lexically normal
  std::map<char, Drive> drives_;
  char current_drive_ = 'C';
  std::vector<OpenFile> handles_;  // index = handle - kFirstHandle
  std::string last_error_reason_;
  // host directory + '/' + upper-cased name -> the spelling last resolved or created there
  std::map<std::string, std::string> known_spellings_;
};

// Maps the drives that CORVANE_DRIVE_<L>=DIR settings in the environment name (L from D to Y).
// Gives back what is wrong with the others, a line each: a setting whose name is not a drive
// letter from D to Y, or whose DIR is not a directory (with the reason).
std::vector<std::string> MapDrivesFromEnvironment(DosFiles& files, char** environment);

}  // namespace corvane
