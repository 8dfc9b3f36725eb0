/*
 * Converts frames between struct corvane_frame and their bytes, for both directions of the
 * protocol. Encoding validates the blocks, computes the size and then writes the head and the
 * blocks; decoding checks the length word and the head first, then walks the blocks and applies
 * the same validation. Requests and replies share their first 26 bytes and the block layout, and
 * differ in the meaning of byte 6 and in the data area that a reply inserts before its blocks.
 * Nothing is allocated: the caller supplies the output buffer, and decoded blocks point into the
 * input.
 */
#include "protocol/service_frame.h"

#include <string.h>

enum { KIND_REQUEST = 'Q', KIND_REPLY = 'R' };

/* Storing byte by byte keeps the format independent of the host's byte order and alignment: 1234h
   becomes 34h, 12h. */
static void put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

static void put32(uint8_t* p, uint32_t v) {
  put16(p, (uint16_t)v);
  put16(p + 2, (uint16_t)(v >> 16));
}

static uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static uint32_t get32(const uint8_t* p) {
  return (uint32_t)get16(p) | ((uint32_t)get16(p + 2) << 16);
}

int corvane_frame_blocks_valid(const struct corvane_frame* frame) {
  uint32_t total = 0;
  /* Checked first, because the loop indexes an array of that many blocks. A count of 0 is valid. */
  if (frame->count > CORVANE_FRAME_MAX_BLOCKS) return 0;
  for (unsigned i = 0; i < frame->count; ++i) {
    const struct corvane_frame_block* b = &frame->blocks[i];
    const uint32_t start = (uint32_t)b->segment * 16u;
    /* Bounding the size before the additions below keeps them from overflowing 32 bits. */
    if (b->size == 0 || b->size > CORVANE_FRAME_MAX_DATA) return 0;
    /* A block at segment FFFFh starts at FFFF0h and so may hold at most 10010h bytes. */
    if (start + b->size > CORVANE_FRAME_MEMORY_END) return 0;
    total += b->size;
    if (total > CORVANE_FRAME_MAX_DATA) return 0;
    for (unsigned j = 0; j < i; ++j) {
      const uint32_t other = (uint32_t)frame->blocks[j].segment * 16u;
      /* Blocks may touch: 100h bytes at segment 1000h end at 10100h, so another may start at
         segment 1010h but not at 100Fh. */
      if (start < other + frame->blocks[j].size && other < start + b->size) return 0;
    }
  }
  return 1;
}

static size_t blocks_size(const struct corvane_frame* frame) {
  size_t size = 0;
  for (unsigned i = 0; i < frame->count; ++i)
    size += CORVANE_FRAME_BLOCK_HEAD + frame->blocks[i].size;
  return size;
}

/* 0 can only mean bad blocks, as even a frame without blocks takes 26 bytes. One block of 10 bytes
   gives 26 + 6 + 10 = 42. */
size_t corvane_frame_request_size(const struct corvane_frame* frame) {
  if (!corvane_frame_blocks_valid(frame)) return 0;
  return CORVANE_FRAME_REQUEST_HEAD + blocks_size(frame);
}

size_t corvane_frame_reply_size(const struct corvane_frame* frame) {
  if (!corvane_frame_blocks_valid(frame)) return 0;
  return CORVANE_FRAME_REPLY_HEAD + blocks_size(frame);
}

static uint8_t* encode_head(const struct corvane_frame* frame, uint8_t* out, size_t size,
                            uint8_t kind, uint8_t third) {
  /* The length word does not count itself: a frame of 42 bytes carries 38. */
  put32(out, (uint32_t)(size - 4));
  out[4] = CORVANE_FRAME_VERSION;
  out[5] = kind;
  out[6] = third;
  out[7] = frame->count;
  for (unsigned i = 0; i < CORVANE_FRAME_REGISTERS; ++i)
    put16(out + 8 + 2 * i, frame->registers[i]);
  /* Both kinds continue here, at byte 26; a reply puts its data area first. */
  return out + CORVANE_FRAME_REQUEST_HEAD;
}

static void encode_blocks(const struct corvane_frame* frame, uint8_t* p) {
  for (unsigned i = 0; i < frame->count; ++i) {
    const struct corvane_frame_block* b = &frame->blocks[i];
    put16(p, b->segment);
    put32(p + 2, b->size);
    p += CORVANE_FRAME_BLOCK_HEAD;
    if (b->size) memcpy(p, b->data, b->size);
    p += b->size;
  }
}

