/*
 * Maps a DOS error code to a short text by a linear search through a constant table. The results
 * point to string literals, so a caller may keep them and must not free them.
 */
#include "platform/dos_errors.h"

#include <array>
#include <utility>

namespace corvane::dos {

namespace {

// Code, text.
constexpr std::pair<std::uint16_t, const char*> kTexts[] = {
    {kInvalidFunction, "invalid function"},
    {kFileNotFound, "file not found"},
    {kPathNotFound, "path not found"},
    {kTooManyOpenFiles, "too many open files"},
    {kAccessDenied, "access denied"},
    {kInvalidHandle, "invalid handle"},
    {kArenaTrashed, "memory control blocks destroyed"},
    {kInsufficientMemory, "not enough memory"},
    {kInvalidBlock, "invalid memory block address"},
    {kBadEnvironment, "bad environment"},
    {kBadFormat, "bad format"},
    {kInvalidAccess, "invalid access code"},
    {kInvalidDrive, "invalid drive"},
    {kNotSameDevice, "not the same device"},
    {kNoMoreFiles, "no more files"},
    {kNotReady, "device not ready"},
    {kWriteFault, "write fault"},
    {kReadFault, "read fault"},
    {kDiskFull, "disk full"},
    {kFileExists, "file exists"},
};

}  // namespace

const char* DosErrorText(std::uint16_t code) {
  for (const auto& [number, text] : kTexts)
    if (number == code) return text;
  // Reached by a code the table lacks, kOk (0) among them, so the result is never null.
  return "DOS error";
}

}  // namespace corvane::dos
