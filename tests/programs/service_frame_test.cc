/*
 * Checks the byte format that carries an interrupt call, its registers and blocks of guest memory
 * as a request, and the results as a reply. Frames are built by TwoBlocks, turned into bytes by
 * Encode and read back by the decoder, which answers OK, NEED_MORE or BAD. The tests cover a full
 * round trip, input that is cut short, and frames damaged in one place. The size function must be
 * called before encoding, since it gives the buffer size and returns 0 for a frame that breaks a
 * limit.
 */
#include "protocol/service_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Encode(corvane_frame& frame) {
  std::vector<std::uint8_t> bytes(corvane_frame_request_size(&frame));
  EXPECT_FALSE(bytes.empty());
  corvane_frame_encode_request(&frame, bytes.data());
  return bytes;
}

// The frame only points into a and b, so both must outlive it and keep their size. Each register
// gets its own value, so a mix-up shows: number 8 holds 9 times 1111h, which is 9999h.
corvane_frame TwoBlocks(std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b) {
  corvane_frame frame{};
  frame.interrupt = 0x60;
  for (unsigned i = 0; i < CORVANE_FRAME_REGISTERS; ++i)
    frame.registers[i] = static_cast<std::uint16_t>(0x1111 * (i + 1));
  frame.count = 2;
  frame.blocks[0] = {0x1000, static_cast<std::uint32_t>(a.size()), a.data()};
  frame.blocks[1] = {0x2000, static_cast<std::uint32_t>(b.size()), b.data()};
  return frame;
}

// Writes the low byte first, the order of the frame's length fields.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(ServiceFrameTest, RequestAndReplyRoundTrip) {
  // 300 does not fit in one byte, so the second block also tests the upper bytes of its length.
  std::vector<std::uint8_t> a{1, 2, 3}, b(300, 7);
  corvane_frame frame = TwoBlocks(a, b);
  std::vector<std::uint8_t> bytes = Encode(frame);
  corvane_frame decoded{};
  std::size_t consumed = 0;
  ASSERT_EQ(corvane_frame_decode_request(bytes.data(), bytes.size(), &decoded, &consumed),
            CORVANE_FRAME_OK);
  EXPECT_EQ(consumed, bytes.size());
  EXPECT_EQ(decoded.interrupt, 0x60);
  EXPECT_EQ(decoded.registers[8], 0x9999);
  ASSERT_EQ(decoded.count, 2);
  EXPECT_EQ(decoded.blocks[1].segment, 0x2000);
  EXPECT_EQ(std::vector<std::uint8_t>(decoded.blocks[1].data, decoded.blocks[1].data + 300), b);

  // The decoded request is reused as the reply: the results are filled in, and registers and
  // blocks go back with it.
  decoded.status = CORVANE_STATUS_NO_PROGRAM;
  decoded.service_segment = 0xFFF0;
  // Six bytes include the terminating zero, which the string comparison below needs.
  std::memcpy(decoded.service_data, "1.056", 6);
  std::vector<std::uint8_t> reply(corvane_frame_reply_size(&decoded));
  corvane_frame_encode_reply(&decoded, reply.data());
  corvane_frame answer{};
  ASSERT_EQ(corvane_frame_decode_reply(reply.data(), reply.size(), &answer, &consumed),
            CORVANE_FRAME_OK);
  EXPECT_EQ(answer.status, CORVANE_STATUS_NO_PROGRAM);
  EXPECT_EQ(answer.service_segment, 0xFFF0);
  EXPECT_STREQ(reinterpret_cast<const char*>(answer.service_data), "1.056");
  EXPECT_EQ(answer.blocks[0].data[2], 3);
  // A reply is not a request, nor the other way round.
  EXPECT_EQ(corvane_frame_decode_request(reply.data(), reply.size(), &answer, &consumed),
            CORVANE_FRAME_BAD);
  EXPECT_EQ(corvane_frame_decode_reply(bytes.data(), bytes.size(), &answer, &consumed),
            CORVANE_FRAME_BAD);
}

// A reader that has received only part of a frame, even nothing, must be told to wait and not to
// give up.
TEST(ServiceFrameTest, EveryPrefixOfAGoodFrameNeedsMore) {
  std::vector<std::uint8_t> a{1, 2, 3}, b{4};
  corvane_frame frame = TwoBlocks(a, b);
  std::vector<std::uint8_t> bytes = Encode(frame);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    corvane_frame decoded{};
    std::size_t consumed = 0;
    EXPECT_EQ(corvane_frame_decode_request(bytes.data(), n, &decoded, &consumed),
              CORVANE_FRAME_NEED_MORE)
        << n;
  }
}

