#include "ports/link_except.h"

#include <algorithm>
#include <iterator>

#include "platform/base/component.h"
#include "ports/link_str_map.h"

namespace ports {

ELinkException::ELinkException(int32_t code)
    : plat::Exception(LookupErrorText(code)), error_code_(code) {}

ELinkException::ELinkException(const std::string& text)
    : plat::Exception(text), error_code_(0) {}

namespace {

using Raiser = void (*)(int32_t);

template <class E>
[[noreturn]] void raise_as(int32_t code) {
  throw E(code);
}

struct CodeClass {
  int32_t code;
  Raiser raise;
};

#define PORTS_LEAF_ROW(Name, Branch, Code) {Code, &raise_as<Name>},
#define PORTS_TAPI_ROW(Name, Code) {Code, &raise_as<Name>},

const CodeClass kCodeClasses[] = {
    PORTS_LINK_LEAVES(PORTS_LEAF_ROW)
    PORTS_TAPI_LEAVES(PORTS_TAPI_ROW)
    {ecIniInternal, &raise_as<EInternal>},
    {ecDatabaseInternal, &raise_as<EInternal>},
    {ecIndexInternal, &raise_as<EInternal>},
    {ecTimeout, &raise_as<EProtocol>},
    {ecTooManyErrors, &raise_as<EProtocol>},
    {ecSequenceError, &raise_as<EProtocol>},
};

#undef PORTS_LEAF_ROW
#undef PORTS_TAPI_ROW

const CodeClass* find_class(int32_t code) {
  auto it = std::find_if(std::begin(kCodeClasses), std::end(kCodeClasses),
                         [code](const CodeClass& row) { return row.code == code; });
  return it == std::end(kCodeClasses) ? nullptr : &*it;
}

}  // namespace

bool HasLinkExceptionClass(int32_t code) { return find_class(code) != nullptr; }

void RaiseLinkException(int32_t code) {
  if (const CodeClass* row = find_class(code)) row->raise(code);
  throw ELinkException(code);
}

int32_t CheckResultCode(plat::Component* owner, int32_t code) {
  if (code >= 0) return code;
  if (owner && owner->Loading()) return code;
  if (const CodeClass* row = find_class(code)) row->raise(code);
  // The platform's file and device numbers, negated.
  if (code >= ecGeneralFailure && code <= ecFileNotFound) {
    if (code == ecOutOfMemory) throw plat::EOutOfMemory();
    throw plat::EInOutError(LookupErrorText(code), -code);
  }
  throw ELinkException(std::string("Link exception"));
}

}  // namespace ports
