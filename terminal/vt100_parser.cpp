#include "terminal/vt100_parser.h"

#include <algorithm>
#include <cstring>
#include <limits>

// States of the VT100 parser.
namespace {

enum State {
  sIdle = 0,
  sEscape = 1,
  sCsi = 2,
  sHash = 3,     // ESC "#"
  sG0 = 4,       // ESC "("
  sG1 = 5,       // ESC ")"
  sG2G3 = 6,     // ESC "*", "+", "-", ".", "/": never executed
  sComplete = 7,
  sControl = 8,  // a control character interrupted a sequence
  sVT52Address = 9,
};

constexpr uint8_t kEsc = 27;
constexpr size_t kMaxDigits = 255;

// CSI final bytes. Entries with a rule get arguments appended up to `min`, and
// every missing one replaced by `def`; `zeroIsDefault` makes an explicit 0 the
// default too (counts and positions of 0 mean 1). More than `max` arguments
// reject the sequence. Entries without a rule keep the arguments as parsed.
struct CsiEntry {
  char final;
  uint8_t code;
  bool rule;
  int min;
  int max;
  int32_t def;
  bool zeroIsDefault;
};

constexpr CsiEntry kCsiTable[] = {
    {'@', vcICH, true, 1, 1, 1, true},
    {'A', vcCUU, true, 1, 1, 1, true},
    {'B', vcCUD, true, 1, 1, 1, true},
    {'C', vcCUF, true, 1, 1, 1, true},
    {'D', vcCUB, true, 1, 1, 1, true},
    {'H', vcCUP, true, 2, 2, 1, true},
    {'f', vcCUP, true, 2, 2, 1, true},
    {'J', vcED, true, 1, 1, 0, false},
    {'K', vcEL, true, 1, 1, 0, false},
    {'L', vcIL, true, 1, 1, 1, true},
    {'M', vcDL, true, 1, 1, 1, true},
    {'P', vcDCH, true, 1, 1, 1, true},
    {'X', vcECH, true, 1, 1, 1, true},
    {'c', vcDA, true, 1, 1, 0, false},
    {'g', vcTBC, true, 1, 1, 0, false},
    {'h', vcSM, false, 0, 0, 0, false},
    {'l', vcRM, false, 0, 0, 0, false},
    {'m', vcSGR, true, 1, 30000, 0, false},
    {'n', vcDSR, true, 1, 1, -1, false},
    {'q', vcDECLL, true, 1, 30000, 0, false},
    {'r', vcDECSTBM, false, 0, 0, 0, false},
    {'s', vcDECSC, false, 0, 0, 0, false},
    {'u', vcDECRC, false, 0, 0, 0, false},
    {'x', vcDECREQTPARM, true, 1, 1, -1, false},
    {'y', vcDECTST, false, 0, 0, 0, false},
};

}  // namespace

// ---------------------------------------------------------------------------
// TLinkTerminalParser: the abstract base does nothing.

int32_t TLinkTerminalParser::GetArgument(int) const { return 0; }
std::string TLinkTerminalParser::GetSequence() const { return {}; }
TLinkParserResult TLinkTerminalParser::ProcessChar(uint8_t) { return prNone; }
TLinkParserResult TLinkTerminalParser::ProcessWideChar(char16_t) { return prNone; }
void TLinkTerminalParser::Clear() {}

// ---------------------------------------------------------------------------
// TLinkVT100Parser

TLinkVT100Parser::TLinkVT100Parser(bool useWideChars) : TLinkTerminalParser(useWideChars) {
  args_.reserve(16);
  sequence_.reserve(64);
}

int32_t TLinkVT100Parser::GetArgument(int index) const {
  return index >= 0 && index < argCount_ ? args_[size_t(index)] : 0;
}

std::string TLinkVT100Parser::GetSequence() const {
  if (command_ == vcNone) return {};
  if (state_ == sControl) return std::string(1, char(controlByte_));
  return sequence_;
}

TLinkParserResult TLinkVT100Parser::ProcessWideChar(char16_t) { return prNone; }

void TLinkVT100Parser::Clear() {
  sequence_.clear();
  overflow_ = false;
  command_ = vcNone;
  std::fill(args_.begin(), args_.end(), 0);
  argCount_ = 0;
}

