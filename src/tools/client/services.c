/* Client of the editor's service socket: one connection per call. */
#define _POSIX_C_SOURCE 200809L
#include "corvane/services.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "protocol/service_frame.h"

/* Returns 1 once all size bytes are handed to the socket, else 0. It loops because send may take
   only part of them, and restarts a call that a signal interrupted. MSG_NOSIGNAL turns a closed
   peer into a plain error; without it SIGPIPE could end the host program. */
static int write_all(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    bytes += n;
    size -= (size_t)n;
  }
  return 1;
}

/* Counterpart of write_all: end of stream before size bytes counts as failure, so a truncated
   reply is not taken for a whole one. */
static int read_all(int fd, uint8_t* bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    bytes += n;
    size -= (size_t)n;
  }
  return 1;
}

/* Gives a connected descriptor that the caller must close, or -1; corvane_raise reports every -1
   as CORVANE_NO_EDITOR, whatever the cause. */
static int connect_editor(void) {
  const char* path = getenv("CORVANE_SERVICES");
  struct sockaddr_un address;
  /* The path must fit with its terminating NUL: with Linux's 108-byte sun_path, 107 characters
     pass and 108 are refused. */
  if (!path || !*path || strlen(path) >= sizeof address.sun_path) return -1;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path, strlen(path) + 1);
  /* Close-on-exec keeps the connection out of programs that the host program executes meanwhile. */
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* The registers to and from a frame's words, in the order the protocol gives them. */
static void to_frame(const struct corvane_registers* r, uint16_t* words) {
  words[CORVANE_REGISTER_AX] = r->ax;
  words[CORVANE_REGISTER_BX] = r->bx;
  words[CORVANE_REGISTER_CX] = r->cx;
  words[CORVANE_REGISTER_DX] = r->dx;
  words[CORVANE_REGISTER_SI] = r->si;
  words[CORVANE_REGISTER_DI] = r->di;
  words[CORVANE_REGISTER_DS] = r->ds;
  words[CORVANE_REGISTER_ES] = r->es;
  words[CORVANE_REGISTER_BP] = r->bp;
}

/* Called only after the whole reply has passed its checks, so a failed call leaves the caller's
   registers as they were. */
static void from_frame(const uint16_t* words, struct corvane_registers* r) {
  r->ax = words[CORVANE_REGISTER_AX];
  r->bx = words[CORVANE_REGISTER_BX];
  r->cx = words[CORVANE_REGISTER_CX];
  r->dx = words[CORVANE_REGISTER_DX];
  r->si = words[CORVANE_REGISTER_SI];
  r->di = words[CORVANE_REGISTER_DI];
  r->ds = words[CORVANE_REGISTER_DS];
  r->es = words[CORVANE_REGISTER_ES];
  r->bp = words[CORVANE_REGISTER_BP];
}

int corvane_raise(uint8_t interrupt, struct corvane_registers* registers,
                  struct corvane_block* blocks, size_t count, struct corvane_service_data* data) {
  struct corvane_frame request;
  memset(&request, 0, sizeof request);
  /* Must come before the cast to uint8_t, which would turn 256 into 0, and before the loop that
     fills request.blocks. */
  if (count > CORVANE_FRAME_MAX_BLOCKS) return CORVANE_BAD_BLOCKS;
  request.interrupt = interrupt;
  request.count = (uint8_t)count;
  to_frame(registers, request.registers);
  for (size_t i = 0; i < count; ++i) {
    request.blocks[i].segment = blocks[i].segment;
    request.blocks[i].size = blocks[i].size;
    request.blocks[i].data = blocks[i].data;
  }
  /* A size of 0 marks blocks the frame cannot carry. Testing it before connecting reports bad
     blocks even when no editor runs. */
  const size_t size = corvane_frame_request_size(&request);
  if (size == 0) return CORVANE_BAD_BLOCKS;

  const int fd = connect_editor();
  if (fd < 0) return CORVANE_NO_EDITOR;
  /* Holds for every early jump to done, a failed malloc included, until a status or success
     replaces it. */
  int result = CORVANE_PROTOCOL_ERROR;
  uint8_t* bytes = malloc(size);
  uint8_t* reply = NULL;
  if (!bytes) goto done;
  corvane_frame_encode_request(&request, bytes);
  /* The editor answers a caller it does not serve at once and closes the connection, maybe
   * before the request is written: the reply is read even when the write fails. */
  write_all(fd, bytes, size);

  uint8_t length[4];
  if (!read_all(fd, length, sizeof length)) goto done;
  /* The length is little-endian and excludes its own four bytes: 10h 01h 00h 00h gives a body of
     272 and a frame of 276. The casts come first so that the top byte is not shifted into an int's
     sign bit. */
  const size_t body = (size_t)length[0] | (size_t)length[1] << 8 | (size_t)length[2] << 16 |
                      (size_t)length[3] << 24;
  if (body + 4 > CORVANE_FRAME_MAX_SIZE) goto done;
  reply = malloc(body + 4);
  if (!reply) goto done;
  /* The decoder takes the frame with its length prefix, so the four bytes already read go back in
     front. */
  memcpy(reply, length, 4);
  if (!read_all(fd, reply + 4, body)) goto done;

  struct corvane_frame answer;
  size_t consumed = 0;
  if (corvane_frame_decode_reply(reply, body + 4, &answer, &consumed) != CORVANE_FRAME_OK)
    goto done;
  if (answer.status != CORVANE_STATUS_SERVED) {
    result = answer.status == CORVANE_STATUS_NO_PROGRAM    ? CORVANE_NO_PROGRAM
             : answer.status == CORVANE_STATUS_NOT_RELATED ? CORVANE_NOT_RELATED
             : answer.status == CORVANE_STATUS_NOT_SERVICE ? CORVANE_NOT_SERVICE
                                                           : CORVANE_PROTOCOL_ERROR;
    goto done;
  }
  /* Count, segments and sizes must match the request before anything is copied: a mismatch in the
     last block leaves the earlier ones untouched, and equal sizes keep each memcpy within the
     caller's block. */
  if (answer.count != count) goto done;
  for (size_t i = 0; i < count; ++i)
    if (answer.blocks[i].segment != blocks[i].segment || answer.blocks[i].size != blocks[i].size)
      goto done;
  for (size_t i = 0; i < count; ++i) memcpy(blocks[i].data, answer.blocks[i].data, blocks[i].size);
  from_frame(answer.registers, registers);
  if (data) {
    data->segment = answer.service_segment;
    memcpy(data->bytes, answer.service_data, sizeof data->bytes);
  }
  result = CORVANE_OK;

/* Success and failure both end here; reply may still be NULL, which free accepts. */
done:
  free(bytes);
  free(reply);
  close(fd);
  return result;
}

const char* corvane_result_text(int result) {
  switch (result) {
    case CORVANE_OK:
      return "served";
    case CORVANE_NO_EDITOR: {
      const char* path = getenv("CORVANE_SERVICES");
      /* An empty value counts as not set, just as connect_editor treats it. */
      return path && *path ? "no editor is reachable (CORVANE_SERVICES names no running editor)"
                           : "no editor is reachable (CORVANE_SERVICES is not set)";
    }
    case CORVANE_NO_PROGRAM:
      return "the editor runs no program that it started";
    case CORVANE_NOT_RELATED:
      return "this program was not started from the editor";
    case CORVANE_NOT_SERVICE:
      return "not a service interrupt (60h, 61h or 62h)";
    case CORVANE_BAD_BLOCKS:
      return "the memory blocks are too many, too large, overlapping or out of range";
    default:
      return "the connection to the editor broke";
  }
}
