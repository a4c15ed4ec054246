#include "ports/link_except.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/component.h"
#include "ports/link_str_map.h"

namespace {

using namespace ports;

// What CheckResultCode did with a code.
struct Outcome {
  std::string kind;  // "return", "link", "io", "oom"
  int32_t value = 0;  // returned code, ErrorCode of a link or I/O error
  std::string class_name;
  std::string message;
};

Outcome check(plat::Component* owner, int32_t code) {
  Outcome o;
  try {
    o.value = CheckResultCode(owner, code);
    o.kind = "return";
  } catch (const ELinkException& e) {
    o = {"link", e.ErrorCode(), e.ClassName(), e.Message()};
  } catch (const plat::EOutOfMemory& e) {
    o = {"oom", 0, "", e.Message()};
  } catch (const plat::EInOutError& e) {
    o = {"io", e.ErrorCode(), "", e.Message()};
  }
  return o;
}

TEST(LinkExcept, CheckResultCodeRules) {
  plat::Component owner;
  struct Case {
    int32_t code;
    const char* kind;
    int32_t value;
    const char* class_name;
    const char* message;
  };
  const Case cases[] = {
      {5, "return", 5, "", ""},
      {0, "return", 0, "", ""},
      {4730, "return", 4730, "", ""},
      // A class of the tree.
      {-3007, "link", -3007, "EBufferIsEmpty", "Buffer is empty"},
      {-1002, "link", -1002, "EBadArgument", "Bad argument passed to function"},
      {-2007, "link", -2007, "ECommNotOpen", "ie_NOpen - device not open"},
      {-5003, "link", -5003, "EBadTriggerHandle", "Bad trigger handle"},
      {-6006, "link", -6006, "EProtocol", "Fatal time out"},
      {-6009, "link", -6009, "EProtocol", "Block sequence error in Xmodem"},
      {-7006, "link", -7006, "EInternal", "Internal database error"},
      {-13868, "link", -13868, "ETapiNoMem", "No memory"},
      {-13980, "link", -13980, "ERasLoadFail", "Remote access library load failed"},
      // -162 to -2 without a class: the platform's errors.
      {-5, "io", 5, "", "File access denied"},
      {-2, "io", 2, "", "File not found"},
      {-162, "io", 162, "", "General failure"},
      {-101, "io", 101, "", "Disk is full"},
      {-8, "oom", 0, "", "Out of memory"},
      // Anything else.
      {-6001, "link", 0, "ELinkException", "Link exception"},
      {-1, "link", 0, "ELinkException", "Link exception"},
      {-163, "link", 0, "ELinkException", "Link exception"},
      {-1001, "link", 0, "ELinkException", "Link exception"},
      {-3002, "link", 0, "ELinkException", "Link exception"},
      {-6002, "link", 0, "ELinkException", "Link exception"},
      {-99999, "link", 0, "ELinkException", "Link exception"},
  };
  for (const Case& c : cases) {
    const Outcome o = check(&owner, c.code);
    EXPECT_EQ(o.kind, c.kind) << c.code;
    EXPECT_EQ(o.value, c.value) << c.code;
    EXPECT_EQ(o.class_name, c.class_name) << c.code;
    if (o.kind != "return") {
      EXPECT_EQ(o.message, c.message) << c.code;
    }
  }
  // No owner counts as not loading.
  EXPECT_EQ(check(nullptr, -3007).class_name, "EBufferIsEmpty");

  // While the owner loads, every code comes back.
  owner.SetLoading(true);
  for (int32_t code : {-3007, -8, -5, -6001, 7})
    EXPECT_EQ(check(&owner, code).kind, "return") << code;
  EXPECT_EQ(CheckResultCode(&owner, -3007), -3007);
}

TEST(LinkExcept, CatchableAsBranchAndBase) {
  plat::Component owner;
  try {
    CheckResultCode(&owner, -3007);
    FAIL() << "no exception";
  } catch (const ESerialIO& e) {
    EXPECT_NE(dynamic_cast<const EBufferIsEmpty*>(&e), nullptr);
    const plat::Exception& base = e;
    EXPECT_STREQ(base.what(), "Buffer is empty");
  }
}

// The branch a code's class belongs to, by its range.
std::string expected_branch(int32_t code) {
  if (code == -7003 || code == -7006 || code == -7012) return "EGeneral";
  if (code == -13980) return "ERas";
  if (code <= -13801) return "ETapi";
  switch (-code / 1000) {
    case 1: return "EGeneral";
    case 2: return "EOpenComm";
    case 3: return "ESerialIO";
    case 4: return "EModem";
    case 5: return "ETrigger";
    case 6: return "EProtocol";
    case 7: return "EINI";
    case 8: return "EFax";
  }
  return "?";
}

std::string branch_of(const ELinkException& e) {
  if (dynamic_cast<const EGeneral*>(&e)) return "EGeneral";
  if (dynamic_cast<const EOpenComm*>(&e)) return "EOpenComm";
  if (dynamic_cast<const ESerialIO*>(&e)) return "ESerialIO";
  if (dynamic_cast<const EModem*>(&e)) return "EModem";
  if (dynamic_cast<const ETrigger*>(&e)) return "ETrigger";
  if (dynamic_cast<const EPacket*>(&e)) return "EPacket";
  if (dynamic_cast<const EProtocol*>(&e)) return "EProtocol";
  if (dynamic_cast<const EINI*>(&e)) return "EINI";
  if (dynamic_cast<const EFax*>(&e)) return "EFax";
  if (dynamic_cast<const ETapi*>(&e)) return "ETapi";
  if (dynamic_cast<const ERas*>(&e)) return "ERas";
  return "none";
}

TEST(LinkExcept, EveryClassedCodeRaisesItsClass) {
  int classed = 0;
  std::vector<std::string> tapi_names;
  for (const auto& entry : LinkStrTable()) {
    const int32_t code = entry.Number;
    if (code >= 0 || !HasLinkExceptionClass(code)) continue;
    ++classed;
    try {
      RaiseLinkException(code);
    } catch (const ELinkException& e) {
      EXPECT_EQ(e.ErrorCode(), code);
      EXPECT_EQ(e.Message(), LookupErrorText(code));
      EXPECT_EQ(branch_of(e), expected_branch(code)) << code << " " << e.ClassName();
      if (branch_of(e) == "ETapi") tapi_names.push_back(e.ClassName());
    }
  }
  EXPECT_EQ(classed, 166);
  ASSERT_EQ(tapi_names.size(), 92u);
  EXPECT_EQ(tapi_names.front(), "ETapiAllocated");
  EXPECT_EQ(tapi_names[83], "ETapiNoMultipleInstance");
  EXPECT_EQ(tapi_names.back(), "ETapiTranslateFail");
  EXPECT_FALSE(HasLinkExceptionClass(-13804));
  EXPECT_FALSE(HasLinkExceptionClass(-13849));

  // A code without a class of its own still raises the base from the code.
  try {
    RaiseLinkException(-6001);
  } catch (const ELinkException& e) {
    EXPECT_STREQ(e.ClassName(), "ELinkException");
    EXPECT_EQ(e.ErrorCode(), -6001);
    EXPECT_EQ(e.Message(), "Bad format in file list");
  }
}

TEST(LinkExcept, Constructors) {
  const ELinkException from_code = ELinkException::CreateFromCode(2007);
  EXPECT_EQ(from_code.ErrorCode(), 2007);
  EXPECT_EQ(from_code.Message(), "ie_NOpen - device not open");
  const ELinkException with_text = ELinkException::CreateWithText("Port busy");
  EXPECT_EQ(with_text.ErrorCode(), 0);
  EXPECT_EQ(with_text.Message(), "Port busy");
  const EInvalidProperty packet = EInvalidProperty::CreateWithText("bad property");
  EXPECT_STREQ(packet.ClassName(), "EInvalidProperty");
  EXPECT_EQ(packet.ErrorCode(), 0);
}

}  // namespace
