// DOS drives, directories and file handles over the host file system: path resolution with
// case-insensitive matching and the spelling of new names, the handle table, and the mapping
// of host errors to DOS error codes.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/cp437.h"
#include "platform/dos_attrib.h"
#include "platform/printer.h"

namespace corvane {

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit for a chain of symbolic links

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return AsciiUpper(c); });
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return AsciiLower(c); });
  return text;
}

// Folds only the ASCII letters, byte by byte, so bytes above 7Fh in a host name have to match
// exactly.
bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// Splits text at any of the separators, dropping empty pieces.
std::vector<std::string> Split(const std::string& text, bool (*separator)(char)) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (separator(c)) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

// Applies "." and ".." to a list of components; ".." at the top stays at the top.
std::vector<std::string> Normalise(const std::vector<std::string>& pieces) {
  std::vector<std::string> components;
  for (const std::string& piece : pieces) {
    if (piece == ".") continue;
    if (piece == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(piece);
  }
  return components;
}

// Tests the text so far, so no separator comes before the first component. An empty list gives an
// empty string, the form in which a drive's root is kept as current directory.
std::string Join(const std::vector<std::string>& components, char separator) {
  std::string text;
  for (const std::string& component : components) {
    if (!text.empty()) text += separator;
    text += component;
  }
  return text;
}

// The components of a host path made absolute against base, normalised lexically (symbolic
// links are not looked at).
std::vector<std::string> HostComponents(const std::string& path, const std::string& base) {
  auto is_slash = [](char c) { return c == '/'; };
  // An absolute path ignores base, any other is hung below it: "x/../y" against "/home" gives home
  // and y.
  std::string absolute = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  return Normalise(Split(absolute, is_slash));
}

std::string HostPathOf(const std::vector<std::string>& components) {
  std::string path = "/";  // built in place: GCC 12 warns falsely on "/" + a temporary
  path += Join(components, '/');
  return path;
}

// The root already ends in a slash and gets no second one: "/" and "a" give "/a", "/b" and "a"
// give "/b/a".
std::string HostChild(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".", the directory it is relative to.
std::string HostParent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

struct Entry {
  std::string name;
  bool directory;  // the entry itself (a link to a directory is not one)
};

// The entries of a host directory without "." and "..", sorted by name so that the choice
// among several case-insensitive matches does not depend on the order on disk.
std::vector<Entry> ListDirectory(const std::string& directory) {
  std::vector<Entry> entries;
  DIR* dir = opendir(directory.c_str());
  // A directory that cannot be opened reads as an empty one, so a lookup in it finds no match
  // instead of reporting an error.
  if (!dir) return entries;
  while (const dirent* item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = item->d_type == DT_DIR;
    // Some file systems leave the type out of the directory entry. lstat then settles it without
    // following a link, so a link to a directory stays a non-directory here too.
    if (item->d_type == DT_UNKNOWN) {
      struct stat info;
      is_dir = lstat(HostChild(directory, name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries.push_back({name, is_dir});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// The host name in directory that a DOS name means: the name itself when it exists, else the
// first case-insensitive match in sorted order.
std::optional<std::string> FindEntry(const std::string& directory, const std::string& name) {
  struct stat info;
  // lstat lets a dangling link count as an entry. The exact name wins without a listing, so with
  // both "readme" and "README" on the host each is reached by its own spelling.
  if (lstat(HostChild(directory, name).c_str(), &info) == 0) return name;
  for (const Entry& entry : ListDirectory(directory))
    if (EqualsNoCase(entry.name, name)) return entry.name;
  return std::nullopt;
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  // stat follows links, so a link to a directory passes; a path that cannot be examined counts as
  // no directory.
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// DOS codes for a failed open or create.
std::uint16_t OpenError(int error) {
  switch (error) {
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case ENOMEM:
      return dos::kInsufficientMemory;
    default:  // EACCES, EPERM, EISDIR, EROFS, ETXTBSY, ENOSPC, ...
      return dos::kAccessDenied;
  }
}

// For data, Write asks DiskFull first, so what arrives here is a lack of rights, a read-only file
// system, or another fault.
std::uint16_t WriteError(int error) {
  return error == EACCES || error == EPERM || error == EROFS ? dos::kAccessDenied
                                                             : dos::kWriteFault;
}

// A used-up quota and the host's limit on file size count as well: to a DOS program they look like
// a disk without room.
bool DiskFull(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The names of a file's extended attributes from list (listxattr or flistxattr on the file);
// nullopt, errno set, when they cannot be had.
template <typename List>
std::optional<std::vector<std::string>> AttributeNames(List list) {
  // A size of 0 asks only how long the list is. The names come back each ended by a NUL: "user.a"
  // and "user.b" make 14 bytes, split at 0 and 7. A file without attributes gives an empty list,
  // which differs from the nullopt of a failure.
  ssize_t size = list(nullptr, 0);
  if (size < 0) return std::nullopt;
  std::string names(static_cast<std::size_t>(size), '\0');
  if (size > 0 && (size = list(names.data(), names.size())) < 0) return std::nullopt;
  // The list may have become shorter between the two calls, so the size of the second one counts.
  names.resize(static_cast<std::size_t>(size));
  std::vector<std::string> each;
  for (std::size_t at = 0; at < names.size(); at += each.back().size() + 1)
    each.emplace_back(names.c_str() + at);
  return each;
}

// Follows a chain of symbolic links from path to the first path that is not a link, which need
// not exist. nullopt for a chain that is too long or cannot be read.
std::optional<std::string> EndOfLinks(std::string path) {
  struct stat info;
  // A failing lstat ends the loop too, which is how a chain whose end does not exist still returns
  // that end. hop is 0 at the first link, so 40 links are followed and a 41st gives nullopt.
  for (int hop = 0; lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode); ++hop) {
    if (hop == kMaxLinkHops) return std::nullopt;
    // st_size is only a hint, which some file systems report as 0, hence the spare bytes. readlink
    // adds no NUL; the length it returns is what link is cut to.
    std::string link(static_cast<std::size_t>(info.st_size) + 256, '\0');
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length <= 0) return std::nullopt;
    link.resize(static_cast<std::size_t>(length));
    // A relative target counts from the directory of the link: /a/b/l pointing to ../x becomes
    // /a/b/../x, which the host resolves.
    path = link[0] == '/' ? link : HostChild(HostParent(path), link);
  }
  return path;
}

}  // namespace

// What Resolve found out about one DOS path. For a drive's root, components and host_dir are empty
// while exists and is_directory are true. names_file can be true even then, as for "C:\..", so a
// caller has to rule the root out before it takes components.back().
struct DosFiles::Resolved {
  char drive = 'C';
  std::string host_path;                // the whole path on the host
  std::string host_dir;                 // the directory holding the last component
  std::string dos_name;                 // the last component as the caller wrote it
  std::vector<std::string> components;  // host spellings from the drive's root, last included
  bool names_file = false;              // the path ends in a name (not in a separator)
  bool exists = false;                  // the last component exists (a dangling link does)
  bool is_directory = false;            // it is a directory (through links)
};

// Slot 0 of the table stands for handle kFirstHandle. host_cwd_ is set before the drives because a
// relative c_root is made absolute against it. C: starts in its root; Z: is the whole host, with
// the host's current directory as its own, so /home/a becomes home\a.
DosFiles::DosFiles(std::string c_root, std::string host_cwd)
    : handles_(kHandleLimit - kFirstHandle) {
  std::vector<std::string> cwd = HostComponents(host_cwd, "/");
  host_cwd_ = HostPathOf(cwd);
  drives_['C'] = {HostPathOf(HostComponents(c_root, host_cwd_)), ""};
  drives_['Z'] = {"/", Join(cwd, '\\')};
}

DosFiles::~DosFiles() {
  for (OpenFile& file : handles_)
    if (file.fd >= 0) close(file.fd);
}

// Adds a drive or replaces the one of that letter; a letter outside A to Z is ignored. Whether the
// root exists is not checked here, so a missing one shows up as path not found when a path on the
// drive is resolved.
void DosFiles::MapDrive(char letter, std::string host_root, std::string current_directory) {
  letter = AsciiUpper(letter);
  if (letter < 'A' || letter > 'Z') return;
  drives_[letter] = {HostPathOf(HostComponents(host_root, host_cwd_)),
                     Join(Normalise(Split(current_directory, IsSeparator)), '\\')};
}

bool DosFiles::DriveExists(char letter) const { return drives_.count(AsciiUpper(letter)) != 0; }

std::uint16_t DosFiles::SetCurrentDrive(char letter) {
  letter = AsciiUpper(letter);
  if (!drives_.count(letter)) return dos::kInvalidDrive;
  current_drive_ = letter;
  return dos::kOk;
}

// The directory comes without drive letter and leading backslash, and is empty at the root;
// nullopt means that there is no such drive.
std::optional<std::string> DosFiles::CurrentDirectory(char letter) const {
  auto drive = drives_.find(AsciiUpper(letter));
  if (drive == drives_.end()) return std::nullopt;
  return drive->second.current_directory;
}

std::uint16_t DosFiles::ChangeDirectory(const std::string& dos_path) {
  if (dos_path.empty()) return dos::kPathNotFound;
  Resolved path;
  std::uint16_t error = Resolve(dos_path, false, path);
  // For a directory change a missing last component is a missing path as well, so the code for a
  // missing file is turned into that one.
  if (error == dos::kFileNotFound) return dos::kPathNotFound;
  if (error) return error;
  if (!path.is_directory) return dos::kPathNotFound;
  // Only the drive named in the path gets a new directory; the current drive stays. The host
  // spellings are stored, which RemoveDirectory relies on when it compares paths as text.
  drives_[path.drive].current_directory = Join(path.components, '\\');
  return dos::kOk;
}

// Wraps ResolvePath so that each failure leaves a reason text behind. A success leaves the earlier
// text as it was; a host call that fails afterwards can set its own through Failed.
std::uint16_t DosFiles::Resolve(const std::string& dos_path, bool allow_missing, Resolved& out) {
  const std::uint16_t error = ResolvePath(dos_path, allow_missing, out);
  if (error == dos::kInvalidDrive)
    last_error_reason_ = "No such drive";
  else if (error != dos::kOk)
    last_error_reason_ = std::strerror(ENOENT);
  return error;
}

std::uint16_t DosFiles::ResolvePath(const std::string& dos_path, bool allow_missing,
                                    Resolved& out) {
  // The host calls take C strings, so a NUL inside would cut the path short and make them act on
  // another file.
  if (dos_path.find('\0') != std::string::npos) return dos::kPathNotFound;
  std::string rest = dos_path;
  out.drive = current_drive_;
  if (rest.size() >= 2 && rest[1] == ':') {
    out.drive = AsciiUpper(rest[0]);
    rest.erase(0, 2);
  }
  auto drive = drives_.find(out.drive);
  if (drive == drives_.end()) return dos::kInvalidDrive;

  std::vector<std::string> pieces;
  // A path without a leading separator starts at the current directory of its own drive: with D:
  // in A\B, "D:X" becomes A, B, X, while "D:\X" is X alone.
  if (rest.empty() || !IsSeparator(rest[0]))
    pieces = Split(drive->second.current_directory, IsSeparator);
  for (std::string& piece : Split(rest, IsSeparator)) pieces.push_back(std::move(piece));
  // ".." is worked out on the text before the disk is looked at. The component in front of it
  // therefore need not exist, and a link there is not followed.
  std::vector<std::string> wanted = Normalise(pieces);
  // A trailing separator or a bare drive means a directory, which Open, Create and Delete refuse
  // by this flag. A rest that does not end in a separator holds at least one piece, so back() has
  // something to return.
  out.names_file = !rest.empty() && !IsSeparator(rest.back());
  out.dos_name = out.names_file ? Split(rest, IsSeparator).back() : "";

  std::string directory = drive->second.host_root;
  if (!IsDirectory(directory)) return dos::kPathNotFound;
  out.components.clear();
  out.host_dir.clear();
  // These values describe the drive's root and stand when no component is left to look up.
  out.host_path = directory;
  out.exists = true;
  out.is_directory = true;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    bool last = i + 1 == wanted.size();
    std::optional<std::string> found = FindEntry(directory, wanted[i]);
    if (!last) {
      // Each component before the last has to be an existing directory, through links or not. A
      // missing one gives path not found, a missing last one file not found, and callers such as
      // ChangeDirectory and RemoveDirectory tell the two apart.
      if (!found || !IsDirectory(HostChild(directory, *found))) return dos::kPathNotFound;
      directory = HostChild(directory, *found);
      out.components.push_back(*found);
      continue;
    }
    out.host_dir = directory;
    out.exists = found.has_value();
    if (found) {
      // Noted while the file exists, so that a program which deletes Prog.Pas and then creates
      // PROG.PAS gets the old spelling back from SpellNewName.
      RememberSpelling(directory, *found);
    } else {
      if (!allow_missing) return dos::kFileNotFound;
      found = SpellNewName(directory, wanted[i]);
    }
    out.components.push_back(*found);
    out.host_path = HostChild(directory, *found);
    out.is_directory = IsDirectory(out.host_path);
  }
  return dos::kOk;
}

// Chooses the host spelling of a name that does not exist yet: a remembered one, else the stem of
// a file in the directory that differs only in extension or case, else lower case. Beside
// Main.pas, MAIN.BAK becomes Main.bak; beside MAIN.PAS it becomes MAIN.BAK.
std::string DosFiles::SpellNewName(const std::string& host_dir, const std::string& name) const {
  auto known = known_spellings_.find(host_dir + "/" + Upper(name));
  if (known != known_spellings_.end()) return known->second;

  std::size_t dot = name.find_last_of('.');
  // Without a dot, substr gets npos and the whole name is the stem. A name such as ".cfg" has an
  // empty stem and skips the search, since it would otherwise match other names that begin with a
  // dot.
  std::string stem = name.substr(0, dot);
  if (!stem.empty()) {
    for (const Entry& entry : ListDirectory(host_dir)) {
      if (entry.directory) continue;
      std::size_t entry_dot = entry.name.find_last_of('.');
      std::string entry_stem = entry.name.substr(0, entry_dot);
      if (!EqualsNoCase(entry_stem, stem)) continue;
      if (dot == std::string::npos) return entry_stem;
      std::string extension = name.substr(dot + 1);
      std::string entry_extension =
          entry_dot == std::string::npos ? "" : entry.name.substr(entry_dot + 1);
      bool has_upper = std::any_of(entry_extension.begin(), entry_extension.end(),
                                   [](char c) { return c >= 'A' && c <= 'Z'; });
      bool has_lower = std::any_of(entry_extension.begin(), entry_extension.end(),
                                   [](char c) { return c >= 'a' && c <= 'z'; });
      // Upper case needs an upper-case letter and no lower-case one in the neighbour's extension.
      // A mixed, missing or digits-only extension gives lower case: beside Run.1, RUN.TXT becomes
      // Run.txt.
      return entry_stem + "." + (has_upper && !has_lower ? Upper(extension) : Lower(extension));
    }
  }
  return Lower(name);
}

void DosFiles::RememberSpelling(const std::string& host_dir, const std::string& name) {
  // The key has to be built exactly as SpellNewName builds it. Upper case makes all ASCII
  // spellings of a name share one entry, and the latest spelling seen replaces the earlier one.
  known_spellings_[host_dir + "/" + Upper(name)] = name;
}

// Turns a handle into its open file, or null for a number outside the table or a closed slot. The
// range test has to come before the subtraction, which would otherwise give an index outside
// handles_.
DosFiles::OpenFile* DosFiles::FileOf(std::uint16_t handle) {
  if (handle < kFirstHandle || handle >= kHandleLimit) return nullptr;
  OpenFile& file = handles_[handle - kFirstHandle];
  return file.fd >= 0 ? &file : nullptr;
}

// The lowest free slot is taken, so the number of a closed handle can soon stand for another file.
std::optional<std::size_t> DosFiles::FreeSlot() const {
  for (std::size_t slot = 0; slot < handles_.size(); ++slot)
    if (handles_[slot].fd < 0) return slot;
  return std::nullopt;
}

// Takes over fd: it ends up in the slot or is closed on failure, so the caller must not close it.
// Directories are refused here as well, because the host lets one be opened for reading and the
// name may have changed since Resolve looked. handle is set only on success.
std::uint16_t DosFiles::Adopt(std::size_t slot, int fd, OpenMode mode, std::uint16_t& handle) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return dos::kAccessDenied;
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return dos::kAccessDenied;
  }
  // Opened without blocking so that a FIFO cannot hang the open; I/O blocks as usual.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handles_[slot] = {fd, mode, S_ISREG(info.st_mode), false};
  handle = static_cast<std::uint16_t>(kFirstHandle + slot);
  return dos::kOk;
}

std::uint16_t DosFiles::Open(const std::string& dos_path, OpenMode mode, std::uint16_t& handle) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, false, path)) return error;
  if (!path.names_file) return Failed(dos::kFileNotFound, ENOENT);
  if (path.is_directory) return Failed(dos::kAccessDenied, EISDIR);
  // Found before the open, so a full table leaves no descriptor to close.
  std::optional<std::size_t> slot = FreeSlot();
  if (!slot) return Failed(dos::kTooManyOpenFiles, EMFILE);
  int access = mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kWrite ? O_WRONLY : O_RDWR;
  // O_CLOEXEC keeps the descriptor from programs the process starts, and O_NOCTTY keeps a terminal
  // opened by name from becoming the controlling one.
  int fd = open(path.host_path.c_str(), access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Failed(OpenError(errno), errno);
  return Adopt(*slot, fd, mode, handle);
}

std::uint16_t DosFiles::Create(const std::string& dos_path, std::uint16_t& handle,
                               std::uint32_t mode) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, true, path)) return error;
  if (!path.names_file) return Failed(dos::kFileNotFound, ENOENT);
  if (path.is_directory) return Failed(dos::kAccessDenied, EISDIR);
  // Checked before the open, which would already have emptied the file.
  std::optional<std::size_t> slot = FreeSlot();
  if (!slot) return Failed(dos::kTooManyOpenFiles, EMFILE);
  // The mode counts only when the file is new, and the host takes the umask off it; an existing
  // file keeps its permission bits and loses its contents.
  int fd =
      open(path.host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
           static_cast<mode_t>(mode & 07777));
  if (fd < 0) {
    const int host_error = errno;
    std::uint16_t error = OpenError(host_error);
    // A dangling link into a missing directory.
    return Failed(error == dos::kFileNotFound ? dos::kPathNotFound : error, host_error);
  }
  // components is not empty here: only a drive's root has none, and that was refused above as a
  // directory.
  RememberSpelling(path.host_dir, path.components.back());
  return Adopt(*slot, fd, OpenMode::kReadWrite, handle);
}

// Reads a regular file until count bytes are there or the file ends, so a smaller done with kOk
// means the end of the file. After a read fault done still holds what arrived before it.
std::uint16_t DosFiles::Read(std::uint16_t handle, void* buffer, std::uint32_t count,
                             std::uint32_t& done) {
  done = 0;
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  if (file->mode == OpenMode::kWrite) return dos::kAccessDenied;
  auto* bytes = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t got = read(file->fd, bytes + done, count - done);
    // A signal came before any data was read; the call is simply made again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return dos::kReadFault;
    if (got == 0) break;
    done += static_cast<std::uint32_t>(got);
    if (!file->regular) break;  // a device gives what it has; asking again could block
  }
  return dos::kOk;
}

std::uint16_t DosFiles::Write(std::uint16_t handle, const void* buffer, std::uint32_t count,
                              std::uint32_t& done) {
  done = 0;
  // The printer handle is served before the table is asked, and counts as invalid while no printer
  // is attached.
  if (handle == kPrinterHandle)
    return printer_ ? printer_->Write(buffer, count, done) : dos::kInvalidHandle;
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  if (file->mode == OpenMode::kRead) return dos::kAccessDenied;
  // Set before anything is written, so Close and Commit also sync a file whose write failed
  // halfway.
  file->written = true;
  if (count == 0) {
    // A DOS write of zero bytes sets the file's size to the current position: at 100 it cuts a
    // 300-byte file to 100 bytes, and behind the end it extends the file with zeros. A device has
    // no size to set, so nothing happens there.
    if (!file->regular) return dos::kOk;
    off_t position = lseek(file->fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate(file->fd, position) != 0) return WriteError(errno);
    return dos::kOk;
  }
  const auto* bytes = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t put = write(file->fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && DiskFull(errno)) {
      // Called only to record the reason text; the code it returns is not used, since the result
      // stays kOk.
      Failed(dos::kOk, errno);
      break;  // a short count tells the caller the disk is full
    }
    if (put < 0) return Failed(WriteError(errno), errno);
    if (put == 0) break;
    done += static_cast<std::uint32_t>(put);
  }
  return dos::kOk;
}