// The offsets follow the layout: the length in bytes 0 to 3, not counting itself, the version at
// 4, the kind at 5, the block count at 7. The first block starts at 26 with a two-byte segment and
// a four-byte length, its data is at 32 to 34, and the second block starts at 35.
TEST(ServiceFrameTest, MalformedFramesAreRejected) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<std::uint8_t>&);
  };
  // The good frame: blocks of 3 bytes at 1000h and 1 byte at 2000h.
  const Case cases[] = {
      {"bad version", [](std::vector<std::uint8_t>& f) { f[4] = 2; }},
      {"not a request", [](std::vector<std::uint8_t>& f) { f[5] = 'X'; }},
      {"seventeen blocks", [](std::vector<std::uint8_t>& f) { f[7] = 17; }},
      {"length past the cap",
       [](std::vector<std::uint8_t>& f) { Put32(f, 0, CORVANE_FRAME_MAX_SIZE); }},
      {"length shorter than the head", [](std::vector<std::uint8_t>& f) { Put32(f, 0, 3); }},
      {"length shorter than the blocks",
       [](std::vector<std::uint8_t>& f) {
         // Taken before the resize, size minus 5 is the right length for the shortened frame, so
         // only the last block lacks a byte.
         Put32(f, 0, static_cast<std::uint32_t>(f.size() - 5));
         f.resize(f.size() - 1);
       }},
      {"bytes behind the last block",
       [](std::vector<std::uint8_t>& f) {
         f.push_back(0);
         Put32(f, 0, static_cast<std::uint32_t>(f.size() - 4));
       }},
      {"block larger than the frame", [](std::vector<std::uint8_t>& f) { Put32(f, 26 + 2, 1000); }},
      {"blocks overlapping",
       [](std::vector<std::uint8_t>& f) {
         // Changes the second segment from 2000h to 1000h, the first block's own address.
         f[26 + 6 + 3] = 0x00;
         f[26 + 6 + 3 + 1] = 0x10;
       }},
      {"empty block",
       [](std::vector<std::uint8_t>& f) {
         Put32(f, 28, 0);
         // Removes the three data bytes that the zero length no longer covers, and the frame
         // length is then corrected, so the empty block is the only thing wrong.
         f.erase(f.begin() + 32, f.begin() + 35);
         Put32(f, 0, static_cast<std::uint32_t>(f.size() - 4));
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> a{1, 2, 3}, b{4};
    corvane_frame frame = TwoBlocks(a, b);
    std::vector<std::uint8_t> bytes = Encode(frame);
    c.damage(bytes);
    corvane_frame decoded{};
    std::size_t consumed = 0;
    EXPECT_EQ(corvane_frame_decode_request(bytes.data(), bytes.size(), &decoded, &consumed),
              CORVANE_FRAME_BAD)
        << c.name;
  }
}

TEST(ServiceFrameTest, TheEncoderRefusesBlocksPastTheCaps) {
  static std::uint8_t big[CORVANE_FRAME_MAX_DATA];
  corvane_frame frame{};
  frame.count = 2;
  frame.blocks[0] = {0x0000, CORVANE_FRAME_MAX_DATA, big};
  // Segment 8000h is address 80000h, beyond the first block's end at 40000h, so the total size is
  // the only limit broken.
  frame.blocks[1] = {0x8000, 1, big};
  EXPECT_EQ(corvane_frame_request_size(&frame), 0u) << "more than 256 KiB together";
  frame.count = 1;
  EXPECT_GT(corvane_frame_request_size(&frame), 0u) << "exactly 256 KiB";
  // Segment FFFFh starts at FFFF0h. Adding 10010h gives 110000h, exactly 1 MiB + 64 KiB, so 10011h
  // is one byte too many.
  frame.blocks[0] = {0xFFFF, 0x10011, big};
  EXPECT_EQ(corvane_frame_request_size(&frame), 0u) << "past 1 MiB + 64 KiB";
  frame.blocks[0] = {0xFFFF, 0x10010, big};
  EXPECT_GT(corvane_frame_request_size(&frame), 0u) << "up to 1 MiB + 64 KiB";
  frame.count = CORVANE_FRAME_MAX_BLOCKS + 1;
  EXPECT_EQ(corvane_frame_request_size(&frame), 0u) << "too many blocks";
}

}  // namespace
