// INT 21h handle functions: create, open, close, read, write, seek, delete, attributes, IOCTL,
// dup, rename, file date and time, temporary and new files, commit, extended open. Files go
// through DosFiles, so no path leaves the drives; buffers are cut at the end of the machine's
// memory and the ROM takes no data.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "dos/bios.h"
#include "dos/services.h"

namespace corvane::dos {

// Serves each call through a handler that takes its arguments from the guest's registers and
// memory and ends in r.Succeed or pc.Fail. Paths are tested for device names before the host's
// files are touched; handles are looked up for the current PSP, and the kind of the open file
// picks the console, a port, the printer or a host file. A call that has to wait for input or a
// port returns with neither result set and is made again. What must outlive such a wait is
// therefore kept in pc, as the pending console line and the progress of a device write, and not in
// locals.
std::string DeviceName(const std::string& path) {
  std::string name = path.substr(
      path.find_last_of("\\/:") == std::string::npos ? 0 : path.find_last_of("\\/:") + 1);
  // Without a dot, find gives npos and the whole name stays. "C:\DIR\con.txt" ends as "CON", so an
  // extension does not hide a device.
  name = name.substr(0, name.find('.'));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return name;
}

// The name must match in full: "COM1.TXT" is a device, "COM5" is not. The port may be null when
// the caller needs only the kind, and it is written only on a match.
DeviceKind DeviceNamed(const std::string& path, std::uint8_t* port) {
  struct Device {
    const char* name;
    DeviceKind kind;
    std::uint8_t port;
  };
  // Ports count from 0 and index the BIOS's port tables, so AUX shares port 0 with COM1 and PRN
  // shares it with LPT1.
  static constexpr Device kDevices[] = {
      {"CON", DeviceKind::kConsole, 0},   {"NUL", DeviceKind::kNull, 0},
      {"CLOCK$", DeviceKind::kNull, 0},   {"AUX", DeviceKind::kSerial, 0},
      {"COM1", DeviceKind::kSerial, 0},   {"COM2", DeviceKind::kSerial, 1},
      {"COM3", DeviceKind::kSerial, 2},   {"COM4", DeviceKind::kSerial, 3},
      {"PRN", DeviceKind::kParallel, 0},  {"LPT1", DeviceKind::kParallel, 0},
      {"LPT2", DeviceKind::kParallel, 1}, {"LPT3", DeviceKind::kParallel, 2},
  };
  const std::string name = DeviceName(path);
  for (const Device& device : kDevices) {
    if (name != device.name) continue;
    if (port) *port = device.port;
    return device.kind;
  }
  return DeviceKind::kFree;
}

// Gives 0 when the device may be used from this path. A bare name has no directory to check; a bad
// drive keeps its own error, and other failures, or a path that is no directory, become path not
// found.
std::uint16_t DeviceDirectoryError(Pc& pc, const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return 0;
  std::string directory = path.substr(0, cut + 1);
  // The forms "\", "C:" and "C:\" must keep their last character, since without it they would name
  // something else. Any other directory loses its separator: "C:\DIR\" is looked up as "C:\DIR".
  const bool root = directory.size() == 1 || (directory.size() >= 2 && directory.back() == ':') ||
                    (directory.size() == 3 && directory[1] == ':');
  if (!root) directory.pop_back();
  DosFiles::FileInfo info;
  const std::uint16_t error = pc.machine.files.Stat(directory, info);
  if (error == dos::kInvalidDrive) return error;
  return error || !info.directory ? dos::kPathNotFound : 0;
}

namespace {

std::string PathAt(Pc& pc, std::uint16_t segment, std::uint16_t offset) {
  return pc.memory.String(GuestMemory::Linear(segment, offset), 128);
}

// DOS acts only on the host's regular files and directories: a device node, FIFO or socket
// reached through a drive is access denied, so that no program can remove or rename one.
bool IsHostDevice(Pc& pc, const std::string& path) {
  return pc.machine.files.KindOf(path) == DosFiles::Kind::kDevice;
}

// A file that is missing or cannot be looked up counts as writable here, so that the operation
// that follows reports its own error.
bool IsReadOnly(Pc& pc, const std::string& path) {
  DosFiles::FileInfo info;
  return pc.machine.files.Stat(path, info) == 0 && !info.directory &&
         (info.attributes & DosFiles::kReadOnly);
}

// Used for devices, which hold no host handle, so nothing has to be closed when the table refuses
// the entry.
void ReturnHandle(Pc& pc, Registers& r, OpenFile file) {
  std::uint16_t handle = 0;
  if (std::uint16_t error = pc.handles.Add(pc.psp, std::move(file), handle)) {
    pc.Fail(r, error);
    return;
  }
  r.ax = handle;
  r.Succeed();
}

// Opens or creates a file, or a device by its name, and gives it a handle of the program.
void OpenPath(Pc& pc, Registers& r, const std::string& path, std::uint8_t mode, bool create,
              std::uint16_t attributes) {
  // Tested before anything on the host is opened or created, so a program with a full table leaves
  // no new file behind.
  if (!pc.handles.HasFreeHandle(pc.psp)) return pc.Fail(r, dos::kTooManyOpenFiles);
  std::uint8_t port = 0;
  const DeviceKind device = DeviceNamed(path, &port);
  if (device != DeviceKind::kFree) {
    if (std::uint16_t error = DeviceDirectoryError(pc, path)) return pc.Fail(r, error);
    OpenFile file;
    file.kind = device;
    file.port = port;
    file.mode = mode;
    file.dos_path = path;
    return ReturnHandle(pc, r, file);
  }
  if (IsHostDevice(pc, path)) return pc.Fail(r, dos::kAccessDenied);
  // The low three bits of the mode are the access: 0 read, 1 write, 2 both. Mode 42h gives 2; a
  // create counts as 2 whatever the mode says.
  const int access = create ? 2 : mode & 7;
  if (access > 2) return pc.Fail(r, dos::kInvalidAccess);
  // This also stops a create over an existing read-only file. A new name passes, because
  // IsReadOnly is false for a missing file.
  if (access != 0 && IsReadOnly(pc, path)) return pc.Fail(r, dos::kAccessDenied);
  std::uint16_t host = 0;
  std::uint16_t error = 0;
  if (create) {
    // The read-only bit of a new file is given through the host's permissions, 0444 in place of
    // 0666. Hidden and system have no such form and need the SetAttributes call below.
    error = pc.machine.files.Create(path, host, (attributes & 1) ? 0444 : 0666);
    if (!error && (attributes & (DosFiles::kHidden | DosFiles::kSystem)))
      pc.machine.files.SetAttributes(
          path, static_cast<std::uint8_t>((attributes & 0x07) | DosFiles::kArchive));
  } else {
    error = pc.machine.files.Open(path, static_cast<OpenMode>(access), host);
  }
  if (error) return pc.Fail(r, error);
  // The host handle belongs to no table entry yet, so each failure from here on must close it.
  if (pc.machine.files.IsDevice(host)) {  // put in the name's place since the check
    pc.machine.files.Close(host);
    return pc.Fail(r, dos::kAccessDenied);
  }
  OpenFile file;
  file.kind = DeviceKind::kFile;
  file.host_handle = host;
  // The caller's mode is stored, not the access used above; Read and Write test it on each later
  // call.
  file.mode = mode;
  file.dos_path = path;
  std::uint16_t handle = 0;
  if ((error = pc.handles.Add(pc.psp, file, handle))) {
    pc.machine.files.Close(host);
    return pc.Fail(r, error);
  }
  r.ax = handle;
  r.Succeed();
}

// CX holds the attributes of the new file, and the handle is open for reading and writing.
void Create(Pc& pc, Registers& r) {  // 3Ch
  OpenPath(pc, r, PathAt(pc, r.ds, r.dx), 2, true, r.cx);
}

void Open(Pc& pc, Registers& r) {  // 3Dh
  OpenPath(pc, r, PathAt(pc, r.ds, r.dx), r.al(), false, 0);
}

void Close(Pc& pc, Registers& r) {  // 3Eh
  if (std::uint16_t error = pc.handles.Close(pc.psp, r.bx)) return pc.Fail(r, error);
  r.Succeed();
}

// Reads from the console: one edited line, handed out with CR LF over as many reads as it takes.
bool ReadConsole(Pc& pc, Registers& r, std::vector<std::uint8_t>& data, std::uint16_t count) {
  // A new line is fetched only once the last one has been handed out in full. The input stream is
  // taken when there is one, the line editor otherwise.
  if (pc.console_pending.empty() && pc.stream()) {
    // The whole line, however long: the input of a tool is data, none of it is dropped. At the
    // end of the input the last line comes as it stands, then reads give 0 bytes.
    bool ended = false;
    // False means the line is not finished. Nothing is pending yet, and what has been gathered
    // stays in pc.line_input for the repeated call.
    if (!ReadStreamLine(pc, r, std::string::npos, ended)) return false;
    pc.console_pending = pc.line_input.text + (ended ? "" : "\r\n");
    // Cleared as soon as the text is taken, or the next line would begin with this one's
    // characters.
    pc.line_input = Pc::LineInput{};
  } else if (pc.console_pending.empty()) {
    if (!EditConsoleLine(pc, r, 126)) return false;
    ConsoleOut(pc, '\n');
    pc.console_pending = pc.line_input.text + "\r\n";
    pc.line_input = Pc::LineInput{};
  }
  // With "AB" typed and a count of 3, this read gives A, B and CR; the LF stays pending and the
  // next read gets it without a new line being edited.
  const std::size_t n = std::min<std::size_t>(count, pc.console_pending.size());
  data.assign(pc.console_pending.begin(), pc.console_pending.begin() + static_cast<long>(n));
  pc.console_pending.erase(0, n);
  return true;
}

// The serial and parallel devices go through the ports as DOS's drivers do, by the BIOS: COMn
// is the BIOS's serial port n (40:00h), LPTn its printer n (40:08h), each byte moved as INT 14h
// and 17h move it, with their waits and time-outs. A parallel port wired to the printer prints.
// A port that is absent or does not answer is a read or write fault.
Uart* SerialOf(Pc& pc, const OpenFile& file) {
  // The BIOS table holds one word per port, so COM2, port 1, has its address at 40:02h. It is read
  // anew on each call, so a program's change to the table takes effect.
  return pc.port_devices.SerialAt(
      pc.memory.Word(kBiosDataSegment, static_cast<std::uint16_t>(2 * file.port)));
}

ParallelPort* ParallelOf(Pc& pc, const OpenFile& file) {
  const std::uint16_t base =
      pc.memory.Word(kBiosDataSegment, static_cast<std::uint16_t>(0x08 + 2 * file.port));
  // A zero word in the table means that no such printer port exists.
  return base ? pc.port_devices.ParallelAt(base) : nullptr;
}

// The port is recognised by its address, not by its number: if a program swaps the BIOS's LPT1 and
// LPT2 words, the wiring follows the address.
bool PrintsOnPrinter(Pc& pc, const OpenFile& file) {
  const std::uint16_t base =
      pc.memory.Word(kBiosDataSegment, static_cast<std::uint16_t>(0x08 + 2 * file.port));
  for (int i = 0; i < PortSettings::kParallelPorts; ++i)
    if (base && PortDevices::kParallelBases[i] == base)
      return pc.machine.host_ports.settings.lpt[i].wiring == PortWiring::kPrinter;
  return false;
}

// A write to a device in progress: a byte that must wait makes the call be made again, and
// the next call goes on where this one stopped.
struct DeviceWrite final : Pc::GroupState {
  // The registers and PSP that tell one write from another. They must all be equal before a
  // repeated call may go on from the saved place.
  struct Call {
    std::uint16_t psp = 0, handle = 0, count = 0, segment = 0, offset = 0;
    bool operator==(const Call&) const = default;
  };
  bool active = false;
  Call call;
  // Bytes already sent, and so the index of the next one.
  std::uint16_t done = 0;
};

void WriteDevice(Pc& pc, Registers& r, const OpenFile& file,
                 const std::vector<std::uint8_t>& data) {
  // The printer takes the whole buffer in one host write, so this path neither waits nor uses the
  // DeviceWrite state.
  if (file.kind == DeviceKind::kParallel && PrintsOnPrinter(pc, file)) {
    std::uint32_t done = 0;
    if (std::uint16_t error =
            pc.machine.files.Write(DosFiles::kPrinterHandle, data.data(), r.cx, done))
      return pc.Fail(r, error);
    r.ax = static_cast<std::uint16_t>(done);
    return r.Succeed();
  }
  Uart* uart = file.kind == DeviceKind::kSerial ? SerialOf(pc, file) : nullptr;
  ParallelPort* parallel = file.kind == DeviceKind::kParallel ? ParallelOf(pc, file) : nullptr;
  // An empty write succeeds even without a port: the loop below does not run, so the null pointers
  // are not used.
  if (!uart && !parallel && !data.empty()) return pc.Fail(r, dos::kWriteFault);
  DeviceWrite& write = pc.group_state<DeviceWrite>();
  const DeviceWrite::Call call{pc.psp, r.bx, r.cx, r.ds, r.dx};
  // Starts at byte 0 unless this is the same call made again. If byte 2 of 5 had to wait, done is
  // 2 and the retry sends data[2] next; starting over would send the first two bytes twice.
  if (!pc.retrying() || !write.active || !(write.call == call)) {
    write.active = true;
    write.call = call;
    write.done = 0;
  }
  while (write.done < data.size()) {
    const std::uint8_t byte = data[write.done];
    const PortResult result =
        uart ? SendSerial(pc, r, *uart, SerialTimeoutOf(pc, file.port), byte)
             : PrintByte(pc, r, *parallel, PrinterTimeoutOf(pc, file.port), byte);
    // Leaves active and done as they are and sets no result, which is what lets the repeated call
    // resume.
    if (result == PortResult::kWaiting) return;
    if (result == PortResult::kTimedOut) {
      // The write is over, so a later call with the same registers must begin at its first byte.
      write.active = false;
      return pc.Fail(r, dos::kWriteFault);
    }
    ++write.done;
  }
  write.active = false;
  r.ax = r.cx;
  r.Succeed();
}

// A read of a serial device waits for the first byte, then takes those that came with it.
// False when the call waits or failed.
bool ReadSerial(Pc& pc, Registers& r, const OpenFile& file, std::vector<std::uint8_t>& data,
                std::uint16_t count) {
  // Must come before the receive, which would otherwise wait for a byte nobody asked for.
  if (count == 0) return true;
  Uart* uart = SerialOf(pc, file);
  if (!uart) {
    pc.Fail(r, dos::kReadFault);
    return false;
  }
  std::uint8_t byte = 0, status = 0;
  const PortResult result =
      ReceiveSerial(pc, r, *uart, SerialTimeoutOf(pc, file.port), byte, status);
  if (result == PortResult::kWaiting) return false;
  if (result == PortResult::kTimedOut) {
    pc.Fail(r, dos::kReadFault);
    return false;
  }
  // Bit 0 of the UART's line status (register 5) says that a byte is ready in register 0. The loop
  // stops when it is clear, so a read may return fewer bytes than asked for but does not wait
  // again.
  data.push_back(byte);
  while (data.size() < count && (uart->In(5) & 0x01)) data.push_back(uart->In(0));
  return true;
}

}  // namespace

// False only when the byte is still waiting for its port and the call must be repeated. A handle
// that is not open, a file opened for reading and a time-out all give true.
bool DeviceByteOut(Pc& pc, Registers& r, std::uint16_t handle, std::uint8_t byte) {
  OpenFile* file = pc.handles.Get(pc.psp, handle);
  if (!file) return true;
  std::uint32_t done = 0;
  switch (file->kind) {
    case DeviceKind::kConsole:
      ConsoleOut(pc, byte, ConsoleOutputOf(*file));
      return true;
    case DeviceKind::kFile:
      if ((file->mode & 7) != 0) pc.machine.files.Write(file->host_handle, &byte, 1, done);
      return true;
    case DeviceKind::kSerial:
    case DeviceKind::kParallel:
      break;
    default:
      return true;
  }
  if (file->kind == DeviceKind::kParallel && PrintsOnPrinter(pc, *file)) {
    pc.machine.files.Write(DosFiles::kPrinterHandle, &byte, 1, done);
    return true;
  }
  Uart* uart = file->kind == DeviceKind::kSerial ? SerialOf(pc, *file) : nullptr;
  ParallelPort* parallel = file->kind == DeviceKind::kParallel ? ParallelOf(pc, *file) : nullptr;
  // Stands for a port that is absent: neither call below is then made, and the byte counts as
  // dealt with, not as waiting.
  PortResult result = PortResult::kTimedOut;
  if (uart) result = SendSerial(pc, r, *uart, SerialTimeoutOf(pc, file->port), byte);
  if (parallel) result = PrintByte(pc, r, *parallel, PrinterTimeoutOf(pc, file->port), byte);
  return result != PortResult::kWaiting;
}

// False only while a serial port is waiting for its byte. Handles that are not serial, and absent
// ports, give true at once with a byte of 0.
bool DeviceByteIn(Pc& pc, Registers& r, std::uint16_t handle, std::uint8_t& byte) {
  byte = 0;
  OpenFile* file = pc.handles.Get(pc.psp, handle);
  if (!file || file->kind != DeviceKind::kSerial) return true;
  Uart* uart = SerialOf(pc, *file);
  if (!uart) return true;
  std::uint8_t status = 0;
  return ReceiveSerial(pc, r, *uart, SerialTimeoutOf(pc, file->port), byte, status) !=
         PortResult::kWaiting;
}

namespace {

void Read(Pc& pc, Registers& r) {  // 3Fh
  OpenFile* file = pc.handles.Get(pc.psp, r.bx);
  if (!file) return pc.Fail(r, dos::kInvalidHandle);
  // Access 1 is write only. The test covers files alone; a device is read whatever its mode.
  if ((file->mode & 7) == 1 && file->kind == DeviceKind::kFile)
    return pc.Fail(r, dos::kAccessDenied);
  std::vector<std::uint8_t> data;
  switch (file->kind) {
    case DeviceKind::kConsole:
      // The call is waiting and has no result yet, so AX and the buffer are left alone.
      if (!ReadConsole(pc, r, data, r.cx)) return;
      break;
    case DeviceKind::kSerial:
      if (!ReadSerial(pc, r, *file, data, r.cx)) return;
      break;
    case DeviceKind::kFile: {
      if (file->before_start) break;  // nothing is there to read
      data.resize(r.cx);
      std::uint32_t done = 0;
      if (std::uint16_t error = pc.machine.files.Read(file->host_handle, data.data(), r.cx, done))
        return pc.Fail(r, error);
      // Cut to what was really read, so that only those bytes reach the program's memory. At the
      // end of the file this leaves none, and AX is 0.
      data.resize(done);
      break;
    }
    // The null and parallel devices give no data, which a program sees as the end of a file.
    default:
      break;
  }
  pc.memory.WriteBlock(GuestMemory::Linear(r.ds, r.dx), data.data(), data.size());
  r.ax = static_cast<std::uint16_t>(data.size());
  r.Succeed();
}

void Write(Pc& pc, Registers& r) {  // 40h
  OpenFile* file = pc.handles.Get(pc.psp, r.bx);
  if (!file) return pc.Fail(r, dos::kInvalidHandle);
  std::vector<std::uint8_t> data(r.cx);
  // The bytes are fetched again on each repeat of a waiting call; DeviceWrite keeps only the
  // position in them.
  pc.memory.ReadBlock(GuestMemory::Linear(r.ds, r.dx), data.data(), data.size());
  std::uint32_t done = 0;
  switch (file->kind) {
    case DeviceKind::kConsole:
      // Tested before the first character, so a break leaves none of this buffer on the screen.
      if (pc.CheckBreak(r)) return;
      for (std::uint8_t ch : data) ConsoleOut(pc, ch, ConsoleOutputOf(*file));
      done = r.cx;
      break;
    case DeviceKind::kNull:
      done = r.cx;
      break;
    case DeviceKind::kSerial:
    case DeviceKind::kParallel:
      return WriteDevice(pc, r, *file, data);
    case DeviceKind::kFile: {
      if ((file->mode & 7) == 0) return pc.Fail(r, dos::kAccessDenied);
      if (file->before_start) break;  // nowhere to write: as a full disk
      if (std::uint16_t error = pc.machine.files.Write(file->host_handle, data.data(), r.cx, done))
        return pc.Fail(r, error);
      break;
    }
    default:
      break;
  }
  r.ax = static_cast<std::uint16_t>(done);
  r.Succeed();
}

void Delete(Pc& pc, Registers& r) {  // 41h
  const std::string path = PathAt(pc, r.ds, r.dx);
  // A device cannot be deleted, but a bad drive or directory in its path is reported first.
  if (DeviceNamed(path) != DeviceKind::kFree) {
    const std::uint16_t error = DeviceDirectoryError(pc, path);
    return pc.Fail(r, error ? error : dos::kAccessDenied);
  }
  if (IsHostDevice(pc, path) || IsReadOnly(pc, path)) return pc.Fail(r, dos::kAccessDenied);
  if (std::uint16_t error = pc.machine.files.Delete(path)) return pc.Fail(r, error);
  r.Succeed();
}

void Seek(Pc& pc, Registers& r) {  // 42h
  OpenFile* file = pc.handles.Get(pc.psp, r.bx);
  if (!file) return pc.Fail(r, dos::kInvalidHandle);
  // A device has no position: the seek succeeds with 0, before AL is even looked at.
  if (file->kind != DeviceKind::kFile) {
    r.ax = r.dx = 0;
    return r.Succeed();
  }
  // CX:DX is one 32-bit value. FFFF:FFF6h is -10 from the current place or the end, so in a file
  // of 100 bytes a seek from the end gives 90; from the start the same bits mean 4294967286.
  const std::uint32_t raw = (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
  if (r.al() > 2) return pc.Fail(r, dos::kInvalidFunction);
  // The pointer is a 32-bit number as DOS keeps it: a seek from the current place or the end
  // counts back with a negative offset, and one before the start is allowed (it gives the
  // pointer's 32-bit value; reads and writes there move nothing).
  std::int64_t target = static_cast<std::int32_t>(raw);
  if (r.al() == 0) {
    target = raw;
  } else if (r.al() == 1) {
    std::uint32_t here = 0;
    if (!file->before_start) pc.machine.files.Seek(file->host_handle, 0, 1, here);
    // While before_start is set the host's own position is out of date, so the negative place is
    // the one to count from.
    target += file->before_start ? file->before_start : here;
  } else {
    std::uint32_t size = 0;
    if (std::uint16_t error = pc.machine.files.FileSize(file->host_handle, size))
      return pc.Fail(r, error);
    target += size;
  }
  std::uint32_t position = 0;
  if (target < 0) {
    // The host file is not moved; the place is only remembered. A target of -5 returns FFFF:FFFBh
    // in DX:AX, and Read and Write see before_start and transfer nothing.
    file->before_start = target;
    position = static_cast<std::uint32_t>(target);
  } else {
    // Zero marks the host's position as valid again.
    file->before_start = 0;
    if (std::uint16_t error = pc.machine.files.Seek(file->host_handle, target, 0, position))
      return pc.Fail(r, error);
  }
  r.ax = static_cast<std::uint16_t>(position);
  r.dx = static_cast<std::uint16_t>(position >> 16);
  r.Succeed();
}

void Attributes(Pc& pc, Registers& r) {  // 43h
  const std::string path = PathAt(pc, r.ds, r.dx);
  if (r.al() > 1) return pc.Fail(r, dos::kInvalidFunction);
  DosFiles::FileInfo info;
  if (std::uint16_t error = pc.machine.files.Stat(path, info)) return pc.Fail(r, error);
  // What is neither a directory nor a regular file on the host is refused, for reading its
  // attributes too.
  if (!info.directory && !info.regular) return pc.Fail(r, dos::kAccessDenied);
  if (r.al() == 0) {
    r.cx = info.attributes;
    r.ax = r.cx;
    return r.Succeed();
  }
  // The volume label bit (08h) can't be set, and the directory bit (10h) is accepted only where it
  // is already true.
  if ((r.cx & 0x08) != 0 || ((r.cx & 0x10) != 0 && !info.directory))
    return pc.Fail(r, dos::kAccessDenied);
  // The mask keeps read-only, hidden, system and archive. For a directory, CX 31h passes as 21h,
  // the directory bit being dropped.
  if (std::uint16_t error =
          pc.machine.files.SetAttributes(path, static_cast<std::uint8_t>(r.cx & 0x27)))
    return pc.Fail(r, error);
  r.Succeed();
}

void Ioctl(Pc& pc, Registers& r) {  // 44h
  const std::uint8_t function = r.al();
  // These functions take a drive number in BL, not a handle in BX, so they must be served before
  // the handle lookup.
  if (function == 0x08 || function == 0x09 || function == 0x0E) {
    // Drives count from 1 and 0 means the current one: with C current, BL 0 becomes 3, and the
    // test below turns 3 back into the letter C.
    const std::uint8_t drive =
        r.bl() == 0 ? static_cast<std::uint8_t>(pc.machine.files.current_drive() - 'A' + 1)
                    : r.bl();
    if (!pc.machine.files.DriveExists(static_cast<char>('A' + drive - 1)))
      return pc.Fail(r, dos::kInvalidDrive);
    if (function == 0x08)
      r.ax = 1;  // fixed
    else if (function == 0x09)
      r.dx = 0;  // local
    else
      r.set_al(0);  // one letter per drive
    return r.Succeed();
  }
  OpenFile* file = pc.handles.Get(pc.psp, r.bx);
  if (!file) return pc.Fail(r, dos::kInvalidHandle);
  switch (function) {
    // Bit 7 tells a device from a file. The four device words have it set; a file returns its
    // drive number, counted from 0, which leaves it clear.
    case 0x00: {
      std::uint16_t info = 0;
      switch (file->kind) {
        case DeviceKind::kConsole:
          info = 0x80D3;
          break;
        case DeviceKind::kNull:
          info = 0x8084;
          break;
        case DeviceKind::kSerial:
          info = 0x80C0;
          break;
        case DeviceKind::kParallel:
          info = 0xA0C0;
          break;
        default: {
          const std::string& path = file->dos_path;
          // Clearing bit 20h makes the letter upper case, so "c:\x" gives C and then drive 2. A
          // path without a drive uses the current one.
          const char letter = path.size() >= 2 && path[1] == ':'
                                  ? static_cast<char>(path[0] & ~0x20)
                                  : pc.machine.files.current_drive();
          info = static_cast<std::uint16_t>(letter - 'A');
        }
      }
      r.dx = info;
      r.ax = info;
      return r.Succeed();
    }
    // Setting the device information is accepted and changes nothing.
    case 0x01:
      return r.Succeed();
    case 0x06: {
      // The null and parallel devices keep this answer; the kinds tested below replace it.
      bool ready = true;
      if (file->kind == DeviceKind::kConsole) ready = pc.KeyWaiting();
      if (file->kind == DeviceKind::kSerial) {
        Uart* uart = SerialOf(pc, *file);
        ready = uart && (uart->In(5) & 0x01);
      }
      if (file->kind == DeviceKind::kFile) {
        std::uint32_t here = 0, size = 0;
        pc.machine.files.Seek(file->host_handle, 0, 1, here);
        pc.machine.files.FileSize(file->host_handle, size);
        // A file is ready until its position reaches its end, so an empty file is not ready at
        // all.
        ready = here < size;
      }
      r.set_al(ready ? 0xFF : 0x00);
      return r.Succeed();
    }
    case 0x07:
      r.set_al(0xFF);
      return r.Succeed();
    case 0x0A:
      r.dx = 0;
      return r.Succeed();
    default:
      // Set here only for a function this call does not know, not for the other errors.
      pc.unserved = true;
      return pc.Fail(r, dos::kInvalidFunction);
  }
}

void Duplicate(Pc& pc, Registers& r) {  // 45h
  std::uint16_t copy = 0;
  if (std::uint16_t error = pc.handles.Duplicate(pc.psp, r.bx, copy)) return pc.Fail(r, error);
  r.ax = copy;
  r.Succeed();
}

void ForceDuplicate(Pc& pc, Registers& r) {  // 46h
  if (std::uint16_t error = pc.handles.ForceDuplicate(pc.psp, r.bx, r.cx)) return pc.Fail(r, error);
  r.Succeed();
}

void Rename(Pc& pc, Registers& r) {  // 56h
  const std::string from = PathAt(pc, r.ds, r.dx);
  const std::string to = PathAt(pc, r.es, r.di);
  // Neither the old nor the new name may be a device, so no file can take a name that would
  // afterwards open the device.
  if (DeviceNamed(from) != DeviceKind::kFree || DeviceNamed(to) != DeviceKind::kFree)
    return pc.Fail(r, dos::kAccessDenied);
  if (IsHostDevice(pc, from) || IsReadOnly(pc, from)) return pc.Fail(r, dos::kAccessDenied);
  if (std::uint16_t error = pc.machine.files.Rename(from, to)) return pc.Fail(r, error);
  r.Succeed();
}

void FileDateTime(Pc& pc, Registers& r) {  // 57h
  OpenFile* file = pc.handles.Get(pc.psp, r.bx);
  if (!file) return pc.Fail(r, dos::kInvalidHandle);
  if (r.al() > 1) return pc.Fail(r, dos::kInvalidFunction);
  if (file->kind != DeviceKind::kFile) {
    // A device has no time of its own: reading gives zeros, and setting is accepted without
    // effect.
    if (r.al() == 0) r.cx = r.dx = 0;
    return r.Succeed();
  }
  if (r.al() == 0) {
    std::int64_t mtime = 0;
    if (std::uint16_t error = pc.machine.files.FileTime(file->host_handle, mtime))
      return pc.Fail(r, error);
    std::uint16_t date = 0, time = 0;
    DosDateTime(mtime, date, time);
    r.cx = time;
    r.dx = date;
    return r.Succeed();
  }
  // HostTime takes the date first, so DX goes before CX.
  if (std::uint16_t error = pc.machine.files.SetFileTime(file->host_handle, HostTime(r.dx, r.cx)))
    return pc.Fail(r, error);
  r.Succeed();
}

void CreateTemporary(Pc& pc, Registers& r) {  // 5Ah
  // The same memory holds the directory on entry and the full path on return. The program must
  // leave room there for a separator, eight digits and the closing zero.
  const std::uint32_t at = GuestMemory::Linear(r.ds, r.dx);
  std::string directory = pc.memory.String(at, 128);
  // An empty directory stays empty, so the file goes to the current one; "C:\TMP" becomes
  // "C:\TMP\".
  if (!directory.empty() && directory.back() != '\\' && directory.back() != ':') directory += '\\';
  // Mixing in the PSP makes two programs that call in the same millisecond start from different
  // names.
  const std::uint64_t seed = pc.machine.clock.NowMs() ^ (pc.psp * 2654435761u);
  for (std::uint32_t attempt = 0; attempt < 1000; ++attempt) {
    char name[9];
    // Cut to 32 bits so that the name is exactly eight hex digits, which with the closing zero
    // fills the nine bytes.
    std::snprintf(name, sizeof name, "%08X",
                  static_cast<unsigned>((seed + attempt * 7919u) & 0xFFFFFFFFu));
    const std::string path = directory + name;
    DosFiles::FileInfo info;
    if (pc.machine.files.Stat(path, info) == 0) continue;
    OpenPath(pc, r, path, 2, true, r.cx);
    if (!r.carry()) pc.memory.SetString(at, path);
    // Only a name that is already taken leads to another try. Whatever OpenPath answered, success
    // or error, is the result of the call.
    return;
  }
  pc.Fail(r, dos::kAccessDenied);
}

void CreateNew(Pc& pc, Registers& r) {  // 5Bh
  const std::string path = PathAt(pc, r.ds, r.dx);
  DosFiles::FileInfo info;
  // The existence test must come before OpenPath, whose create does not refuse an existing file. A
  // device name counts as a file that exists.
  if (pc.machine.files.Stat(path, info) == 0 || DeviceNamed(path) != DeviceKind::kFree)
    return pc.Fail(r, kFileExists);
  OpenPath(pc, r, path, 2, true, r.cx);
}

// 67h: a handle table of BX entries. More than 20 live in a block of memory the program owns
// (PSP:32h gives the count, PSP:34h the table); 20 or fewer go back into the PSP. Handles open
// past the new end are kept by refusing the call (error 4).
void SetHandleCount(Pc& pc, Registers& r) {
  const std::uint16_t psp = pc.psp;
  const std::uint16_t size = pc.memory.Word(psp, psp::kHandleCount);
  const std::uint16_t offset = pc.memory.Word(psp, psp::kHandleTable);
  const std::uint16_t segment = pc.memory.Word(psp, psp::kHandleTable + 2);
  // True when the present table is not the one inside the PSP.
  const bool outside = segment != psp || offset != psp::kJobFileTable;
  const std::uint32_t old_table = GuestMemory::Linear(segment, offset);
  // A smaller request is raised to the PSP table's size, so BX 5 is handled as 20.
  const std::uint16_t wanted = std::max<std::uint16_t>(r.bx, HandleTable::kJftSize);
  if (wanted == size) return r.Succeed();
  // Runs only when the table shrinks, and before anything is changed, so a refused call leaves the
  // old table as it was.
  for (std::uint16_t i = wanted; i < size; ++i)
    if (pc.memory.Read(old_table + i) != HandleTable::kUnused)
      return pc.Fail(r, dos::kTooManyOpenFiles);
  std::uint16_t new_segment = psp, new_offset = psp::kJobFileTable;
  if (wanted > HandleTable::kJftSize) {
    std::uint16_t largest = 0;
    new_offset = 0;
    // Memory is given in paragraphs of 16 bytes, rounded up: 50 handles need (50 + 15) / 16 = 4,
    // or 64 bytes.
    if (std::uint16_t error = pc.arena.Allocate(static_cast<std::uint16_t>((wanted + 15u) / 16u),
                                                psp, new_segment, largest))
      return pc.Fail(r, error);
  }
  const std::uint32_t new_table = GuestMemory::Linear(new_segment, new_offset);
  // Going from 20 to 50 copies entries 0 to 19 and marks 20 to 49 unused. The old table must still
  // be there, so it is freed only afterwards.
  for (std::uint16_t i = 0; i < wanted; ++i)
    pc.memory.Write(new_table + i, i < size ? pc.memory.Read(old_table + i) : HandleTable::kUnused);
  // Blocks allocated by this call start at offset 0. A table at another offset is not the start of
  // a block and is left alone.
  if (outside && offset == 0) pc.arena.Free(segment);
  // The PSP is changed last, after the steps that can fail, so that the count and the pointer
  // always describe a complete table.
  pc.memory.SetWord(psp, psp::kHandleCount, wanted);
  pc.memory.SetWord(psp, psp::kHandleTable, new_offset);
  pc.memory.SetWord(psp, psp::kHandleTable + 2, new_segment);
  r.Succeed();
}

void Commit(Pc& pc, Registers& r) {  // 68h
  OpenFile* file = pc.handles.Get(pc.psp, r.bx);
  if (!file) return pc.Fail(r, dos::kInvalidHandle);
  if (file->kind == DeviceKind::kFile) pc.machine.files.Commit(file->host_handle);
  r.Succeed();
}

void ExtendedOpen(Pc& pc, Registers& r) {  // 6Ch
  const std::string path = PathAt(pc, r.ds, r.si);
  DosFiles::FileInfo info;
  const bool exists = pc.machine.files.Stat(path, info) == 0;
  // The low digit of DL says what to do with an existing file, the high one with a missing one. DL
  // 01h only opens, 10h only creates, 12h replaces or creates; an unlisted digit fails.
  const std::uint8_t if_exists = r.dl() & 0x0F, if_missing = r.dl() >> 4;
  const std::uint8_t mode = static_cast<std::uint8_t>(r.bx);
  std::uint16_t action = 0;
  if (exists && if_exists == 1) {
    OpenPath(pc, r, path, mode, false, 0);
    action = 1;
  } else if (exists && if_exists == 2) {
    // A create is checked as read and write, but the mode from BX is stored with the handle and
    // limits later reads and writes.
    OpenPath(pc, r, path, mode, true, r.cx);
    action = 3;
  } else if (!exists && if_missing == 1) {
    OpenPath(pc, r, path, mode, true, r.cx);
    action = 2;
  } else {
    return pc.Fail(r, exists ? kFileExists : dos::kFileNotFound);
  }
  // CX is the attributes on entry and the action on return (1 opened, 2 created, 3 replaced), so
  // it is set only after OpenPath has used it, and only on success.
  if (!r.carry()) r.cx = action;
}

constexpr ServiceEntry kFunctions[] = {
    {0x3C, &Create},         {0x3D, &Open},
    {0x3E, &Close},          {0x3F, &Read},
    {0x40, &Write},          {0x41, &Delete},
    {0x42, &Seek},           {0x43, &Attributes},
    {0x44, &Ioctl},          {0x45, &Duplicate},
    {0x46, &ForceDuplicate}, {0x56, &Rename},
    {0x57, &FileDateTime},   {0x5A, &CreateTemporary},
    {0x5B, &CreateNew},      {0x67, &SetHandleCount},
    {0x68, &Commit},         {0x6C, &ExtendedOpen},
};

}  // namespace

// Packs local time into DOS's two words. 15 March 2024 is (44 << 9) | (3 << 5) | 15 = 586Fh, and
// 13:45:30 is (13 << 11) | (45 << 5) | 15 = 6DAFh.
void DosDateTime(std::int64_t mtime, std::uint16_t& date, std::uint16_t& time) {
  const std::time_t t = static_cast<std::time_t>(mtime);
  std::tm local{};
  localtime_r(&t, &local);
  // The year has seven bits counted from 1980, so others are held at the ends. Month and day stay:
  // 1 June 1975 becomes 1 June 1980.
  const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
  date =
      static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  // Seconds are kept in steps of two, so 31 comes back as 30.
  time =
      static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// The reverse of DosDateTime, in local time as well. tm_year counts from 1900, hence the 80, and
// tm_mon from 0.
std::int64_t HostTime(std::uint16_t date, std::uint16_t time) {
  std::tm local{};
  local.tm_year = ((date >> 9) & 0x7F) + 80;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = (time >> 11) & 0x1F;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  // Lets mktime decide whether summer time applied on that date; a fixed 0 would put summer dates
  // an hour off.
  local.tm_isdst = -1;
  // mktime carries fields that are out of range, so a date word of 0, month 0 and day 0 of 1980,
  // becomes 30 November 1979 and is not refused.
  return static_cast<std::int64_t>(std::mktime(&local));
}

// The table has static lifetime, so the span stays valid for as long as the program runs.
std::span<const ServiceEntry> FileFunctions() { return kFunctions; }

}  // namespace corvane::dos
