// The packer: builds a program (the runtime with an application's dump) or
// a dump file from an application file and an event script.
#include "apps/kestrix/headless.h"

int main(int argc, char** argv) {
  kx::PackOptions options;
  if (int status = kx::ParsePackOptions(argc, argv, &options)) return status;
  return kx::RunPacker(options);
}
