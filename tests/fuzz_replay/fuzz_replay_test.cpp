// Each fuzz target on its built-in seeds and its corpus folder: a broken rule
// aborts the test.
#include <gtest/gtest.h>

#include "fuzz/targets/fuzz_targets.h"

namespace {

class FuzzReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, SeedsAndCorpus) {
  const fuzz::Target* t = fuzz::find_target(GetParam());
  ASSERT_NE(t, nullptr);
  const std::vector<std::string> seeds = t->seeds();
  EXPECT_FALSE(seeds.empty());
  for (const std::string& s : seeds) fuzz::run(*t, s);
  EXPECT_GT(fuzz::replay_folder(*t, std::string(TALVERO_FUZZ_CORPUS) + "/" + t->name), 0u)
      << "no corpus files for " << t->name;
}

std::vector<std::string> target_names() {
  std::vector<std::string> names;
  for (const fuzz::Target& t : fuzz::targets()) names.push_back(t.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(target_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