// The slot is freed whatever the host reports, so the handle is invalid afterwards even when an
// error is returned. The fsync brings out late write errors while they can still be reported to
// the program.
std::uint16_t DosFiles::Close(std::uint16_t handle) {
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  std::uint16_t result = dos::kOk;
  if (file->written && file->regular && fsync(file->fd) != 0)
    result = Failed(dos::kWriteFault, errno);
  // On Linux the descriptor is gone even when close reports EINTR, so that is no failure, and a
  // second close could hit a descriptor opened since.
  if (close(file->fd) != 0 && errno != EINTR) result = Failed(dos::kWriteFault, errno);
  *file = OpenFile{};
  return result;
}

// Writes the file through to the disk but keeps the handle open. written stays set, so a later
// Commit or the Close syncs again. For the printer handle it ends the print job instead.
std::uint16_t DosFiles::Commit(std::uint16_t handle) {
  if (handle == kPrinterHandle) return printer_ ? printer_->EndJob() : dos::kInvalidHandle;
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  if (file->written && file->regular && fsync(file->fd) != 0) return dos::kWriteFault;
  return dos::kOk;
}

// origin is 0 for the start, 1 for the current position and 2 for the end: in a 100-byte file,
// offset -10 from origin 2 gives 90. position is set only on success.
std::uint16_t DosFiles::Seek(std::uint16_t handle, std::int64_t offset, int origin,
                             std::uint32_t& position) {
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  std::int64_t base = 0;
  if (origin == 1) {
    base = lseek(file->fd, 0, SEEK_CUR);
  } else if (origin == 2) {
    struct stat info;
    base = fstat(file->fd, &info) == 0 ? info.st_size : -1;
  } else if (origin != 0) {
    return dos::kInvalidFunction;
  }
  // Something without a position, such as a pipe, ends here when origin is 1, as lseek gives -1
  // for it.
  if (base < 0) return dos::kInvalidFunction;
  std::int64_t target = base + offset;
  // Tested before the file is moved, so a refused seek leaves the position alone. A target above
  // FFFFFFFFh would not fit into position.
  if (target < 0 || target > std::numeric_limits<std::uint32_t>::max())
    return dos::kInvalidFunction;
  if (lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) return dos::kInvalidFunction;
  position = static_cast<std::uint32_t>(target);
  return dos::kOk;
}

