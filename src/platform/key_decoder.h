// Turns terminal input bytes into BIOS key words (scan code high, character low). A pure
// function of the bytes and of the time since the last byte arrived, so tests feed strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

struct DecodedKey {
  enum class Status : std::uint8_t {
    kKey,       // key holds a key word; consumed bytes were used
    kNeedMore,  // the bytes may be the start of a longer sequence: wait for more or for time
    kReject,    // consumed bytes give no key (unknown sequence, unmappable character): drop them
  };
  Status status = Status::kNeedMore;
  std::uint16_t key = 0;
  std::size_t consumed = 0;
};

// The time after which a lone Esc (or an unfinished sequence) is taken as typed.
constexpr int kEscapeTimeoutMs = 25;

// Decodes the first key at the front of bytes. ms_since_last_byte is how long ago the last of
// these bytes arrived. kNeedMore (consumed 0) comes only for empty bytes or while the bytes
// could still grow into a longer sequence or character and less than kEscapeTimeoutMs have passed;
// from then on every call consumes at least one byte. A key or reject given before the timeout
// stays the same whatever bytes follow.
DecodedKey DecodeKey(std::string_view bytes, int ms_since_last_byte);

}  // namespace corvane
