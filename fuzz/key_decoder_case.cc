// The key decoder fed as the live terminal feeds it. The input is a series of records: a header
// byte, then the chunk of terminal bytes that arrived at once (the header's low five bits + 1
// bytes, or what is left); the header's top three bits choose the pause after the chunk. After
// each chunk the pending bytes are decoded at once, and again when the pause has passed; inside
// a bracketed paste with the paste decoder. Never more keys than bytes, a wait only within its
// time, and a result before any timeout that no following byte changes.
#include <climits>
#include <string>
#include <string_view>

#include "fuzz/cases.h"
#include "terminal/key_decoder.h"

namespace corvane::fuzz {

namespace {

using Status = DecodedKey::Status;

// Pauses in ms around the two timeouts, by the header's top three bits.
constexpr int kPausesMs[8] = {0,
                              1,
                              kDefaultEscapeDelayMs - 1,
                              kDefaultEscapeDelayMs,
                              kDefaultEscapeDelayMs + 1,
                              kSequenceTimeoutMs - 1,
                              kSequenceTimeoutMs,
                              INT_MAX};

bool Same(const DecodedKey& a, const DecodedKey& b) {
  return a.status == b.status && a.key == b.key && a.consumed == b.consumed;
}

std::string Describe(std::string_view what, std::string_view bytes, int since_ms) {
  std::string text(what);
  text += " (pending";
  static constexpr char kHex[] = "0123456789abcdef";
  for (const unsigned char byte : bytes) {
    text += ' ';
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  text += ", " + std::to_string(since_ms) + " ms)";
  return text;
}

class Decoder {
 public:
  explicit Decoder(std::string_view input) : input_(input) {}

  std::string Run() {
    std::size_t at = 0;
    while (at < input_.size()) {
      const auto header = static_cast<unsigned char>(input_[at++]);
      const std::size_t length = std::min<std::size_t>((header & 0x1F) + 1, input_.size() - at);
      pending_.append(input_.substr(at, length));
      bytes_ += length;
      at += length;
      following_ = input_.substr(at);
      if (std::string error = Decode(0); !error.empty()) return error;
      if (std::string error = Decode(kPausesMs[header >> 5]); !error.empty()) return error;
    }
    following_ = {};
    if (std::string error = Decode(INT_MAX); !error.empty()) return error;
    if (!pending_.empty()) return Describe("bytes left after the timeout", pending_, INT_MAX);
    if (keys_ > bytes_)
      return std::to_string(keys_) + " keys from " + std::to_string(bytes_) + " bytes";
    return {};
  }

 private:
  DecodedKey DecodeFront(std::string_view bytes, int since_ms) const {
    return pasting_ ? DecodePasted(bytes, since_ms) : DecodeKey(bytes, since_ms);
  }

  // Decodes the pending bytes since_ms after the last one arrived, as the terminal's loop does:
  // between the marks of a bracketed paste with the paste decoder.
  std::string Decode(int since_ms) {
    while (!pending_.empty()) {
      const DecodedKey decoded = DecodeFront(pending_, since_ms);
      if (std::string error = Check(decoded, since_ms); !error.empty()) return error;
      if (decoded.status == Status::kNeedMore) break;
      if (decoded.status == Status::kKey) ++keys_;
      if (decoded.status == Status::kPasteBegin) {
        if (pasting_) return Describe("a paste begun inside a paste", pending_, since_ms);
        pasting_ = true;
      }
      if (decoded.status == Status::kPasteEnd) {
        if (!pasting_) return Describe("a paste ended outside a paste", pending_, since_ms);
        pasting_ = false;
      }
      pending_.erase(0, decoded.consumed);
    }
    return {};
  }

  std::string Check(const DecodedKey& decoded, int since_ms) const {
    if (decoded.status == Status::kNeedMore) {
      if (decoded.consumed != 0)
        return Describe("need-more that consumes bytes", pending_, since_ms);
      if (since_ms >= decoded.wait_ms || decoded.wait_ms > kSequenceTimeoutMs)
        return Describe("need-more past its wait of " + std::to_string(decoded.wait_ms) + " ms",
                        pending_, since_ms);
      return {};
    }
    if (decoded.consumed == 0 || decoded.consumed > pending_.size())
      return Describe("a result consuming " + std::to_string(decoded.consumed) + " bytes", pending_,
                      since_ms);
    // Before the shortest wait has passed nothing has timed out yet.
    if (since_ms >= kDefaultEscapeDelayMs) return {};
    // Before the timeout a key or a reject must not change with the bytes that follow.
    const std::string_view followers[] = {following_, "\x1b", "[", "1", ";", "~", "\x80", "a"};
    for (const std::string_view more : followers) {
      if (more.empty()) continue;
      const DecodedKey longer = DecodeFront(pending_ + std::string(more.substr(0, 8)), since_ms);
      if (!Same(decoded, longer))
        return Describe("a result that changes when bytes follow", pending_, since_ms);
    }
    return {};
  }

  std::string_view input_;
  std::string_view following_;
  std::string pending_;
  bool pasting_ = false;
  std::size_t bytes_ = 0;
  std::size_t keys_ = 0;
};

}  // namespace

std::string KeyDecoderCase(const std::uint8_t* data, std::size_t size) {
  return Decoder(std::string_view(reinterpret_cast<const char*>(data), size)).Run();
}

}  // namespace corvane::fuzz
