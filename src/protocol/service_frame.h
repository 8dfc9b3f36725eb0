/* The frames of the service socket: a host program's request to raise a service interrupt in
 * the editor, with its register image and the blocks of its memory, and the editor's reply.
 * Plain C, so the client library for host programs and the editor share one codec.
 *
 * Every integer is little-endian. A frame is a 32-bit length of what follows, then:
 *   request: version (1), kind 'Q', interrupt, block count, the nine register words
 *            (AX BX CX DX SI DI DS ES BP), then each block: segment word, 32-bit size, bytes;
 *   reply:   version (1), kind 'R', status, block count, the nine register words, the segment
 *            of the services' data area and its 256 bytes, then the blocks as in the request.
 * A block is caller memory from linear address segment * 16 on; blocks lie inside the first
 * 1 MiB + 64 KiB, do not overlap, are at most 16, and hold at most 256 KiB together. */
#ifndef CORVANE_PROTOCOL_SERVICE_FRAME_H
#define CORVANE_PROTOCOL_SERVICE_FRAME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  CORVANE_FRAME_VERSION = 1,
  CORVANE_FRAME_MAX_BLOCKS = 16,
  CORVANE_FRAME_MAX_DATA = 256 * 1024,
  CORVANE_FRAME_MEMORY_END = 0x110000, /* 1 MiB + 64 KiB */
  CORVANE_FRAME_SERVICE_DATA = 256,
  CORVANE_FRAME_REGISTERS = 9,
  CORVANE_FRAME_REQUEST_HEAD = 4 + 4 + 2 * CORVANE_FRAME_REGISTERS,
  CORVANE_FRAME_REPLY_HEAD = CORVANE_FRAME_REQUEST_HEAD + 2 + CORVANE_FRAME_SERVICE_DATA,
  CORVANE_FRAME_BLOCK_HEAD = 6,
  /* The largest frame of either kind, its length word included. */
  CORVANE_FRAME_MAX_SIZE = CORVANE_FRAME_REPLY_HEAD +
                           CORVANE_FRAME_MAX_BLOCKS * CORVANE_FRAME_BLOCK_HEAD +
                           CORVANE_FRAME_MAX_DATA
};

/* The place of each register word in a frame: the one statement of their order. */
enum corvane_frame_register {
  CORVANE_REGISTER_AX,
  CORVANE_REGISTER_BX,
  CORVANE_REGISTER_CX,
  CORVANE_REGISTER_DX,
  CORVANE_REGISTER_SI,
  CORVANE_REGISTER_DI,
  CORVANE_REGISTER_DS,
  CORVANE_REGISTER_ES,
  CORVANE_REGISTER_BP,
  CORVANE_REGISTER_COUNT /* equals CORVANE_FRAME_REGISTERS */
};

/* What a reply says about the request. */
enum corvane_frame_status {
  CORVANE_STATUS_SERVED = 0,
  CORVANE_STATUS_NO_PROGRAM = 1,  /* no program started from the editor is running */
  CORVANE_STATUS_NOT_RELATED = 2, /* the caller is not that program or one of its children */
  CORVANE_STATUS_NOT_SERVICE = 3  /* the interrupt is not one of the services 60h-62h */
};

/* Results of the decoders. */
enum corvane_frame_result {
  CORVANE_FRAME_OK = 0,
  CORVANE_FRAME_NEED_MORE = 1, /* the bytes are a correct beginning of a frame */
  CORVANE_FRAME_BAD = 2        /* malformed: the connection must be closed */
};

struct corvane_frame_block {
  uint16_t segment;
  uint32_t size;
  uint8_t* data; /* size bytes; the decoders point into the frame's bytes */
};

struct corvane_frame {
  uint8_t interrupt; /* request */
  uint8_t status;    /* reply */
  uint16_t registers[CORVANE_FRAME_REGISTERS];
  uint16_t service_segment;                         /* reply */
  uint8_t service_data[CORVANE_FRAME_SERVICE_DATA]; /* reply */
  uint8_t count;
  struct corvane_frame_block blocks[CORVANE_FRAME_MAX_BLOCKS];
};

/* Checks the blocks of a frame: count, sizes, the memory bound, the total and overlaps.
 * Returns 1 when they are acceptable. */
int corvane_frame_blocks_valid(const struct corvane_frame* frame);

/* The size of the encoded frame, or 0 when its blocks are not acceptable. */
size_t corvane_frame_request_size(const struct corvane_frame* frame);
size_t corvane_frame_reply_size(const struct corvane_frame* frame);

/* Encodes into out (at least the size above); returns the bytes written, 0 on bad blocks. */
size_t corvane_frame_encode_request(const struct corvane_frame* frame, uint8_t* out);
size_t corvane_frame_encode_reply(const struct corvane_frame* frame, uint8_t* out);

/* Decodes the frame at the start of bytes. On CORVANE_FRAME_OK, *consumed is the frame's size
 * and the blocks' data point into bytes (which must stay alive while they are used). The length
 * word alone is enough to reject an oversized frame. */
int corvane_frame_decode_request(uint8_t* bytes, size_t length, struct corvane_frame* frame,
                                 size_t* consumed);
int corvane_frame_decode_reply(uint8_t* bytes, size_t length, struct corvane_frame* frame,
                               size_t* consumed);

#ifdef __cplusplus
}
#endif

#endif
