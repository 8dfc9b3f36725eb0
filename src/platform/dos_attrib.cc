/*
 * Converts between a DOS attribute word and the bytes of the extended attribute that keeps it.
 * Both directions go through Parse, which finds the hex string and, when version and tag agree,
 * the binary record behind it. Decoding prefers the record and falls back to the hex string.
 * Encoding rebuilds string and header, then appends the old record or a zeroed one.
 */
#include "platform/dos_attrib.h"

#include <cstdio>
#include <cstdlib>

namespace corvane {

namespace {

constexpr std::uint32_t kAttributeValid = 0x01;
constexpr std::size_t kVersion3Size = 4 + 4 + 4 + 8 + 8 + 8 + 8;  // flags to change time

std::size_t Align(std::size_t at, std::size_t to) { return (at + to - 1) / to * to; }

// Reads size bytes from offset at, lowest first, so the bytes 21h 00h give 0021h. The index is not
// checked here: callers make sure of the length first.
std::uint32_t Get(std::string_view bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void Put(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  if (bytes.size() < at + static_cast<std::size_t>(size))
    bytes.resize(at + static_cast<std::size_t>(size), '\0');
  for (int i = 0; i < size; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Parsed {
  std::string_view hex;       // the string, without its NUL
  std::uint16_t version = 0;  // 0: no binary record
  std::size_t record = 0;     // where the version's record starts
};

// For "0x21" the NUL is at 4, so the version is at Align(5, 2) = 6, the tag at Align(8, 4) = 8 and
// the record at Align(10, 4) = 12. hex is a view into value and must not outlive it.
Parsed Parse(std::string_view value) {
  Parsed parsed;
  const std::size_t nul = value.find('\0');
  parsed.hex = value.substr(0, nul);
  if (nul == std::string_view::npos) return parsed;
  const std::size_t version_at = Align(nul + 1, 2);
  const std::size_t tag_at = Align(version_at + 2, 4);
  if (value.size() < tag_at + 2) return parsed;
  const auto version = static_cast<std::uint16_t>(Get(value, version_at, 2));
  if (Get(value, tag_at, 2) != version) return parsed;
  parsed.version = version;
  parsed.record = Align(tag_at + 2, 4);
  return parsed;
}

std::optional<std::uint32_t> FromHex(std::string_view hex) {
  if (hex.size() < 3 || hex[0] != '0' || (hex[1] != 'x' && hex[1] != 'X')) return std::nullopt;
  const std::string text(hex.substr(2));
  char* end = nullptr;
  const unsigned long bits = std::strtoul(text.c_str(), &end, 16);
  // Anything left behind the digits rejects the whole string.
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return static_cast<std::uint32_t>(bits);
}

}  // namespace

std::optional<std::uint32_t> DecodeDosAttrib(std::string_view value) {
  const Parsed parsed = Parse(value);
  const std::size_t at = parsed.record;
  switch (parsed.version) {
    case 1:
      if (value.size() >= at + 4) return Get(value, at, 4);
      break;
    case 3:
    case 4:
    case 5:
      if (value.size() >= at + 8 && (Get(value, at, 4) & kAttributeValid))
        return Get(value, at + 4, 4);
      break;
    default:
      break;
  }
  return FromHex(parsed.hex);
}

std::string EncodeDosAttrib(std::uint32_t attributes, std::string_view old) {
  const Parsed parsed = Parse(old);
  std::string record;
  std::uint16_t version = 3;
  if ((parsed.version == 3 || parsed.version == 4 || parsed.version == 5) &&
      old.size() >= parsed.record + 8) {
    version = parsed.version;
    // Taken through to its end, so later fields survive although a longer hex string moves the
    // record: "0x21" puts it at 12, "0x2021" at 16.
    record = std::string(old.substr(parsed.record));
  } else {
    record.assign(kVersion3Size, '\0');
  }
  Put(record, 0, Get(record, 0, 4) | kAttributeValid, 4);
  Put(record, 4, attributes, 4);

  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(attributes));
  std::string value = hex;
  value.push_back('\0');
  const std::size_t version_at = Align(value.size(), 2);
  Put(value, version_at, version, 2);
  const std::size_t tag_at = Align(version_at + 2, 4);
  Put(value, tag_at, version, 2);
  value.resize(Align(tag_at + 2, 4), '\0');
  return value + record;
}

}  // namespace corvane
