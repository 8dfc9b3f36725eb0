// The value of the extended attribute user.DOSATTRIB, in which Linux file servers keep a file's
// DOS attributes: a NUL-terminated hex string ("0x21"), then, in the newer forms, a binary
// record (little-endian, fields aligned to their size up to 4 from the value's start): a
// 16-bit version, the version again as the 16-bit tag of a union at a 4-byte boundary, then the
// version's record. Versions 3, 4 and 5 begin with a 32-bit word of valid-field flags (bit 0:
// the attribute word is valid) and the 32-bit attribute word; version 1 begins with the
// attribute word; an old value is the hex string alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The attribute bits a value holds, or nullopt when it holds none readable.
std::optional<std::uint32_t> DecodeDosAttrib(std::string_view value);

// A value holding attributes. A readable binary record of version 3, 4 or 5 in old is kept
// with only its attribute word (and that word's valid flag) changed, so that what else a file
// server keeps there (the creation time) stays; otherwise a version 3 record is written.
std::string EncodeDosAttrib(std::uint32_t attributes, std::string_view old = {});

}  // namespace corvane
