// The DOS error codes, the one list every layer uses, and their texts.
#pragma once

#include <cstdint>

namespace corvane::dos {

constexpr std::uint16_t kOk = 0;
constexpr std::uint16_t kInvalidFunction = 1;
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidHandle = 6;
constexpr std::uint16_t kArenaTrashed = 7;  // memory control blocks destroyed
constexpr std::uint16_t kInsufficientMemory = 8;
constexpr std::uint16_t kInvalidBlock = 9;  // invalid memory block address
constexpr std::uint16_t kBadEnvironment = 10;
constexpr std::uint16_t kBadFormat = 11;
constexpr std::uint16_t kInvalidAccess = 12;
constexpr std::uint16_t kInvalidDrive = 15;
constexpr std::uint16_t kNotSameDevice = 17;
constexpr std::uint16_t kNoMoreFiles = 18;
constexpr std::uint16_t kNotReady = 21;  // a port's device is busy or absent
constexpr std::uint16_t kWriteFault = 29;
constexpr std::uint16_t kReadFault = 30;
constexpr std::uint16_t kDiskFull = 39;  // reported by callers when a write comes up short
constexpr std::uint16_t kFileExists = 80;

// The error's text in lower case ("file not found"), for messages of the tools; "DOS error"
// for a code without one.
const char* DosErrorText(std::uint16_t code);

}  // namespace corvane::dos
