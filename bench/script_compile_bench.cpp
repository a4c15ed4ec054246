// Pre-processing per send: the script host's RunPreProcessScript (host table,
// libraries, code block, event look-up, guarded call) beside a bare libtcc
// compile + relocate + call of the same text. Prints both and their ratio.
#include <libtcc.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "script/tcc_host.h"

namespace {

const char* kText =
    "int PreProcess(unsigned char *in, int n, unsigned char *out, int *len){\n"
    "  int i, sum = 0; out[0] = 0xAA; out[1] = n;\n"
    "  for (i = 0; i < n; i++) { out[2 + i] = in[i]; sum += in[i]; }\n"
    "  out[2 + n] = sum & 0xff; *len = n + 3; return 0; }\n";

void bare(const unsigned char* in, int n, unsigned char* out, int* len) {
  TCCState* s = tcc_new();
  tcc_set_lib_path(s, script::kTccRuntimeDir);
  tcc_set_output_type(s, TCC_OUTPUT_MEMORY);
  tcc_compile_string(s, kText);
  const int size = tcc_relocate(s, nullptr);
  void* block = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
  tcc_relocate(s, block);
  using Fn = int (*)(const unsigned char*, int, unsigned char*, int*);
  reinterpret_cast<Fn>(tcc_get_symbol(s, "PreProcess"))(in, n, out, len);
  tcc_delete(s);
  munmap(block, size_t(size));
}

template <class F>
double per_call_ms(int rounds, F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / rounds;
}

}  // namespace

int main() {
  const int rounds = 300;
  std::vector<unsigned char> in(64, 7), out(64 + 256);
  int len = 0;
  // Warm-up of both paths.
  bare(in.data(), 64, out.data(), &len);
  {
    script::Ttcc h;
    int32_t l = int32_t(out.size());
    h.RunPreProcessScript(kText, in.data(), 64, out.data(), l);
  }
  const double bare_ms = per_call_ms(rounds, [&] { bare(in.data(), 64, out.data(), &len); });
  const double host_ms = per_call_ms(rounds, [&] {
    auto* h = new script::Ttcc;
    int32_t l = int32_t(out.size());
    h->RunPreProcessScript(kText, in.data(), 64, out.data(), l);
    script::ReleaseScriptHost(h);  // the window replaces its host on every send
  });
  printf("bare libtcc compile+relocate+call: %.3f ms per send\n", bare_ms);
  printf("RunPreProcessScript per send:      %.3f ms per send\n", host_ms);
  printf("ratio host/bare:                   %.2f\n", host_ms / bare_ms);
  return 0;
}
