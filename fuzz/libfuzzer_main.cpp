// libFuzzer entry of one target, named by TALVERO_FUZZ_TARGET at build time.
#include <cstdio>
#include <cstdlib>

#include "fuzz/targets/fuzz_targets.h"

namespace {
const fuzz::Target& target() {
  static const fuzz::Target* t = fuzz::find_target(TALVERO_FUZZ_TARGET);
  if (!t) {
    std::fprintf(stderr, "unknown fuzz target %s\n", TALVERO_FUZZ_TARGET);
    std::abort();
  }
  return *t;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  target().run(data, size);
  return 0;
}
