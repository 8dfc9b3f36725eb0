/* The editor's services for host programs started from it: raise interrupt 60h, 61h or 62h
 * with a register image and blocks of the program's memory, as a DOS program would with INT.
 * The editor is reached through the socket named by the environment variable
 * CORVANE_SERVICES, which the editor gives to the programs it starts.
 *
 * Link with -lcorvane-services (pkg-config corvane-services). */
#ifndef CORVANE_SERVICES_H
#define CORVANE_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The register image of the caller: what the service reads and what it gives back. */
struct corvane_registers {
  uint16_t ax, bx, cx, dx, si, di, ds, es, bp;
};

/* A block of the caller's memory from linear address segment * 16 on. At most 16 blocks of at
 * most 256 KiB together, inside the first 1 MiB + 64 KiB, not overlapping. The service reads
 * them and may change them; memory outside every block reads as zeros and takes no writes. */
struct corvane_block {
  uint16_t segment;
  uint32_t size;
  uint8_t* data;
};

/* The services' own data area in the caller's address space (where the version text is). */
struct corvane_service_data {
  uint16_t segment;
  uint8_t bytes[256];
};

enum corvane_result {
  CORVANE_OK = 0,
  CORVANE_NO_EDITOR = 1,     /* CORVANE_SERVICES is unset or no editor answers there */
  CORVANE_NO_PROGRAM = 2,    /* the editor runs no program that it started */
  CORVANE_NOT_RELATED = 3,   /* the caller is not that program nor started by it */
  CORVANE_NOT_SERVICE = 4,   /* the interrupt is not 60h, 61h or 62h */
  CORVANE_BAD_BLOCKS = 5,    /* too many, too large, overlapping or out of range */
  CORVANE_PROTOCOL_ERROR = 6 /* the connection broke or the reply was malformed */
};

/* Raises interrupt with registers and blocks in the editor and waits until the service has
 * returned: registers and the blocks' bytes then hold what the service left; data, when not
 * NULL, receives the services' data area. Returns one of corvane_result. */
int corvane_raise(uint8_t interrupt, struct corvane_registers* registers,
                  struct corvane_block* blocks, size_t count, struct corvane_service_data* data);

/* A short English text for a result. For CORVANE_NO_EDITOR it tells whether CORVANE_SERVICES
 * is set at all, as the environment is when it is called. */
const char* corvane_result_text(int result);

#ifdef __cplusplus
}
#endif

#endif
