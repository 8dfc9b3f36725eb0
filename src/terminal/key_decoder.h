// Turns terminal input bytes into BIOS key words (scan code high, character low). A pure
// function of the bytes and of the time since the last byte arrived, so tests feed strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

struct DecodedKey {
  enum class Status : std::uint8_t {
    kKey,         // key holds a key word; consumed bytes were used
    kNeedMore,    // the bytes may be the start of a longer sequence: wait for more or for time
    kReject,      // consumed bytes give no key (unknown sequence, unmappable character): drop them
    kPasteBegin,  // ESC [ 200 ~: the bytes up to kPasteEnd are a pasted text (DecodePasted)
    kPasteEnd,    // ESC [ 201 ~, in a pasted text
  };
  Status status = Status::kNeedMore;
  std::uint16_t key = 0;
  std::size_t consumed = 0;
  // For kNeedMore: the time since the last byte after which the bytes are decoded as they are.
  int wait_ms = 0;
};

// How long unfinished input waits for its next byte. A lone Esc is the Esc key after escape_ms;
// once ESC [ or ESC O (or a partial UTF-8 character) has arrived, a slow link may split the
// sequence, so it waits up to sequence_ms for the rest.
struct KeyTimeouts {
  int escape_ms = 50;
  int sequence_ms = 500;
};
constexpr int kDefaultEscapeDelayMs = KeyTimeouts{}.escape_ms;
constexpr int kSequenceTimeoutMs = KeyTimeouts{}.sequence_ms;

// Decodes the first key at the front of bytes. ms_since_last_byte is how long ago the last of
// these bytes arrived. kNeedMore (consumed 0) comes only for empty bytes or while the bytes
// could still grow into a longer sequence or character and less than its wait has passed; from
// then on every call consumes at least one byte. A key or reject given before the timeout stays
// the same whatever bytes follow.
DecodedKey DecodeKey(std::string_view bytes, int ms_since_last_byte,
                     const KeyTimeouts& timeouts = {});

// Decodes the first key of a pasted text, which is typed as it stands: printable and UTF-8
// characters as themselves, CR, LF and CR LF as one Enter, TAB as Tab; ESC [ 201 ~ ends the text
// (kPasteEnd); other control bytes are dropped, so no byte of a paste can run a command.
DecodedKey DecodePasted(std::string_view bytes, int ms_since_last_byte,
                        const KeyTimeouts& timeouts = {});

}  // namespace corvane
