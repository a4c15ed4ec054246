#include "terminal/vt100_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::map<int, const char*> kNames = {
    {vcNone, "NONE"},    {vcCUP, "CUP"},       {vcCUU, "CUU"},     {vcCUD, "CUD"},
    {vcCUF, "CUF"},      {vcCUB, "CUB"},       {vcSM, "SM"},       {vcSGR, "SGR"},
    {vcDECSC, "DECSC"},  {vcDECRC, "DECRC"},   {vcDSR, "DSR"},     {vcHT, "HT"},
    {vcVT, "VT"},        {vcDA, "DA"},         {vcDCH, "DCH"},     {vcDL, "DL"},
    {vcECH, "ECH"},      {vcED, "ED"},         {vcEL, "EL"},       {vcHTS, "HTS"},
    {vcICH, "ICH"},      {vcIL, "IL"},         {vcNEL, "NEL"},     {vcRI, "RI"},
    {vcRIS, "RIS"},      {vcRM, "RM"},         {vcTBC, "TBC"},     {vcDECSTBM, "DECSTBM"},
    {vcENQ, "ENQ"},      {vcBEL, "BEL"},       {vcBS, "BS"},       {vcLF, "LF"},
    {vcCR, "CR"},        {vcSO, "SO"},         {vcSI, "SI"},       {vcIND, "IND"},
    {vcDECALN, "DECALN"}, {vcDECDHL, "DECDHL"}, {vcDECDWL, "DECDWL"}, {vcDECLL, "DECLL"},
    {vcDECREQTPARM, "DECREQTPARM"}, {vcDECSWL, "DECSWL"}, {vcDECTST, "DECTST"}, {vcSCS, "SCS"},
};

