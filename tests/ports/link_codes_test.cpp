#include "ports/link_codes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "ports/link_except.h"
#include "ports/link_str_map.h"

namespace {

struct Row {
  const char* name;
  int32_t number;
  const char* text;  // nullptr: a platform number without a row
};

#define ROW(Name, Number, Text) {#Name, ports::Name, Text},
#define NO_ROW(Name, Number) {#Name, ports::Name, nullptr},
const Row kRows[] = {PORTS_LINK_CODES(ROW, NO_ROW)};
#undef ROW
#undef NO_ROW

// The names the transfer engine and the port engine's callers use, with their
// numbers.
TEST(LinkCodes, NamesKeepTheirNumbers) {
  const std::map<std::string, int32_t> expected = {
      {"ecOK", 0},
      {"ecFileNotFound", -2},
      {"ecPathNotFound", -3},
      {"ecAccessDenied", -5},
      {"ecOutOfMemory", -8},
      {"ecDiskFull", -101},
      {"ecNotOpen", -103},
      {"ecDeviceWriteError", -160},
      {"ecDeviceReadError", -161},
      {"ecGeneralFailure", -162},
      {"ecNameTooLong", -206},
      {"ecFileTooLarge", -223},
      {"ecBadArgument", -1002},
      {"ecPortNotAssigned", -1005},
      {"ecInternal", -1006},
      {"ecBadId", -2001},
      {"ecCommNotOpen", -2007},
      {"ecAlreadyOpen", -2008},
      {"ecNoHandles", -2009},
      {"ecNoPortSelected", -2011},
      {"ecNullApi", -3001},
      {"ecPutBlockFail", -3004},
      {"ecBufferTooSmall", -3006},
      {"ecBufferIsEmpty", -3007},
      {"ecNoMoreTriggers", -5001},
      {"ecTriggerTooLong", -5002},
      {"ecBadTriggerHandle", -5003},
      {"ecNoSearchMask", -6002},
      {"ecNoMatchingFiles", -6003},
      {"ecDirNotFound", -6004},
      {"ecCancelRequested", -6005},
      {"ecTimeout", -6006},
      {"ecProtocolError", -6007},
      {"ecTooManyErrors", -6008},
      {"ecSequenceError", -6009},
      {"ecFileRejected", -6011},
      {"ecCantWriteFile", -6012},
      {"ecAbortNoCarrier", -6014},
      {"ecBadProtocolFunction", -6015},
      {"ecProtocolAborted", -6016},
      {"ecIniInternal", -7003},
      {"ecDatabaseInternal", -7006},
      {"ecIndexInternal", -7012},
      {"ecTapiNoMem", -13868},
      {"ecRasLoadFail", -13980},
      {"psOK", 4700},
      {"psCantWriteFile", 4707},
      {"psHostResume", 4723},
      {"psHeaderPartial", 4725},
      {"psHeaderComplete", 4726},
      {"psAbort", 4730},
      {"ecWsLoadError", 9002},
      {"ecWsVersionError", 9003},
      {"ecWsNotStarted", 9004},
      {"ecWsInvalidPort", 9005},
      {"ecWsCantChangeWhileConnected", 9006},
      {"ecWsCantResolveAddress", 9007},
      {"ecWsDestAddressRequired", 10039},
      {"ecWsNetworkReset", 10052},
      {"ecWsConnectionAborted", 10053},
      {"ecWsConnectionReset", 10054},
      {"ecWsConnectionRefused", 10061},
  };
  std::map<std::string, int32_t> found;
  for (const Row& r : kRows) found[r.name] = r.number;
  for (const auto& [name, number] : expected) {
    ASSERT_TRUE(found.count(name)) << name;
    EXPECT_EQ(found[name], number) << name;
  }
}

// The list makes the table: its rows in order, one number per name, and the
// platform numbers outside the table with the system's text.
TEST(LinkCodes, ListAndTableAgree) {
  const std::map<int32_t, std::string> kSystemTexts = {
      {ports::ecNameTooLong, "The file name or extension is too long. "},
      {ports::ecFileTooLarge, "The file is larger than the limit allowed. "},
  };
  const auto table = ports::LinkStrTable();
  size_t next = 0;
  std::set<int64_t> numbers;
  for (const Row& r : kRows) {
    EXPECT_TRUE(numbers.insert(std::abs(int64_t(r.number))).second) << r.name;
    if (!r.text) {
      for (const auto& e : table) EXPECT_NE(std::abs(e.Number), std::abs(r.number)) << r.name;
      EXPECT_LT(r.number, 0) << r.name;
      EXPECT_EQ(ports::LookupErrorText(r.number), kSystemTexts.at(r.number)) << r.name;
      continue;
    }
    ASSERT_LT(next, table.size()) << r.name;
    EXPECT_EQ(table[next].Number, r.number) << r.name;
    EXPECT_STREQ(table[next].Text, r.text) << r.name;
    ++next;
  }
  EXPECT_EQ(next, table.size());
  // Errors are negative; only the socket layer's numbers are not.
  for (const Row& r : kRows) {
    const std::string name = r.name;
    if (name.rfind("ec", 0) == 0 && name != "ecOK" && name.rfind("ecWs", 0) != 0) {
      EXPECT_LT(r.number, 0) << name;
    }
    if (name.rfind("ps", 0) == 0 || name.rfind("sc", 0) == 0 || name.rfind("ecWs", 0) == 0) {
      EXPECT_GT(r.number, 0) << name;
    }
  }
}

// Every class of the tree is raised for the code named after it.
TEST(LinkCodes, ExceptionLeavesUseTheirNames) {
  using namespace ports;
  struct Leaf {
    std::string class_name;
    std::string code_name;
    int32_t code;
  };
#define LEAF(Name, Branch, Code) {#Name, #Code, Code},
#define TAPI_LEAF(Name, Code) {#Name, #Code, Code},
  const Leaf leaves[] = {PORTS_LINK_LEAVES(LEAF) PORTS_TAPI_LEAVES(TAPI_LEAF)};
#undef LEAF
#undef TAPI_LEAF
  EXPECT_EQ(std::size(leaves), 68u + 92u);
  for (const Leaf& l : leaves) {
    const std::string expected = l.class_name == "EOutputBufferTooSmall"
                                     ? "ecBufferTooSmall"
                                     : "ec" + l.class_name.substr(1);
    EXPECT_EQ(l.code_name, expected);
    EXPECT_NE(LookupErrorText(l.code), "") << l.code_name;
    try {
      RaiseLinkException(l.code);
    } catch (const ELinkException& e) {
      EXPECT_EQ(e.ClassName(), l.class_name);
      EXPECT_EQ(e.ErrorCode(), l.code);
    }
  }
}

}  // namespace
