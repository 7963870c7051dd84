/* A shared object that is no extension: loading it runs its constructor,
   which appends a line to the file named by KX_EXTENSION_MARKER. The
   runtime tests put it beside programs that must never load it. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void MarkLoaded(void) {
  const char* path = getenv("KX_EXTENSION_MARKER");
  if (path == NULL) return;
  FILE* f = fopen(path, "a");
  if (f == NULL) return;
  fputs("loaded\n", f);
  fclose(f);
}
