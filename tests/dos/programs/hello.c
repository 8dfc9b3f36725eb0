/* A C program: printf, argv, a file written and read back, the exit code. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  FILE *f;
  char line[40];
  int i;
  printf("argc=%d", argc);
  for (i = 1; i < argc; i++) printf(" [%s]", argv[i]);
  printf("\n");
  f = fopen("OUT.TXT", "w");
  if (!f) return 1;
  fprintf(f, "line %d\n", 42);
  fclose(f);
  f = fopen("OUT.TXT", "r");
  if (!f || !fgets(line, sizeof line, f)) return 2;
  fclose(f);
  printf("read back: %s", line);
  if (!malloc(1000)) return 3;
  return 4;
}
