// The control record between the host and the editor engine, and the two setup records that
// hang from it. The host owns one EditorControl; InitEditor fills it and allocates the areas it
// points to from the machine's heap.
#pragma once

#include <cstdint>

namespace corvane {

// ModeFlags bits.
namespace mode {
constexpr std::uint16_t kInsertMode = 0x01;
constexpr std::uint16_t kAutoIndent = 0x02;
constexpr std::uint16_t kTabMode = 0x08;
constexpr std::uint16_t kBlockShown = 0x10;
constexpr std::uint16_t kResumeRun = 0x20;
constexpr std::uint16_t kFirstErrorOnEntry = 0x40;
}  // namespace mode

// StateFlags bits.
constexpr std::uint16_t kModified = 0x01;

// Four text attributes: 1 text, 2 status line and prompts, 3 marked block, 4 messages.
using Palette = std::uint8_t[4];

struct VideoSetup {
  std::uint8_t reserved = 1;
  std::uint8_t console_left = 0, console_top = 0, console_right = 79, console_rows = 24;
  std::uint8_t VideoMode = 0xFF;  // FFh: keep the current mode
  std::uint8_t SnowCheck = 0xFF;  // FFh: write colour video memory in the retrace
  Palette MonoPalette{};
  Palette GreyPalette{};
  Palette ColourPalette{};
};

struct EditorSetup {
  std::uint8_t reserved[3] = {4, 0, 'A'};
  std::uint8_t DelayFactor = 5;
  VideoSetup* Video = nullptr;
  const std::uint8_t* InstallArea = nullptr;
  char* DefaultExtension = nullptr;  // 8 bytes, NUL-terminated, dot included
};

// Gives the message text of an error number (NUL-terminated).
using ErrorTextHookFn = const char* (*)(std::uint16_t error_number);
// Called while the editor waits for a key: (lock change or shift state, lock bits).
using IdleHookFn = void (*)(std::uint16_t changed_or_state, std::uint16_t lock_bits);

constexpr int kFileNameSize = 72;
constexpr int kKeyQueueSize = 256;
constexpr int kErrorListSize = 8;
constexpr int kDefaultExtensionSize = 8;

struct EditorControl {
  std::uint8_t WindowLeft = 0, WindowTop = 0, WindowRight = 0, WindowBottom = 0;
  std::uint8_t* Buffer = nullptr;
  std::uint16_t BufferSize = 0;
  std::uint16_t ModeFlags = 0;
  char* FileName = nullptr;  // kFileNameSize bytes
  char* KeyQueue = nullptr;  // kKeyQueueSize bytes
  std::uint8_t* ErrorList = nullptr;
  ErrorTextHookFn ErrorTextHook = nullptr;
  IdleHookFn IdleHook = nullptr;
  std::uint8_t* Text = nullptr;
  std::uint16_t TextCapacity = 0;
  EditorSetup* Setup = nullptr;
  const std::uint8_t* ExitKeys = nullptr;
  std::uint16_t TextLength = 0;
  std::uint16_t CursorOffset = 0;
  std::uint16_t BlockBegin = 0;
  std::uint16_t BlockEnd = 0;
  std::uint16_t StateFlags = 0;
  void* Allocation = nullptr;  // not part of the shared part
};

// The host's error list: entries of kErrorEntrySize bytes sorted by text offset, valid while
// the first byte is kValidErrorEntry; the error's text offset at byte 1 and its error number at
// byte 3, both 16-bit little-endian.
constexpr int kErrorEntrySize = 6;
constexpr std::uint8_t kValidErrorEntry = 1;
constexpr bool ErrorEntryValid(const std::uint8_t* entry) { return entry[0] == kValidErrorEntry; }
constexpr std::uint16_t ErrorEntryOffset(const std::uint8_t* entry) {
  return static_cast<std::uint16_t>(entry[1] | entry[2] << 8);
}
constexpr std::uint16_t ErrorEntryNumber(const std::uint8_t* entry) {
  return static_cast<std::uint16_t>(entry[3] | entry[4] << 8);
}
constexpr void SetErrorEntryOffset(std::uint8_t* entry, std::uint16_t offset) {
  entry[1] = static_cast<std::uint8_t>(offset & 0xFF);
  entry[2] = static_cast<std::uint8_t>(offset >> 8);
}
// Fills entry as a valid entry of the list.
constexpr void SetErrorEntry(std::uint8_t* entry, std::uint16_t offset, std::uint16_t number) {
  entry[0] = kValidErrorEntry;
  SetErrorEntryOffset(entry, offset);
  entry[3] = static_cast<std::uint8_t>(number & 0xFF);
  entry[4] = static_cast<std::uint8_t>(number >> 8);
}

// The result of RunEditor: the index of the matched exit key, -1 for ExitEditor, or
// kSaveAndGoOn for ^K^S, after which the host saves and runs the editor again in the same place
// (without ResetEditorView).
using EditorExitCode = std::int16_t;
constexpr EditorExitCode kSaveAndGoOn = -2;

}  // namespace corvane
