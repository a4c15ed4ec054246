#pragma once
// The display scripts as the host reads them: the UTF-8 source of the tree
// in GBK, the encoding of script files on disk.
#include <string>

#include "platform/text/gbk.h"
#include "tests/support/files.h"

namespace scripttest {

inline std::string ScriptSource(const std::string& file) {
  return plat::gbk_encode(testsupport::ReadText(std::string(TALVERO_SOURCE_DIR) + "/scripts/" + file));
}

}  // namespace scripttest
