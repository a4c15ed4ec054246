#include "tests/support/temp_home.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace testsupport {
namespace {
std::string make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "talvero-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}
}  // namespace

TempHome::TempHome() : path_(make_temp_dir()) {
  if (const char* prev = getenv("TALVERO_HOME")) {
    previous_ = prev;
    had_previous_ = true;
  }
  setenv("TALVERO_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (had_previous_)
    setenv("TALVERO_HOME", previous_.c_str(), 1);
  else
    unsetenv("TALVERO_HOME");
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport
