// Replays inputs through one target without libFuzzer: the files and folders
// named on the command line, or else the built-in seeds and the target's
// corpus folder. "--write-seeds FOLDER" writes the built-in seeds as files (to
// start a libFuzzer corpus with them).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/targets/fuzz_targets.h"

int main(int argc, char** argv) {
  const fuzz::Target* t = fuzz::find_target(TALVERO_FUZZ_TARGET);
  if (!t) {
    std::fprintf(stderr, "unknown fuzz target %s\n", TALVERO_FUZZ_TARGET);
    return 2;
  }
  namespace fs = std::filesystem;
  const std::vector<std::string> seeds = t->seeds();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    fs::create_directories(argv[2]);
    for (size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream out(fs::path(argv[2]) / ("builtin-" + std::to_string(i)), std::ios::binary);
      out << seeds[i];
    }
    std::printf("%zu seeds written\n", seeds.size());
    return 0;
  }
  size_t count = 0;
  if (argc < 2) {
    for (const std::string& s : seeds) fuzz::run(*t, s);
    count = seeds.size() + fuzz::replay_folder(*t, TALVERO_FUZZ_CORPUS "/" TALVERO_FUZZ_TARGET);
  }
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      count += fuzz::replay_folder(*t, argv[i]);
    } else {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 2;
      }
      const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      fuzz::run(*t, input);
      ++count;
    }
  }
  std::printf("%s: %zu inputs replayed\n", t->name, count);
  return 0;
}