std::uint16_t DosFiles::FileSize(std::uint16_t handle, std::uint32_t& size) {
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  struct stat info;
  if (fstat(file->fd, &info) != 0) return dos::kReadFault;
  // Beyond what DOS can count: as large as it can say, which every size check rejects.
  size = static_cast<std::uint32_t>(
      std::min<std::int64_t>(info.st_size, std::numeric_limits<std::uint32_t>::max()));
  return dos::kOk;
}

// A handle that is not open gives false, the same answer as a regular file.
bool DosFiles::IsDevice(std::uint16_t handle) {
  const OpenFile* file = FileOf(handle);
  return file != nullptr && !file->regular;
}

// Finds out by trying: it creates the file and removes it again, so missing rights, a read-only
// file system or a missing directory show up as the host's own errors. A name already taken gives
// access denied with the reason for an existing file.
std::uint16_t DosFiles::CanCreate(const std::string& dos_path) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, true, path)) return error;
  if (!path.names_file || path.is_directory) return Failed(dos::kAccessDenied, EISDIR);
  std::string host = path.host_path;
  struct stat info;
  if (lstat(host.c_str(), &info) == 0) {
    // Either not a link, or a link whose target exists: in both cases there is a file already.
    // lstat alone could not tell the second case from a dangling link.
    if (!S_ISLNK(info.st_mode) || stat(host.c_str(), &info) == 0)
      return Failed(dos::kAccessDenied, EEXIST);
    // A dangling link: a save would create the file it names.
    std::optional<std::string> target = EndOfLinks(host);
    if (!target) return Failed(dos::kPathNotFound, ELOOP);
    host = *target;
  }
  // With O_EXCL the open succeeds only for a file made by this very call, so the unlink below
  // cannot remove one that was there before.
  const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    const int host_error = errno;
    const std::uint16_t error = OpenError(host_error);
    // The last name is allowed to be missing, so ENOENT can only come from a directory on the way
    // to it, which is path not found to DOS.
    return Failed(error == dos::kFileNotFound ? dos::kPathNotFound : error, host_error);
  }
  close(fd);
  unlink(host.c_str());
  return dos::kOk;
}