void TLinkVT100Parser::addArgument(int32_t value) {
  if (size_t(argCount_) < args_.size())
    args_[size_t(argCount_)] = value;
  else
    args_.push_back(value);
  ++argCount_;
}

TLinkParserResult TLinkVT100Parser::command(uint8_t code, std::initializer_list<int32_t> args) {
  argCount_ = 0;
  for (int32_t a : args) addArgument(a);
  command_ = code;
  return prCommand;
}

TLinkParserResult TLinkVT100Parser::dropSequence() {
  state_ = sComplete;
  command_ = vcNone;
  argCount_ = 0;
  return prNone;
}

TLinkParserResult TLinkVT100Parser::ProcessChar(uint8_t b) {
  if (state_ == sComplete) {
    argCount_ = 0;
    sequence_.clear();
    overflow_ = false;
    command_ = vcNone;
    state_ = sIdle;
  } else if (state_ == sControl) {
    // The interrupted sequence goes on; its own bytes were never touched.
    argCount_ = 0;
    command_ = vcNone;
    state_ = savedState_;
  }

  if (b < 32) return control(b);

  // Bytes past the cap are not kept; the sequence is then dropped at its end.
  if (sequence_.size() < kMaxSequence)
    sequence_.push_back(char(b));
  else
    overflow_ = true;

  switch (state_) {
    case sIdle:
      state_ = sComplete;
      command_ = vcChar;
      return b <= 126 ? prDisplay : prDisplayHigh;

    case sEscape:
      return vt52_ ? escapeVT52(b) : escape(b);

    case sCsi:
      if (b < '@' || b > '~') return prPending;
      state_ = sComplete;
      return csiFinal(b);

    case sHash:
      state_ = sComplete;
      switch (b) {
        case '3': return command(vcDECDHL, {0});
        case '4': return command(vcDECDHL, {1});
        case '5': return command(vcDECSWL);
        case '6': return command(vcDECDWL);
        case '8': return command(vcDECALN);
        default: return dropSequence();
      }

    case sG0:
    case sG1:
      return designation(b);

    case sG2G3:
      if (b < '0' || b > '~') return prPending;
      return dropSequence();

    case sVT52Address:
      if (argCount_ == 0) {
        addArgument(int32_t(b) - 31);
        return prPending;
      }
      addArgument(int32_t(b) - 31);
      state_ = sComplete;
      command_ = vcCUP;
      return prCommand;

    default:
      return dropSequence();
  }
}

TLinkParserResult TLinkVT100Parser::control(uint8_t b) {
  savedState_ = state_;
  state_ = sControl;
  controlByte_ = b;
  switch (b) {
    case 5: return command(vcENQ);
    case 7: return command(vcBEL);
    case 8: return command(vcBS);
    case 10: return command(vcLF);
    case 13: return command(vcCR);
    case 14: return command(vcSO);
    case 15: return command(vcSI);
    case 9: return command(vcHT, {1});
    case 11: return command(vcVT, {1});
    case 12: return command(vcED, {2});  // form feed: the screen goes into the scroll-back
    case kEsc:
      // A new sequence; the interrupted one is abandoned.
      sequence_.assign(1, char(kEsc));
      overflow_ = false;
      argCount_ = 0;
      state_ = sEscape;
      return prPending;
    default:
      return prNone;  // CAN, SUB and the rest are ignored
  }
}

TLinkParserResult TLinkVT100Parser::escape(uint8_t b) {
  switch (b) {
    case '#': state_ = sHash; return prPending;
    case '(': state_ = sG0; return prPending;
    case ')': state_ = sG1; return prPending;
    case '*': case '+': case '-': case '.': case '/': state_ = sG2G3; return prPending;
    case '[': state_ = sCsi; return prPending;
    default: break;
  }
  state_ = sComplete;
  switch (b) {
    case '7': return command(vcDECSC);
    case '8': return command(vcDECRC);
    case '=': return command(vcSM, {kArgPrivate, kArgKeypadMode});
    case '>': return command(vcRM, {kArgPrivate, kArgKeypadMode});
    case 'D': return command(vcIND);
    case 'E': return command(vcNEL);
    case 'H': return command(vcHTS);
    case 'M': return command(vcRI);
    case 'Z': return command(vcDA, {0});
    case 'c': return command(vcRIS);
    case '1': case '2': return command(vcNone);  // accepted, does nothing
    default: return dropSequence();
  }
}

