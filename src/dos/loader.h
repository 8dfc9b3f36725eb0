// Program loading: the PSP (INT 20h at 0, the top of memory, the saved vectors, the handle
// table, the environment, the two FCBs from the command tail and the tail itself at 80h), the
// environment block (the variables, then a count word and the program's full DOS path), .COM
// images at PSP:0100h and MZ .EXE images with their relocations, stack and allocation, and the
// file name parsing of INT 21h 29h that fills the FCBs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/handles.h"
#include "dos/mcb.h"
#include "dos/memory.h"
#include "platform/dos_files.h"

namespace corvane::dos {

struct LoadedProgram {
  std::uint16_t psp = 0;
  std::uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
  std::uint16_t ax = 0;  // AL, AH: FF when the drive of FCB 1, 2 does not exist
};

struct LoadRequest {
  std::string dos_path;
  std::string_view tail;               // the command tail's text (at most 126 characters used)
  std::uint16_t environment = 0;       // segment of the variables to copy (double NUL ended)
  const std::uint8_t* fcb1 = nullptr;  // 16-byte FCBs to put in the PSP; nullptr: parse the tail
  const std::uint8_t* fcb2 = nullptr;
  std::uint16_t parent_psp = 0;
  std::uint32_t vector22 = 0, vector23 = 0, vector24 = 0;
};

// Loads a program. Returns 0, or the DOS error (2/3 not found, 5, 8 memory, 10 environment,
// 11 format) having allocated nothing.
std::uint16_t LoadProgram(DosMemory& memory, MemoryArena& arena, HandleTable& handles,
                          DosFiles& files, const LoadRequest& request, LoadedProgram& out);

// 4B03h: loads the image of a program at segment, relocated by relocation; no PSP.
std::uint16_t LoadOverlay(DosMemory& memory, DosFiles& files, const std::string& dos_path,
                          std::uint16_t segment, std::uint16_t relocation);

// The full DOS path of a path: with drive and directory, upper case.
std::string FullDosPath(DosFiles& files, const std::string& dos_path);

// 29h: parses a file name from text into the drive byte, 8 name and 3 extension bytes of an
// FCB (fcb[0..11]). flags as AL of 29h. consumed receives the bytes used; the result is AL:
// 0 no wildcards, 1 wildcards, FFh an invalid drive.
std::uint8_t ParseFileName(const std::uint8_t* text, std::size_t length, std::uint8_t flags,
                           std::uint8_t* fcb, DosFiles& files, std::size_t& consumed);

}  // namespace corvane::dos