// Gives the reason why an existing name cannot be edited as a plain file, or an empty text. Empty
// also covers a path that does not resolve, so it does not tell that the file exists.
std::string DosFiles::RegularFileProblem(const std::string& dos_path) {
  Resolved path;
  if (Resolve(dos_path, false, path) != dos::kOk) return "";
  struct stat info;
  if (stat(path.host_path.c_str(), &info) != 0) return "";  // a dangling link names nothing yet
  if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(info.st_mode)) return "Is a named pipe";
  if (S_ISSOCK(info.st_mode)) return "Is a socket";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "Is a device";
  if (!S_ISREG(info.st_mode)) return "Not a regular file";
  // Tries reading and writing together without O_CREAT or O_TRUNC, so the contents stay as they
  // are. Pipes, sockets and devices were answered above and are not opened, as opening them can
  // have effects of its own.
  const int fd = open(path.host_path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "";
}

// Hands code back unchanged, so a return statement can set the reason text in the same step. error
// is a host errno value.
std::uint16_t DosFiles::Failed(std::uint16_t code, int error) {
  last_error_reason_ = std::strerror(error);
  return code;
}

std::uint16_t DosFiles::Delete(const std::string& dos_path) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, false, path)) return error;
  if (!path.names_file) return dos::kFileNotFound;
  struct stat info;
  // lstat and unlink look at the name itself: deleting a link removes the link and leaves its
  // target, even when that is a directory.
  if (lstat(path.host_path.c_str(), &info) != 0) return dos::kFileNotFound;
  if (S_ISDIR(info.st_mode)) return dos::kAccessDenied;
  if (unlink(path.host_path.c_str()) != 0)
    return Failed(errno == ENOENT ? dos::kFileNotFound : dos::kAccessDenied, errno);
  return dos::kOk;
}

// Renames a file or directory without replacing anything, and only within one drive letter. When
// the source is a link, the file at the end of the chain is renamed in its own directory and the
// links are not touched.
std::uint16_t DosFiles::Rename(const std::string& from, const std::string& to) {
  Resolved source;
  if (std::uint16_t error = Resolve(from, false, source)) return error;
  if (!source.names_file) return dos::kFileNotFound;
  if (source.components.empty()) return dos::kAccessDenied;  // the drive's root itself
  Resolved target;
  if (std::uint16_t error = Resolve(to, true, target)) return error;
  if (!target.names_file) return dos::kPathNotFound;
  if (target.drive != source.drive) return dos::kNotSameDevice;
  // Names match without regard to case, so a rename that only changes the case of a name is
  // refused here too. The test also guarantees a component for back() below, as a drive's root
  // always exists.
  if (target.exists) return Failed(dos::kAccessDenied, EEXIST);

  std::string old_path = source.host_path;
  std::string new_dir = target.host_dir;
  std::string new_name = target.components.back();
  struct stat info;
  if (lstat(old_path.c_str(), &info) != 0) return dos::kFileNotFound;
  if (S_ISLNK(info.st_mode)) {
    // Follow the chain to the file itself and rename that in its own directory.
    for (int hop = 0; S_ISLNK(info.st_mode); ++hop) {
      if (hop == kMaxLinkHops) return dos::kFileNotFound;
      std::string link(static_cast<std::size_t>(info.st_size) + 256, '\0');
      ssize_t length = readlink(old_path.c_str(), link.data(), link.size());
      if (length < 0) return dos::kFileNotFound;
      link.resize(static_cast<std::size_t>(length));
      while (link.size() > 1 && link.back() == '/') link.pop_back();
      // The path is followed by hand instead of with realpath so that old_path ends as the name of
      // the file itself, ready to be renamed.
      old_path = !link.empty() && link[0] == '/' ? link : HostChild(HostParent(old_path), link);
      if (lstat(old_path.c_str(), &info) != 0) return dos::kFileNotFound;
    }
    new_dir = HostParent(old_path);
    // The first test looked in the directory of the link. The file may lie elsewhere, so whether
    // the name is free and how it is spelled have to be settled again for that directory.
    if (FindEntry(new_dir, target.dos_name)) return dos::kAccessDenied;
    new_name = SpellNewName(new_dir, target.dos_name);
  }

  std::string new_path = HostChild(new_dir, new_name);
  // RENAME_NOREPLACE closes the gap between the check above and the rename.
  int result = renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE);
  // Not every file system or kernel knows the flag. Plain rename would silently replace an
  // existing file, so the name is looked up once more right before it.
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    if (lstat(new_path.c_str(), &info) == 0) return dos::kAccessDenied;
    result = rename(old_path.c_str(), new_path.c_str());
  }
  if (result != 0) {
    Failed(dos::kOk, errno);
    switch (errno) {
      case EXDEV:
        return dos::kNotSameDevice;
      case ENOENT:
        return dos::kFileNotFound;
      default:  // EEXIST, EACCES, EPERM, EROFS, EBUSY, EISDIR, ENOTDIR, ...
        return dos::kAccessDenied;
    }
  }
  RememberSpelling(new_dir, new_name);
  return dos::kOk;
}

// Renames source over target, replacing an existing file in one step, so that others find the old
// file or the new one under the name. Links are not followed: a link at the target is replaced
// itself, and a link as source is moved as a link.
std::uint16_t DosFiles::Replace(const std::string& from, const std::string& to) {
  Resolved source;
  if (std::uint16_t error = Resolve(from, false, source)) return error;
  if (!source.names_file) return dos::kFileNotFound;
  if (source.components.empty()) return dos::kAccessDenied;
  Resolved target;
  if (std::uint16_t error = Resolve(to, true, target)) return error;
  // A target such as "C:\.." names a file by its form but has no component left, so both are
  // tested before back() is used.
  if (!target.names_file || target.components.empty()) return dos::kPathNotFound;
  if (target.drive != source.drive) return dos::kNotSameDevice;
  if (target.is_directory) return dos::kAccessDenied;
  const std::string& new_name = target.components.back();
  if (rename(source.host_path.c_str(), HostChild(target.host_dir, new_name).c_str()) != 0) {
    switch (errno) {
      case EXDEV:
        return dos::kNotSameDevice;
      case ENOENT:
        return dos::kFileNotFound;
      default:
        return dos::kAccessDenied;
    }
  }
  RememberSpelling(target.host_dir, new_name);
  return dos::kOk;
}

