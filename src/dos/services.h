// The interrupt functions of the machine, in one module per group; each group is a table by
// function number (AH for INT 21h and the BIOS).
#pragma once

#include <span>
#include <string>

#include "dos/pc.h"

namespace corvane::dos {

// INT 21h groups.
std::span<const ServiceEntry> ConsoleFunctions();  // 01h-0Ch
std::span<const ServiceEntry> DiskFunctions();     // drives and directories
std::span<const ServiceEntry> FileFunctions();     // handles, IOCTL, attributes, rename
std::span<const ServiceEntry> MemoryFunctions();   // 48h-4Ah, 58h
std::span<const ServiceEntry> ProcessFunctions();  // exec, exit, PSP, return code
std::span<const ServiceEntry> FindFunctions();     // 4Eh, 4Fh
std::span<const ServiceEntry> FcbFunctions();      // FCB file functions, 29h
std::span<const ServiceEntry> MiscFunctions();     // version, vectors, DTA, date, time, ...

// Closes the files a program opened through FCBs (when it ends).
void CloseFcbFiles(Pc& pc, std::uint16_t psp);

// The whole of INT 21h.
void Int21(Pc& pc, Registers& r);

// The BIOS and DOS's other interrupts, by vector number.
std::span<const ServiceEntry> RomInterrupts();

// Console output through the screen's teletype, as DOS's CON device writes it; with the
// console as streams also to the output given.
void ConsoleOut(Pc& pc, std::uint8_t ch,
                ConsoleStream::Output output = ConsoleStream::Output::kStandard);
// The output a console handle writes to: the error output for the console of a tool's handle 2.
inline ConsoleStream::Output ConsoleOutputOf(const OpenFile& file) {
  return file.error_output ? ConsoleStream::Output::kError : ConsoleStream::Output::kStandard;
}
// The line editor of 0Ah and of reads from CON (max_chars without the CR). True once Enter
// ended the line (in pc.line_input.text); false when the call is retried or a break was taken.
bool EditConsoleLine(Pc& pc, Registers& r, std::size_t max_chars);
// A line of the console as streams, up to its CR (max_chars kept, the rest dropped), without
// echo or editing. True once the CR or the end of the input (ended) came; false when the call
// is retried.
bool ReadStreamLine(Pc& pc, Registers& r, std::size_t max_chars, bool& ended);
// DOS's packed date and time of a host time (seconds since the epoch, local time) and back.
void DosDateTime(std::int64_t mtime, std::uint16_t& date, std::uint16_t& time);
std::int64_t HostTime(std::uint16_t date, std::uint16_t time);
// The last component of a path without its extension, upper-cased ("C:\\SUB\\nul.txt": "NUL").
std::string DeviceName(const std::string& path);
// The device a name means (CON, NUL, PRN, AUX and their kin, in any directory, any extension),
// and the port of a serial or parallel one (COM1 and AUX 0, COM2 1...).
DeviceKind DeviceNamed(const std::string& path, std::uint8_t* port = nullptr);
// Whether a device name may be used in path: 0 when its directory exists (every existing
// directory holds the devices), else the error (3 for a missing directory).
std::uint16_t DeviceDirectoryError(Pc& pc, const std::string& path);
// One byte through a standard handle as 04h and 05h move it (AUX 3, PRN 4, or where they were
// redirected): the console, a file, or a serial or parallel device's port with the BIOS's waits.
// False when the call waits (it is made again); a port that is absent or timed out takes nothing.
bool DeviceByteOut(Pc& pc, Registers& r, std::uint16_t handle, std::uint8_t byte);
// One byte from a serial device's handle as 03h reads it, waiting up to the BIOS's time-out
// (0 when none came or the handle is no serial device); false when the call waits.
bool DeviceByteIn(Pc& pc, Registers& r, std::uint16_t handle, std::uint8_t& byte);
// One byte of console input if a key waits (the second of an extended key next time).
bool ConsoleKey(Pc& pc, std::uint8_t& ch);

}  // namespace corvane::dos