// Feeds every push and writes what the parser reports: characters as 'c' (or
// hi:n above 126), commands as NAME or NAME(a,b,...). prNone and prPending
// report nothing.
std::string run(TLinkVT100Parser& p, const std::vector<std::string>& pushes) {
  std::string out;
  auto add = [&out](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
  for (const std::string& push : pushes)
    for (char ch : push) {
      TLinkParserResult r = p.ProcessChar(uint8_t(ch));
      if (r == prDisplay) {
        EXPECT_EQ(p.Command(), vcChar);
        add(std::string("'") + ch + "'");
      } else if (r == prDisplayHigh) {
        add("hi:" + std::to_string(uint8_t(ch)));
      } else if (r == prCommand) {
        auto it = kNames.find(p.Command());
        std::string s = it == kNames.end() ? "?" + std::to_string(p.Command()) : it->second;
        if (p.ArgumentCount() > 0) {
          s += '(';
          for (int i = 0; i < p.ArgumentCount(); ++i)
            s += (i ? "," : "") + std::to_string(p.GetArgument(i));
          s += ')';
        }
        add(s);
      }
    }
  return out;
}

struct Case {
  const char* name;
  std::vector<std::string> pushes;
  const char* expect;
};

const Case kCases[] = {
    // Displayable bytes and control bytes.
    {"printable", {"Az~"}, "'A' 'z' '~'"},
    {"high bytes", {"\x7f\xc8\xff"}, "hi:127 hi:200 hi:255"},
    {"controls", {"\x05\x07\x08\t\n\x0b\r\x0e\x0f"}, "ENQ BEL BS HT(1) LF VT(1) CR SO SI"},
    {"form feed erases the display", {"\x0c"}, "ED(2)"},
    {"other controls are ignored", {std::string(1, '\0'), "\x01\x18\x1a\x1f" "a"}, "'a'"},

    // CSI with argument rules.
    {"ED", {"\x1b[2J", "\x1b[J", "\x1b[1J"}, "ED(2) ED(0) ED(1)"},
    {"EL", {"\x1b[K\x1b[2K"}, "EL(0) EL(2)"},
    {"CUP defaults", {"\x1b[;5H", "\x1b[H", "\x1b[7f"}, "CUP(1,5) CUP(1,1) CUP(7,1)"},
    {"CUP with too many arguments is dropped", {"\x1b[1;2;3H", "x"}, "'x'"},
    {"cursor moves", {"\x1b[A\x1b[2B\x1b[3C\x1b[4D"}, "CUU(1) CUD(2) CUF(3) CUB(4)"},
    {"zero positions and counts mean 1",
     {"\x1b[0;0H", "\x1b[0A", "\x1b[0@", "\x1b[0P", "\x1b[0L", "\x1b[0M", "\x1b[0X"},
     "CUP(1,1) CUU(1) ICH(1) DCH(1) IL(1) DL(1) ECH(1)"},
    {"zero stays zero where it means something", {"\x1b[0J\x1b[0m\x1b[0c\x1b[0g"},
     "ED(0) SGR(0) DA(0) TBC(0)"},
    {"largest count", {"\x1b[2147483647A"}, "CUU(2147483647)"},
    {"a count that does not convert drops the sequence", {"\x1b[2147483648A", "x"}, "'x'"},
    {"SGR", {"\x1b[m", "\x1b[1;31m", "\x1b[;4m"}, "SGR(0) SGR(1,31) SGR(0,4)"},
    {"DSR and DECREQTPARM", {"\x1b[5n\x1b[n\x1b[1x\x1b[x"},
     "DSR(5) DSR(-1) DECREQTPARM(1) DECREQTPARM(-1)"},
    {"unchanged arguments", {"\x1b[2;10r\x1b[r\x1b[s\x1b[u\x1b[2;1y"},
     "DECSTBM(2,10) DECSTBM(-1) DECSC(-1) DECRC(-1) DECTST(2,1)"},
    {"modes", {"\x1b[4h\x1b[20l\x1b[?25h\x1b[?1;7l"}, "SM(4) RM(20) SM(-2,25) RM(-2,1,7)"},
    {"LEDs and tabs", {"\x1b[1;3q\x1b[3g\x1b[@\x1b[5L"}, "DECLL(1,3) TBC(3) ICH(1) IL(5)"},
    {"unknown final byte", {"\x1b[5z", "x"}, "'x'"},
    {"private marker counts as an argument", {"\x1b[?5A\x1b[?H"}, "CUP(-2,1)"},
    {"bad bytes drop the sequence", {"\x1b[1:2m\x1b[1<m\x1b[1?m\x1b[\xc8m", "x"}, "'x'"},
    {"intermediates end the arguments", {"\x1b[2$J"}, "ED(2)"},
    {"DECSCL 61 resets", {"\x1b[61\"p"}, "RIS"},
    {"other conformance levels are dropped", {"\x1b[62\"p\x1b[61;1\"p", "x"}, "'x'"},

    // Pushes split anywhere.
    {"split across pushes", {"\x1b", "[", "3", "8;", "5m"}, "SGR(38,5)"},
    {"split VT52 address", {"\x1b[?2l", "\x1bY", "$", "+", "\x1b<"}, "RM(-2,2) CUP(5,12) SM(-2,2)"},

    // Control bytes inside sequences.
    {"a control byte runs inside a sequence", {"\x1b[1\r0A"}, "CR CUU(10)"},
    {"CAN inside a sequence is ignored", {"\x1b[3\x18m"}, "SGR(3)"},
    {"ESC abandons the sequence", {"\x1b[12\x1b[3m"}, "SGR(3)"},
    {"control after ESC", {"\x1b\nD"}, "LF IND"},
    {"control inside a designation", {"\x1b(\t0"}, "HT(1) SCS(0,0)"},

    // ESC sequences.
    {"ESC table", {"\x1b" "7\x1b" "8\x1b=\x1b>\x1b" "D\x1b" "E\x1bH\x1bM\x1bZ\x1b" "c\x1b" "1\x1b" "2"},
     "DECSC DECRC SM(-2,999) RM(-2,999) IND NEL HTS RI DA(0) RIS NONE NONE"},
    {"ESC < and unknown ESC bytes are dropped", {"\x1b<\x1bq\x1b" "A", "x"}, "'x'"},
    {"ESC #", {"\x1b#3\x1b#4\x1b#5\x1b#6\x1b#8\x1b#9", "x"},
     "DECDHL(0) DECDHL(1) DECSWL DECDWL DECALN 'x'"},
    {"designations", {"\x1b(B\x1b)0\x1b(A\x1b)1\x1b(2"},
     "SCS(0,66) SCS(1,0) SCS(0,65) SCS(1,1) SCS(0,2)"},
    {"designations with intermediates or other sets are dropped", {"\x1b(%B\x1b(C\x1b)4", "x"}, "'x'"},
    {"G2 and G3 designations are never executed", {"\x1b*0\x1b+B\x1b-%A\x1b.1\x1b/2", "x"}, "'x'"},

    // VT52 mode.
    {"VT52 switch and back",
     {"\x1b[?2l", "\x1b" "A\x1b" "B\x1b" "C\x1b" "D", "\x1b<", "\x1b" "A", "\x1b[A"},
     "RM(-2,2) CUU(1) CUD(1) CUF(1) CUB(1) SM(-2,2) CUU(1)"},
    {"VT52 table",
     {"\x1b[?2l", "\x1b=\x1b>\x1b" "F\x1bG\x1bH\x1bI\x1bJ\x1bK\x1bZ", "\x1b[", "x"},
     "RM(-2,2) SM(-2,999) RM(-2,999) SO SI CUP(1,1) RI ED(0) EL(0) DA(52) 'x'"},
    {"other RM forms do not switch to VT52", {"\x1b[?2;1l\x1b[2l\x1b" "A", "x"}, "RM(-2,2,1) RM(2) 'x'"},
    {"a control byte restarts a VT52 address", {"\x1b[?2l\x1bY%\r&'"}, "RM(-2,2) CR CUP(7,8)"},
    {"ESC c is no VT52 sequence", {"\x1b[?2l\x1b" "c\x1b" "A"}, "RM(-2,2) CUU(1)"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParserCase : public testing::TestWithParam<Case> {};

TEST_P(ParserCase, Events) {
  TLinkVT100Parser p;
  EXPECT_EQ(run(p, GetParam().pushes), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Script, ParserCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string n;
                           for (const char* c = info.param.name; *c; ++c)
                             n += std::isalnum(uint8_t(*c)) ? *c : '_';
                           return n;
                         });

TEST(VT100Parser, SequenceOfTheLastCommand) {
  TLinkVT100Parser p;
  run(p, {"\x1b[1"});
  EXPECT_EQ(p.ProcessChar('\r'), prCommand);
  EXPECT_EQ(p.GetSequence(), "\r");
  EXPECT_EQ(p.ProcessChar('0'), prPending);
  EXPECT_EQ(p.GetSequence(), "");  // no command while the sequence goes on
  EXPECT_EQ(p.ProcessChar('A'), prCommand);
  EXPECT_EQ(p.GetSequence(), "\x1b[10A");
  EXPECT_EQ(p.ProcessChar('q'), prDisplay);
  EXPECT_EQ(p.GetSequence(), "q");

  p.Clear();
  EXPECT_EQ(p.Command(), vcNone);
  EXPECT_EQ(p.ArgumentCount(), 0);
  EXPECT_EQ(p.GetArgument(0), 0);
  EXPECT_EQ(p.GetSequence(), "");
  EXPECT_EQ(p.ProcessWideChar(u'A'), prNone);
}

// A sequence may be 64 KiB long, its introducer and final byte included;
// anything longer is dropped whole at its final byte and never stored past the cap.
TEST(VT100Parser, SequencesAreCappedAt64KiB) {
  const size_t cap = TLinkVT100Parser::kMaxSequence;
  ASSERT_EQ(cap, 65536u);
  auto sgr_with_padding = [](size_t length) {
    // ESC [ 1, intermediates up to the length, final "m".
    return "\x1b[1" + std::string(length - 4, ' ') + "m";
  };
  TLinkVT100Parser p;
  EXPECT_EQ(run(p, {sgr_with_padding(cap)}), "SGR(1)");
  EXPECT_EQ(p.GetSequence().size(), cap);
  EXPECT_EQ(run(p, {sgr_with_padding(cap + 1), "x", "\x1b[2m"}), "'x' SGR(2)");
  EXPECT_EQ(run(p, {"\x1b[1" + std::string(10 * cap, ' ') + "m", "y"}), "'y'");

  // The longest argument list SGR takes still fits.
  std::string many = "\x1b[";
  for (int i = 0; i < 30000; ++i) many += i ? ";7" : "7";
  many += "m";
  ASSERT_LT(many.size(), cap);
  for (char c : many) p.ProcessChar(uint8_t(c));
  EXPECT_EQ(p.Command(), vcSGR);
  EXPECT_EQ(p.ArgumentCount(), 30000);
  EXPECT_EQ(p.GetArgument(29999), 7);
  EXPECT_EQ(run(p, {"\x1b[" + std::string(30000, ';') + "m", "z"}), "'z'");  // 30001 arguments
}

TEST(VT100Parser, BaseParserDoesNothing) {
  TLinkTerminalParser base(false);
  EXPECT_EQ(base.ProcessChar('a'), prNone);
  EXPECT_EQ(base.GetSequence(), "");
  EXPECT_EQ(base.GetArgument(0), 0);
}

}  // namespace