// Like Create, but never opens or empties a file that is already there. An existing name, a
// directory or a dangling link included, gives file exists, which also covers the drive's root and
// so leaves components.back() valid.
std::uint16_t DosFiles::CreateNew(const std::string& dos_path, std::uint16_t& handle,
                                  std::uint32_t mode) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, true, path)) return error;
  if (!path.names_file) return dos::kFileNotFound;
  if (path.exists) return dos::kFileExists;
  std::optional<std::size_t> slot = FreeSlot();
  if (!slot) return dos::kTooManyOpenFiles;
  // O_EXCL also refuses a link, dangling or not, made since the check above.
  const int fd =
      open(path.host_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
           static_cast<mode_t>(mode & 07777));
  if (fd < 0) return Failed(errno == EEXIST ? dos::kFileExists : OpenError(errno), errno);
  RememberSpelling(path.host_dir, path.components.back());
  return Adopt(*slot, fd, OpenMode::kReadWrite, handle);
}

// stat follows links, so a dangling link gives kNone. A pipe or socket counts as a device like the
// real ones, as does whatever else is neither file nor directory.
DosFiles::Kind DosFiles::KindOf(const std::string& dos_path) {
  Resolved path;
  struct stat info;
  if (Resolve(dos_path, false, path) != dos::kOk || stat(path.host_path.c_str(), &info) != 0)
    return Kind::kNone;
  if (S_ISREG(info.st_mode)) return Kind::kRegular;
  if (S_ISDIR(info.st_mode)) return Kind::kDirectory;
  return Kind::kDevice;
}

