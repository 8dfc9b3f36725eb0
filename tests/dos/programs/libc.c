/* A tool-like program over a broad part of the C library: formats, files in the modes r, w,
   r+ and binary, seeks, rename and directory search through DOS calls, removal, the heap until it
   runs out, the date, a line from stdin. Prints FAIL lines and ends with 1 on a failure, else 9. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dos.h>

int failures = 0;
void check(ok, what) int ok; char *what; {
  if (!ok) { printf("FAIL %s\n", what); ++failures; }
}

int main(argc, argv) int argc; char **argv; {
  char buf[128], line[80];
  FILE *f;
  long pos;
  int i, a, b, n;
  char *p, *q, *blocks[400];
  union REGS r;
  struct SREGS s;

  printf("argc=%d", argc);
  for (i = 1; i < argc; ++i) printf(" [%s]", argv[i]);
  printf("\n");
  sprintf(buf, "%5d|%-5d|%05d|%x|%x|%o|%c|%s|%10s|%-4s|%ld|%u|%%", 42, 42, 42, 255, 255, 8, 'z',
          "str", "right", "lf", 123456789L, 65535u);
  check(strcmp(buf, "   42|42   |00042|ff|ff|10|z|str|     right|lf  |123456789|65535|%") == 0, buf);
  check(sscanf("12 34", "%d %d", &a, &b) == 2 && a == 12 && b == 34, "sscanf");
  check(atoi("-77") == -77, "atoi");

  f = fopen("DATA.TXT", "w");
  check(f != 0, "open w");
  for (i = 0; i < 200; ++i) fprintf(f, "line %03d\n", i);
  fclose(f);
  f = fopen("DATA.TXT", "r+");
  fseek(f, 0L, 2);
  fputs("tail\n", f);
  fclose(f);
  f = fopen("DATA.TXT", "r");
  n = 0;
  while (fgets(line, sizeof line, f)) ++n;
  check(n == 201, "lines");
  check(strcmp(line, "tail\n") == 0, "last line");
  fseek(f, 0L, 2);
  pos = ftell(f);
  check(pos == 200L * 9 + 5, "ftell end");
  fseek(f, 9L * 100, 0);
  fgets(line, sizeof line, f);
  check(strcmp(line, "line 100\n") == 0, "seek 100");
  fclose(f);
  f = fopen("DATA.TXT", "r+");
  fseek(f, 5L, 0);
  fputs("XYZ", f);
  fseek(f, 0L, 0);
  fgets(line, sizeof line, f);
  check(strcmp(line, "line XYZ\n") == 0, "r+");
  fclose(f);
  f = fopen("BIN.DAT", "wb");
  for (i = 0; i < 256; ++i) fputc(i, f);
  fclose(f);
  f = fopen("BIN.DAT", "rb");
  for (i = 0; i < 256 && fgetc(f) == i; ++i) {}
  check(i == 256, "binary");
  check(fgetc(f) == EOF, "eof");
  fclose(f);
  check(fopen("NOSUCH.TXT", "r") == 0, "missing");

  /* rename through 56h, a directory search through 4Eh/4Fh */
  segread(&s);
  strcpy(buf, "bin.dat");
  strcpy(buf + 20, "renamed.dat");
  r.h.ah = 0x56; r.x.dx = (unsigned)buf; r.x.di = (unsigned)(buf + 20); s.es = s.ds;
  int86x(0x21, &r, &r, &s);
  check(!r.x.cflag, "rename");
  r.h.ah = 0x1A; r.x.dx = (unsigned)line; int86(0x21, &r, &r);
  strcpy(buf, "*.*");
  r.h.ah = 0x4E; r.x.cx = 0; r.x.dx = (unsigned)buf; int86(0x21, &r, &r);
  n = 0;
  while (!r.x.cflag) {
    if (strcmp(line + 0x1E, "RENAMED.DAT") == 0) n |= 1;
    if (strcmp(line + 0x1E, "DATA.TXT") == 0) n |= 2;
    r.h.ah = 0x4F; int86(0x21, &r, &r);
  }
  check(n == 3, "find");
  check(unlink("renamed.dat") == 0, "remove");
  check(unlink("renamed.dat") != 0, "remove twice");
  unlink("data.txt");

  /* the heap until it fails, then all of it back */
  for (n = 0; n < 400 && (blocks[n] = malloc(1000)) != 0; ++n) memset(blocks[n], n, 1000);
  check(n > 10 && n < 400, "malloc fails at last");
  for (i = 0; i < n; i += 2) free(blocks[i]);
  p = malloc(500);
  check(p != 0, "malloc after free");
  q = realloc(p, 900);
  check(q != 0, "realloc");
  for (i = 1; i < n; i += 2) check(blocks[i][999] == (char)i, "block kept");
  free(q);
  for (i = 1; i < n; i += 2) free(blocks[i]);

  r.h.ah = 0x2A; int86(0x21, &r, &r);
  check(r.x.cx >= 1980 && r.h.dh >= 1 && r.h.dh <= 12, "date");

  if (fgets(line, sizeof line, stdin)) printf("stdin: %s", line);
  printf("done %d\n", failures);
  return failures ? 1 : 9;
}
