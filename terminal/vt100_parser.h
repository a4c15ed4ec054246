#pragma once
// The VT100 parser: turns the byte stream into displayable characters and
// numbered commands with arguments, one byte at a time (ANSI mode and VT52
// mode). It keeps no screen state; the emulator executes what it reports.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

enum TLinkParserResult {
  prNone = 0,         // nothing to show, nothing to do
  prDisplay = 1,      // a displayable byte from 32 to 126
  prDisplayHigh = 2,  // a displayable byte from 127 to 255
  prPending = 3,      // the byte belongs to an unfinished sequence
  prCommand = 4,      // a sequence is finished; read its code and arguments
};

// Command codes.
enum TLinkVT100Command : uint8_t {
  vcNone = 0,
  vcChar = 1,
  vcCUP = 2,
  vcCUU = 3,
  vcCUD = 4,
  vcCUF = 5,
  vcCUB = 6,
  vcSM = 13,
  vcSGR = 16,
  vcDECSC = 17,
  vcDECRC = 18,
  vcDSR = 19,
  vcHT = 34,
  vcVT = 40,
  vcDA = 41,
  vcDCH = 43,
  vcDL = 45,
  vcECH = 49,
  vcED = 50,
  vcEL = 52,
  vcHTS = 65,
  vcICH = 66,
  vcIL = 67,
  vcNEL = 76,
  vcRI = 88,
  vcRIS = 89,
  vcRM = 90,
  vcTBC = 106,
  vcDECSTBM = 113,
  vcENQ = 114,
  vcBEL = 115,
  vcBS = 116,
  vcLF = 117,
  vcCR = 118,
  vcSO = 119,
  vcSI = 120,
  vcIND = 121,
  vcDECALN = 122,
  vcDECDHL = 123,
  vcDECDWL = 124,
  vcDECLL = 125,
  vcDECREQTPARM = 126,
  vcDECSWL = 127,
  vcDECTST = 128,
  vcSCS = 129,
};

// Argument values with a meaning of their own.
constexpr int32_t kArgMissing = -1;     // an empty argument
constexpr int32_t kArgPrivate = -2;     // "?" at the start of a CSI argument list
constexpr int32_t kArgKeypadMode = 999;  // the keypad mode in SM and RM
constexpr int32_t kArgVT52Identify = 52;

class TLinkTerminalParser {
 public:
  explicit TLinkTerminalParser(bool useWideChars) : useWideChars_(useWideChars) {}
  virtual ~TLinkTerminalParser() = default;

  virtual int32_t GetArgument(int index) const;
  virtual std::string GetSequence() const;
  virtual TLinkParserResult ProcessChar(uint8_t b);
  virtual TLinkParserResult ProcessWideChar(char16_t ch);
  virtual void Clear();

  int ArgumentCount() const { return argCount_; }
  uint8_t Command() const { return command_; }
  bool UseWideChars() const { return useWideChars_; }

 protected:
  int argCount_ = 0;
  uint8_t command_ = vcNone;
  bool useWideChars_;
};

class TLinkVT100Parser : public TLinkTerminalParser {
 public:
  // The longest sequence kept, its introducer and final byte included. A longer
  // one is not stored past this length and is dropped whole at its final byte.
  static constexpr size_t kMaxSequence = 64 * 1024;

  explicit TLinkVT100Parser(bool useWideChars = false);

  int32_t GetArgument(int index) const override;
  std::string GetSequence() const override;
  TLinkParserResult ProcessChar(uint8_t b) override;
  TLinkParserResult ProcessWideChar(char16_t ch) override;
  void Clear() override;

  bool InVT52Mode() const { return vt52_; }

 private:
  TLinkParserResult control(uint8_t b);
  TLinkParserResult escape(uint8_t b);
  TLinkParserResult escapeVT52(uint8_t b);
  TLinkParserResult csiFinal(uint8_t b);
  TLinkParserResult designation(uint8_t b);
  bool parseArguments();
  void addArgument(int32_t value);
  TLinkParserResult command(uint8_t code, std::initializer_list<int32_t> args = {});
  TLinkParserResult dropSequence();

  std::vector<int32_t> args_;
  bool vt52_ = false;
  int savedState_ = 0;
  uint8_t controlByte_ = 0;  // the sequence of a control character's command
  std::string sequence_;
  bool overflow_ = false;  // the sequence grew past kMaxSequence
  int state_ = 0;
};