// The permission bits with set-user-ID, set-group-ID and sticky, in the form Create and CreateNew
// take as mode. Links are followed, so the bits are those of the file itself.
std::optional<std::uint32_t> DosFiles::HostMode(const std::string& dos_path) {
  Resolved path;
  if (Resolve(dos_path, false, path) || !path.names_file) return std::nullopt;
  struct stat info;
  if (stat(path.host_path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_mode & 07777);
}

// A count above 1 means that the file has further names on the host; Replace would leave those
// with the old contents.
std::optional<std::uint32_t> DosFiles::HostLinkCount(const std::string& dos_path) {
  Resolved path;
  if (Resolve(dos_path, false, path) || !path.names_file) return std::nullopt;
  struct stat info;
  if (stat(path.host_path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_nlink);
}

// Gives the open file the owner, permission bits and extended attributes of another file; times
// are not copied. A step that fails does not end the work: as much as possible is carried over,
// access denied is returned at the end, and the reason text is that of the last failure.
std::uint16_t DosFiles::CopyFileAttributes(const std::string& from, std::uint16_t handle) {
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  Resolved path;
  if (std::uint16_t error = Resolve(from, false, path)) return error;
  struct stat old_info, new_info;
  if (stat(path.host_path.c_str(), &old_info) != 0) return Failed(dos::kFileNotFound, errno);
  if (fstat(file->fd, &new_info) != 0) return Failed(dos::kAccessDenied, errno);
  std::uint16_t result = dos::kOk;
  // The owner first: giving it clears the set-user-ID and set-group-ID bits, which the
  // permission bits put back.
  if ((new_info.st_uid != old_info.st_uid || new_info.st_gid != old_info.st_gid) &&
      fchown(file->fd, old_info.st_uid, old_info.st_gid) != 0)
    result = Failed(dos::kAccessDenied, errno);
  if (fchmod(file->fd, old_info.st_mode & 07777) != 0) result = Failed(dos::kAccessDenied, errno);

  const char* const old_path = path.host_path.c_str();
  const auto old_names =
      AttributeNames([&](char* list, std::size_t size) { return listxattr(old_path, list, size); });
  if (!old_names) {
    if (errno == ENOTSUP) return result;  // the file system keeps none
    return Failed(dos::kAccessDenied, errno);
  }
  // The host sets the security attributes of a new file itself, and may refuse other values.
  const auto security = [](const std::string& name) { return name.rfind("security.", 0) == 0; };
  // What the new file was given by itself and the old one lacks (an access ACL from the
  // directory's default ACL) goes.
  const auto new_names = AttributeNames(
      [&](char* list, std::size_t size) { return flistxattr(file->fd, list, size); });
  // When the new file's names cannot be listed, value_or gives an empty list: nothing is removed
  // and no error is reported for it.
  for (const std::string& name : new_names.value_or(std::vector<std::string>{}))
    if (!security(name) &&
        std::find(old_names->begin(), old_names->end(), name) == old_names->end() &&
        fremovexattr(file->fd, name.c_str()) != 0)
      result = Failed(dos::kAccessDenied, errno);
  std::string value;
  for (const std::string& name : *old_names) {
    // Asks for the size first, then for the value. If the value has grown in between, the second
    // call fails, and a negative length from either call is handled below like a failed copy.
    ssize_t length = getxattr(old_path, name.c_str(), nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = getxattr(old_path, name.c_str(), value.data(), value.size());
    }
    if ((length < 0 || fsetxattr(file->fd, name.c_str(), value.data(),
                                 static_cast<std::size_t>(length), 0) != 0) &&
        !security(name))
      result = Failed(dos::kAccessDenied, errno);
  }
  return result;
}

// With flags 0 the host judges for the real user and group of the process. A read-only file system
// gives false even when the write bits are set.
bool DosFiles::Writable(const std::string& dos_path) {
  Resolved path;
  if (Resolve(dos_path, false, path) || !path.names_file) return false;
  return faccessat(AT_FDCWD, path.host_path.c_str(), W_OK, 0) == 0;
}

// Gives the DOS path of the file a link leads to. Each case without a better answer, such as a
// path that does not resolve or is no link, returns the path as it was passed in.
std::string DosFiles::ResolveLinks(const std::string& dos_path) {
  Resolved path;
  if (Resolve(dos_path, false, path) || !path.exists) return dos_path;
  struct stat info;
  if (lstat(path.host_path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return dos_path;
  // realpath also resolves links among the directories on the way. It allocates the result, which
  // has to be freed once the components are copied out.
  char* real = realpath(path.host_path.c_str(), nullptr);
  if (!real) return dos_path;  // a dangling link: saving through it creates the target
  const std::vector<std::string> target = HostComponents(real, "/");
  std::free(real);
  // The drive of the path when the target lies inside it, else the host root drive Z:.
  for (char letter : {path.drive, 'Z'}) {
    auto drive = drives_.find(letter);
    if (drive == drives_.end()) continue;
    const std::vector<std::string> root = HostComponents(drive->second.host_root, "/");
    // The target has to lie below the root, not be the root itself. With C: at /srv/c, a link to
    // /srv/c/x/y gives C:\x\y and one to /etc/z gives Z:\etc\z.
    if (target.size() > root.size() && std::equal(root.begin(), root.end(), target.begin()))
      return std::string(1, letter) + ":\\" +
             Join(std::vector<std::string>(
                      target.begin() + static_cast<std::ptrdiff_t>(root.size()), target.end()),
                  '\\');
  }
  return dos_path;
}

// A missing last component is allowed, so for a new file this is the path, in the spelling, that
// Create would use at this moment. nullopt means that a directory or the drive is missing.
std::optional<std::string> DosFiles::HostPath(const std::string& dos_path) {
  Resolved path;
  if (Resolve(dos_path, true, path)) return std::nullopt;
  return path.host_path;
}

// Finds the shortest DOS form by comparing text, without asking the disk. With C: at /srv/c and
// its current directory SRC, /srv/c/SRC/a.pas gives a.pas, or C:a.pas when another drive is
// current; /srv/c/b.pas gives C:\b.pas and /etc/x gives Z:\etc\x.
std::string DosFiles::DosFormOfHostPath(const std::string& host_path) const {
  std::vector<std::string> components = HostComponents(host_path, host_cwd_);
  const Drive& c = drives_.at('C');
  std::vector<std::string> root = HostComponents(c.host_root, "/");
  // Whole components are compared, so /srv/cx does not count as inside /srv/c. The size test comes
  // first because std::equal reads as many components as root has.
  if (components.size() < root.size() || !std::equal(root.begin(), root.end(), components.begin()))
    return "Z:\\" + Join(components, '\\');

  std::vector<std::string> inside(components.begin() + static_cast<std::ptrdiff_t>(root.size()),
                                  components.end());
  std::vector<std::string> cwd = Split(c.current_directory, IsSeparator);
  std::string drive = current_drive_ == 'C' ? "" : "C:";
  if (inside.size() < cwd.size() || !std::equal(cwd.begin(), cwd.end(), inside.begin()))
    return "C:\\" + Join(inside, '\\');
  std::string relative =
      Join(std::vector<std::string>(inside.begin() + static_cast<std::ptrdiff_t>(cwd.size()),
                                    inside.end()),
           '\\');
  // An empty rest is the current directory itself, written as ".".
  return drive + (relative.empty() ? "." : relative);
}

namespace {

constexpr const char* kDosAttribName = "user.DOSATTRIB";

// The value of user.DOSATTRIB of a host path (through links), empty when it has none.
std::string DosAttribValue(const std::string& host_path) {
  char value[256];
  // A value longer than the buffer makes getxattr fail, and the file then counts as having none.
  const ssize_t size = getxattr(host_path.c_str(), kDosAttribName, value, sizeof value);
  return size > 0 ? std::string(value, static_cast<std::size_t>(size)) : std::string();
}

// What DOS sees of a host file; host_path gives its DOS attributes where it keeps them.
DosFiles::FileInfo InfoOf(const struct stat& st, const std::string& host_path) {
  DosFiles::FileInfo info;
  info.directory = S_ISDIR(st.st_mode);
  info.regular = S_ISREG(st.st_mode);
  // Only the owner's write bit decides; those of group and others are not looked at.
  info.read_only = (st.st_mode & S_IWUSR) == 0;
  info.size = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), 0xFFFFFFFFu));
  info.mtime = st.st_mtime;
  constexpr std::uint8_t kKept =
      DosFiles::kReadOnly | DosFiles::kHidden | DosFiles::kSystem | DosFiles::kArchive;
  std::optional<std::uint32_t> kept;
  // List passes an empty path when its caller wants no stored attributes, which saves a host call
  // for each entry.
  if (!host_path.empty() && (info.directory || info.regular))
    kept = DecodeDosAttrib(DosAttribValue(host_path));
  if (kept) {
    // The mask drops the directory bit and unknown bits of the stored value; whether it is a
    // directory is taken from the host below.
    info.attributes = static_cast<std::uint8_t>(*kept & kKept);
    if (info.attributes & DosFiles::kReadOnly) info.read_only = true;
  } else if (!info.directory) {
    // A file without a stored value counts as archive, so one with mode 0444 shows archive and
    // read-only. Once a value is stored, archive is set only when that value has it.
    info.attributes = DosFiles::kArchive;
  }
  if (info.read_only && !info.directory) info.attributes |= DosFiles::kReadOnly;
  if (info.directory) info.attributes |= DosFiles::kDirectoryBit;
  return info;
}

}  // namespace

// The new directory gets mode 0777 less the umask. An existing name is refused whether file or
// directory, and so is the drive's root.
std::uint16_t DosFiles::MakeDirectory(const std::string& dos_path) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, true, path)) return error;
  if (!path.names_file || path.exists) return dos::kAccessDenied;
  if (mkdir(path.host_path.c_str(), 0777) != 0)
    return errno == ENOENT || errno == ENOTDIR ? dos::kPathNotFound : dos::kAccessDenied;
  RememberSpelling(path.host_dir, path.components.back());
  return dos::kOk;
}

std::uint16_t DosFiles::RemoveDirectory(const std::string& dos_path) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, false, path))
    return error == dos::kFileNotFound ? dos::kPathNotFound : error;
  if (!path.is_directory) return dos::kPathNotFound;
  const Drive& drive = drives_.at(path.drive);
  // A drive's current directory has to stay, since relative paths on it start there. Both sides
  // hold host spellings joined by backslashes, so the way the caller wrote the path does not
  // matter.
  if (path.components.empty() || Join(path.components, '\\') == drive.current_directory)
    return dos::kAccessDenied;
  if (rmdir(path.host_path.c_str()) != 0) return dos::kAccessDenied;
  return dos::kOk;
}

std::uint16_t DosFiles::Stat(const std::string& dos_path, FileInfo& info) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, false, path)) return error;
  struct stat st;
  if (stat(path.host_path.c_str(), &st) != 0) return dos::kFileNotFound;
  info = InfoOf(st, path.host_path);
  return dos::kOk;
}

