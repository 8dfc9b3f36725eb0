// Any bytes as a frame of the service socket: the first byte chooses whether they are read as a
// request or as a reply, the rest is what arrived. A decoded frame keeps the caps (blocks,
// sizes, memory bound), points into the bytes only, encodes back to the same bytes, and every
// shorter beginning of it asks for more; a frame asking for more is not complete yet.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/cases.h"
#include "protocol/service_frame.h"

namespace corvane::fuzz {

namespace {

using Decoder = int (*)(std::uint8_t*, std::size_t, corvane_frame*, std::size_t*);
using Encoder = std::size_t (*)(const corvane_frame*, std::uint8_t*);

std::uint32_t Length(const std::vector<std::uint8_t>& bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Decodes a copy of exactly length bytes, so that a read beyond them is caught.
int DecodePrefix(Decoder decode, const std::vector<std::uint8_t>& bytes, std::size_t length) {
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<long>(length));
  corvane_frame frame;
  std::size_t consumed = 0;
  return decode(copy.data(), copy.size(), &frame, &consumed);
}

std::string CheckDecoded(const corvane_frame& frame, const std::vector<std::uint8_t>& bytes,
                         std::size_t consumed, Encoder encode) {
  if (consumed > bytes.size() || consumed > CORVANE_FRAME_MAX_SIZE)
    return "a frame of " + std::to_string(consumed) + " bytes";
  if (frame.count > CORVANE_FRAME_MAX_BLOCKS) return "too many blocks";
  if (!corvane_frame_blocks_valid(&frame)) return "a decoded frame with blocks out of bounds";
  std::size_t total = 0;
  for (unsigned i = 0; i < frame.count; ++i) {
    const corvane_frame_block& block = frame.blocks[i];
    total += block.size;
    if (block.size > 0 &&
        (block.data < bytes.data() || block.data + block.size > bytes.data() + consumed))
      return "a block pointing outside the frame";
    if (std::size_t{block.segment} * 16 + block.size > CORVANE_FRAME_MEMORY_END)
      return "a block beyond the caller's memory";
  }
  if (total > CORVANE_FRAME_MAX_DATA) return "blocks beyond the data cap";
  std::vector<std::uint8_t> encoded(CORVANE_FRAME_MAX_SIZE);
  const std::size_t size = encode(&frame, encoded.data());
  if (size != consumed || std::memcmp(encoded.data(), bytes.data(), size) != 0)
    return "the frame does not encode back to its bytes";
  return {};
}

}  // namespace

std::string ServiceFrameCase(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const bool reply = data[0] & 1;
  const Decoder decode = reply ? corvane_frame_decode_reply : corvane_frame_decode_request;
  const Encoder encode = reply ? corvane_frame_encode_reply : corvane_frame_encode_request;
  const std::vector<std::uint8_t> bytes(data + 1, data + size);

  std::vector<std::uint8_t> copy = bytes;
  corvane_frame frame;
  std::size_t consumed = 0;
  const int result = decode(copy.data(), copy.size(), &frame, &consumed);
  switch (result) {
    case CORVANE_FRAME_NEED_MORE:
      if (bytes.size() >= 4 && Length(bytes) + std::size_t{4} <= bytes.size())
        return "need-more for a frame that has arrived whole";
      return {};
    case CORVANE_FRAME_BAD:
      return {};
    case CORVANE_FRAME_OK:
      break;
    default:
      return "decoder result " + std::to_string(result);
  }
  // The blocks point into copy; compare against it (the decoder must not have changed it).
  if (copy != bytes) return "the decoder changed the bytes";
  if (std::string error = CheckDecoded(frame, copy, consumed, encode); !error.empty()) return error;
  for (const std::size_t shorter : {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{7},
                                    std::size_t{8}, consumed / 2, consumed - 1})
    if (shorter < consumed && DecodePrefix(decode, bytes, shorter) != CORVANE_FRAME_NEED_MORE)
      return "the first " + std::to_string(shorter) + " bytes of a frame do not ask for more";
  return {};
}

}  // namespace corvane::fuzz