TLinkParserResult TLinkVT100Parser::escapeVT52(uint8_t b) {
  state_ = sComplete;
  switch (b) {
    case '<':
      vt52_ = false;
      return command(vcSM, {kArgPrivate, 2});
    case '=': return command(vcSM, {kArgPrivate, kArgKeypadMode});
    case '>': return command(vcRM, {kArgPrivate, kArgKeypadMode});
    case 'A': return command(vcCUU, {1});
    case 'B': return command(vcCUD, {1});
    case 'C': return command(vcCUF, {1});
    case 'D': return command(vcCUB, {1});
    case 'F': return command(vcSO);
    case 'G': return command(vcSI);
    case 'H': return command(vcCUP, {1, 1});
    case 'I': return command(vcRI);
    case 'J': return command(vcED, {0});
    case 'K': return command(vcEL, {0});
    case 'Y':
      state_ = sVT52Address;
      argCount_ = 0;
      return prPending;
    case 'Z': return command(vcDA, {kArgVT52Identify});
    default: return dropSequence();
  }
}

TLinkParserResult TLinkVT100Parser::designation(uint8_t b) {
  if (b < '0' || b > '~') return prPending;
  int g = state_ == sG0 ? 0 : 1;
  state_ = sComplete;
  const char* sets = "012AB";
  if (overflow_ || sequence_.size() > 3 || !std::strchr(sets, b)) return dropSequence();
  int32_t set = b >= 'A' ? int32_t(b) : int32_t(b - '0');
  return command(vcSCS, {g, set});
}

bool TLinkVT100Parser::parseArguments() {
  argCount_ = 0;
  size_t i = 2;  // after ESC "["
  if (sequence_.size() > 2 && sequence_[2] == '?') {
    addArgument(kArgPrivate);
    i = 3;
  }
  std::string digits;
  auto endArgument = [&]() {
    if (digits.empty()) {
      addArgument(kArgMissing);
      return true;
    }
    int64_t value = 0;
    for (char d : digits) {
      value = value * 10 + (d - '0');
      if (value > std::numeric_limits<int32_t>::max()) return false;
    }
    addArgument(int32_t(value));
    digits.clear();
    return true;
  };
  for (; i < sequence_.size(); ++i) {
    uint8_t c = uint8_t(sequence_[i]);
    if ((c >= 32 && c <= 47) || (c >= 64 && c <= 126)) break;  // intermediate or final
    if (c == ';') {
      if (!endArgument()) return false;
    } else if (c >= '0' && c <= '9') {
      if (digits.size() < kMaxDigits) digits.push_back(char(c));
    } else {
      return false;
    }
  }
  return endArgument();
}

TLinkParserResult TLinkVT100Parser::csiFinal(uint8_t b) {
  if (overflow_) return dropSequence();
  // DECSCL 61 (VT100 conformance level) resets the terminal.
  if (sequence_ == "\x1b[61\"p") return command(vcRIS);
  if (!parseArguments()) return dropSequence();

  const CsiEntry* entry = nullptr;
  for (const CsiEntry& e : kCsiTable)
    if (uint8_t(e.final) == b) {
      entry = &e;
      break;
    }
  if (!entry) return dropSequence();
  if (entry->rule) {
    if (argCount_ > entry->max) return dropSequence();
    while (argCount_ < entry->min) addArgument(entry->def);
    for (int i = 0; i < argCount_; ++i) {
      int32_t& a = args_[size_t(i)];
      if (a == kArgMissing || (entry->zeroIsDefault && a == 0)) a = entry->def;
    }
  }
  command_ = entry->code;
  // Reset DECANM: VT52 mode.
  if (b == 'l' && argCount_ == 2 && args_[0] == kArgPrivate && args_[1] == 2) vt52_ = true;
  return prCommand;
}