// Read-only is kept in the write bits: setting it clears all three. Clearing it gives back those
// the umask allows and always the owner's: mode 0444 becomes 0644 under umask 022.
std::uint16_t DosFiles::SetReadOnly(const std::string& dos_path, bool read_only) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, false, path)) return error;
  struct stat st;
  if (stat(path.host_path.c_str(), &st) != 0) return dos::kFileNotFound;
  mode_t mode = st.st_mode & 07777;
  if (read_only) {
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  } else {
    // umask returns the old mask only by setting a new one, so the second call puts it back at
    // once.
    const mode_t mask = umask(0);
    umask(mask);
    mode |= static_cast<mode_t>((S_IWUSR | S_IWGRP | S_IWOTH) & ~mask) | S_IWUSR;
  }
  if (chmod(path.host_path.c_str(), mode) != 0) return dos::kAccessDenied;
  return dos::kOk;
}

// Keeps the attributes in two places: all four bits in the extended attribute, and read-only in
// the file's write bits too. A directory gets only the extended attribute, so its write bits stay
// as they are.
std::uint16_t DosFiles::SetAttributes(const std::string& dos_path, std::uint8_t attributes) {
  Resolved path;
  if (std::uint16_t error = Resolve(dos_path, false, path)) return error;
  struct stat st;
  if (stat(path.host_path.c_str(), &st) != 0) return dos::kFileNotFound;
  const bool directory = S_ISDIR(st.st_mode);
  // The host lets only a writer change a user attribute: the owner's write bit comes first,
  // read-only is set last.
  if (!directory && (st.st_mode & S_IWUSR) == 0 &&
      chmod(path.host_path.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0)
    return Failed(dos::kAccessDenied, errno);
  // The directory bit comes from the host, whatever the caller passed.
  std::uint32_t bits = attributes & (kReadOnly | kHidden | kSystem | kArchive);
  if (directory) bits |= kDirectoryBit;
  const std::string value = EncodeDosAttrib(bits, DosAttribValue(path.host_path));
  // Held until read-only is done, so that this bit is stored even where the file system takes no
  // user attributes.
  int error = 0;
  if (setxattr(path.host_path.c_str(), kDosAttribName, value.data(), value.size(), 0) != 0)
    error = errno;
  if (!directory) {
    if (std::uint16_t failed = SetReadOnly(dos_path, (attributes & kReadOnly) != 0)) return failed;
  }
  // A file system without user attributes keeps only read-only (the write bits).
  if (error != 0 && error != ENOTSUP && error != EOPNOTSUPP)
    return Failed(dos::kAccessDenied, error);
  return dos::kOk;
}

// Entries come in the byte order of their host names, upper case before lower case. With
// attributes false the stored values are not read, and the attributes come from the mode alone.
std::uint16_t DosFiles::List(const std::string& dos_directory, std::vector<DirectoryEntry>& entries,
                             bool attributes) {
  entries.clear();
  Resolved path;
  if (Resolve(dos_directory, false, path)) return dos::kPathNotFound;
  if (!path.is_directory) return dos::kPathNotFound;
  for (const Entry& entry : ListDirectory(path.host_path)) {
    struct stat st;
    const std::string child = HostChild(path.host_path, entry.name);
    // A dangling link, or a file deleted since the listing, is left out instead of failing the
    // whole list.
    if (stat(child.c_str(), &st) != 0) continue;
    entries.push_back({entry.name, InfoOf(st, attributes ? child : std::string())});
  }
  return dos::kOk;
}

std::uint16_t DosFiles::FileTime(std::uint16_t handle, std::int64_t& mtime) {
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  struct stat st;
  if (fstat(file->fd, &st) != 0) return dos::kAccessDenied;
  mtime = st.st_mtime;
  return dos::kOk;
}

std::uint16_t DosFiles::SetFileTime(std::uint16_t handle, std::int64_t mtime) {
  OpenFile* file = FileOf(handle);
  if (!file) return dos::kInvalidHandle;
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Tells the host to leave the access time alone; tv_sec is then ignored.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
  if (futimens(file->fd, times) != 0) return dos::kAccessDenied;
  return dos::kOk;
}

std::uint16_t DosFiles::DiskSpace(char letter, std::uint64_t& free_bytes,
                                  std::uint64_t& total_bytes) {
  auto drive = drives_.find(AsciiUpper(letter));
  if (drive == drives_.end()) return dos::kInvalidDrive;
  struct statvfs fs;
  if (statvfs(drive->second.host_root.c_str(), &fs) != 0) return dos::kInvalidDrive;
  // f_bavail leaves out the blocks reserved for the superuser, so free can be 0 while the disk
  // still has some. The cast comes before the product, which could overflow a narrower type.
  free_bytes = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  total_bytes = static_cast<std::uint64_t>(fs.f_blocks) * fs.f_frsize;
  return dos::kOk;
}

// Maps one drive for each valid setting in a null-terminated environment list. A bad setting adds
// a message and is skipped, so the others still take effect; an empty result means that there was
// nothing to complain about.
std::vector<std::string> MapDrivesFromEnvironment(DosFiles& files, char** environment) {
  constexpr std::string_view kPrefix = "CORVANE_DRIVE_";
  std::vector<std::string> problems;
  for (char** entry = environment; *entry; ++entry) {
    const std::string_view setting(*entry);
    if (setting.substr(0, kPrefix.size()) != kPrefix) continue;
    const std::string_view rest = setting.substr(kPrefix.size());
    const std::string name(setting.substr(0, setting.find('=')));
    const char letter = rest.empty() ? '\0' : AsciiUpper(rest[0]);
    // The second character has to be "=", which turns away longer names such as CORVANE_DRIVE_DX.
    // The size test comes first and keeps rest[1] inside the text.
    if (rest.size() < 2 || rest[1] != '=' || letter < 'D' || letter > 'Y') {
      problems.push_back(name + ": only the drives D to Y can be mapped (CORVANE_DRIVE_D to " +
                         "CORVANE_DRIVE_Y)");
      continue;
    }
    const std::string directory(rest.substr(2));
    struct stat status {};
    if (directory.empty()) {
      problems.push_back(name + ": names no directory");
      continue;
    }
    if (stat(directory.c_str(), &status) != 0) {
      problems.push_back(name + "=" + directory + ": " + std::strerror(errno));
      continue;
    }
    if (!S_ISDIR(status.st_mode)) {
      problems.push_back(name + "=" + directory + ": " + std::strerror(ENOTDIR));
      continue;
    }
    files.MapDrive(letter, directory);
  }
  return problems;
}

}  // namespace corvane