size_t corvane_frame_encode_request(const struct corvane_frame* frame, uint8_t* out) {
  const size_t size = corvane_frame_request_size(frame);
  if (size == 0) return 0;
  encode_blocks(frame, encode_head(frame, out, size, KIND_REQUEST, frame->interrupt));
  return size;
}

/* The segment word goes to byte 26, the data area to 28 and the blocks from 284 on. With bad
   blocks, out is not touched. */
size_t corvane_frame_encode_reply(const struct corvane_frame* frame, uint8_t* out) {
  const size_t size = corvane_frame_reply_size(frame);
  if (size == 0) return 0;
  uint8_t* p = encode_head(frame, out, size, KIND_REPLY, frame->status);
  put16(p, frame->service_segment);
  memcpy(p + 2, frame->service_data, CORVANE_FRAME_SERVICE_DATA);
  encode_blocks(frame, p + 2 + CORVANE_FRAME_SERVICE_DATA);
  return size;
}

static int decode(uint8_t* bytes, size_t length, struct corvane_frame* frame, size_t* consumed,
                  uint8_t kind) {
  const size_t head = kind == KIND_REQUEST ? CORVANE_FRAME_REQUEST_HEAD : CORVANE_FRAME_REPLY_HEAD;
  if (length < 4) return CORVANE_FRAME_NEED_MORE;
  const uint32_t body = get32(bytes);
  /* The sum is the whole frame's size, which must hold at least the fixed head of its kind.
     Judging it now spares the receiver from gathering a frame that cannot be accepted. */
  if (body + (size_t)4 < head || body + (size_t)4 > CORVANE_FRAME_MAX_SIZE)
    return CORVANE_FRAME_BAD;
  /* The fixed head can be judged before the rest has arrived. */
  if (length >= 8) {
    if (bytes[4] != CORVANE_FRAME_VERSION || bytes[5] != kind) return CORVANE_FRAME_BAD;
    if (bytes[7] > CORVANE_FRAME_MAX_BLOCKS) return CORVANE_FRAME_BAD;
  }
  const size_t size = (size_t)body + 4;
  /* A complete frame has at least the head's bytes, so the checks above have run by the time any
     field is read, and the count fits the blocks array. */
  if (length < size) return CORVANE_FRAME_NEED_MORE;

  memset(frame, 0, sizeof *frame);
  if (kind == KIND_REQUEST)
    frame->interrupt = bytes[6];
  else
    frame->status = bytes[6];
  frame->count = bytes[7];
  for (unsigned i = 0; i < CORVANE_FRAME_REGISTERS; ++i)
    frame->registers[i] = get16(bytes + 8 + 2 * i);
  size_t at = CORVANE_FRAME_REQUEST_HEAD;
  if (kind == KIND_REPLY) {
    frame->service_segment = get16(bytes + at);
    memcpy(frame->service_data, bytes + at + 2, CORVANE_FRAME_SERVICE_DATA);
    at += 2 + CORVANE_FRAME_SERVICE_DATA;
  }
  for (unsigned i = 0; i < frame->count; ++i) {
    /* at does not pass size, since each advance is checked beforehand, so the subtraction cannot
       wrap. */
    if (size - at < CORVANE_FRAME_BLOCK_HEAD) return CORVANE_FRAME_BAD;
    struct corvane_frame_block* b = &frame->blocks[i];
    b->segment = get16(bytes + at);
    b->size = get32(bytes + at + 2);
    at += CORVANE_FRAME_BLOCK_HEAD;
    /* Compared with what is left rather than added to at, so a huge size cannot wrap past the
       test. */
    if (b->size > size - at) return CORVANE_FRAME_BAD;
    b->data = bytes + at;
    at += b->size;
  }
  /* The blocks must fill the announced length exactly. After a failure here or in the loop the
     frame is partly filled and must not be used. */
  if (at != size || !corvane_frame_blocks_valid(frame)) return CORVANE_FRAME_BAD;
  *consumed = size;
  return CORVANE_FRAME_OK;
}

int corvane_frame_decode_request(uint8_t* bytes, size_t length, struct corvane_frame* frame,
                                 size_t* consumed) {
  return decode(bytes, length, frame, consumed, KIND_REQUEST);
}

int corvane_frame_decode_reply(uint8_t* bytes, size_t length, struct corvane_frame* frame,
                               size_t* consumed) {
  return decode(bytes, length, frame, consumed, KIND_REPLY);
}
