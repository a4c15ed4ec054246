#include "ports/link_str_map.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/files/errors.h"

namespace {

using ports::LinkStrTable;
using ports::LookupErrorText;

// The numbers of the table as ranges, in table order.
std::vector<int32_t> expected_numbers() {
  const int32_t ranges[][2] = {
      {0, 0},           {-2, -6},         {-8, -8},         {-15, -15},       {-18, -18},
      {-100, -105},     {-150, -162},     {-1001, -1009},   {-2001, -2012},   {-3001, -3010},
      {-4001, -4017},   {-4020, -4021},   {4101, 4101},     {4200, 4213},     {4301, 4312},
      {4401, 4403},     {4500, 4523},     {4550, 4553},     {4599, 4611},     {4630, 4633},
      {4660, 4671},     {4700, 4728},     {4730, 4730},     {4801, 4808},     {4820, 4828},
      {4830, 4832},     {4840, 4843},     {-5001, -5003},   {-5501, -5506},   {-6001, -6016},
      {-7001, -7014},   {-7500, -7502},   {-8001, -8005},   {-8050, -8055},   {-8060, -8075},
      {-8080, -8083},   {-8085, -8085},   {-8087, -8092},   {-8100, -8103},   {-8300, -8305},
      {-8310, -8318},   {-8320, -8322},   {-8330, -8332},   {-8340, -8340},   {-8500, -8500},
      {9001, 9007},     {10000, 10000},   {10004, 10004},   {10009, 10009},   {10013, 10014},
      {10022, 10022},   {10024, 10024},   {10035, 10071},   {10091, 10093},   {10101, 10101},
      {11001, 11004},   {13501, 13516},   {13533, 13557},   {13565, 13565},   {13597, 13601},
      {13650, 13670},   {-13801, -13803}, {-13805, -13848}, {-13850, -13886}, {-13928, -13932},
      {13933, 13933},   {-13934, -13945}, {-13950, -13959}, {-13980, -13980}, {15001, 15021},
      {15100, 15356},   {15501, 15502},   {15601, 15608},   {15700, 15742},
  };
  std::vector<int32_t> out;
  for (const auto& r : ranges) {
    const int32_t step = r[1] >= r[0] ? 1 : -1;
    for (int32_t n = r[0];; n += step) {
      out.push_back(n);
      if (n == r[1]) break;
    }
  }
  return out;
}

TEST(LinkStrMap, TableHoldsEveryNumberInOrder) {
  const auto table = LinkStrTable();
  ASSERT_EQ(table.size(), 897u);
  const std::vector<int32_t> expected = expected_numbers();
  ASSERT_EQ(expected.size(), 897u);
  std::set<int64_t> seen;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].Number, expected[i]) << "entry " << i;
    if (i > 0) {
      EXPECT_LT(std::abs(table[i - 1].Number), std::abs(table[i].Number)) << "entry " << i;
    }
    EXPECT_TRUE(seen.insert(std::abs(int64_t(table[i].Number))).second) << table[i].Number;
    ASSERT_NE(table[i].Text, nullptr);
    EXPECT_LE(std::string(table[i].Text).size(), 255u) << table[i].Number;
  }
  // Exactly these entries have no text of their own.
  const std::set<int32_t> empty_ones = {4200, 4600, 4630, 4660, 4725, 4726,
                                        4727, 4728, 4730, 10000, 15100};
  std::set<int32_t> empty_found;
  for (const auto& e : table)
    if (e.Text[0] == '\0') empty_found.insert(e.Number);
  EXPECT_EQ(empty_found, empty_ones);
}

TEST(LinkStrMap, LookupErrorText) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0, "OK"},
      {-2007, "ie_NOpen - device not open"},
      {2007, "ie_NOpen - device not open"},
      {2, "File not found"},
      {-162, "General failure"},
      {-2011, "The ComNumber property of the TLinkComPort has not been set"},
      {-6012, "Cant write file"},
      {6016, "Protocol aborted"},
      {4700, "OK"},
      {4707, "File skipped "},
      {4711, "Duplicate block received and ignored "},
      {4724, "Waiting for B+ ACK"},
      {9004, "Winsock not initialized - %s"},
      {10039, "The destination address is required for this operation"},
      {-10061, "The attempt to connect was forcibly refused"},
      {-13868, "No memory"},
      {13868, "No memory"},
      // Not in the table: the system's text, line break turned into one blank.
      {87, "The parameter is incorrect. "},
      {-87, "The parameter is incorrect. "},
      {-112, "There is not enough space on the disk. "},
      // Neither a table text nor a system text.
      {4730, ""},
      {4200, ""},
      {15100, ""},
      {7, ""},
      {99999, ""},
      // 32-bit codes must not wrap onto 16-bit neighbours (2, -4700, 87).
      {65538, ""},
      {60836, ""},
      {65623, ""},
      {INT32_MIN, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupErrorText(c.code), c.text) << c.code;

  // Every table text is found under both signs of its number.
  for (const auto& e : LinkStrTable()) {
    if (e.Text[0] == '\0') continue;
    EXPECT_EQ(LookupErrorText(e.Number), e.Text) << e.Number;
    EXPECT_EQ(LookupErrorText(-e.Number), e.Text) << e.Number;
  }
}

TEST(LinkStrMap, EmptyEntriesUseTheSystemText) {
  for (const auto& e : LinkStrTable()) {
    if (e.Text[0] != '\0') continue;
    EXPECT_EQ(LookupErrorText(e.Number), plat::system_message_text(e.Number)) << e.Number;
  }
}

TEST(LinkStrMap, FormatErrorTextFitsTheBuffer) {
  char buffer[64];
  EXPECT_STREQ(ports::FormatErrorText(buffer, sizeof buffer, -2007), "ie_NOpen - device not open");
  char small[8];
  EXPECT_STREQ(ports::FormatErrorText(small, sizeof small, -2007), "ie_NOpe");
  char one[1] = {'x'};
  EXPECT_STREQ(ports::FormatErrorText(one, sizeof one, -2007), "");
  EXPECT_STREQ(ports::FormatErrorText(buffer, sizeof buffer, 4730), "");
}

TEST(PlatformErrors, ErrnoTable) {
  struct Case {
    int err;
    int general;
    int socket;
  };
  const Case cases[] = {
      {0, 0, 0},
      {ENOENT, 2, 2},
      {ENODEV, 2, 2},
      {ENOTDIR, 3, 3},
      {EMFILE, 4, 10024},
      {EACCES, 5, 10013},
      {EPERM, 5, 10013},
      {EBADF, 6, 10009},
      {ENOMEM, 8, 10055},
      {EROFS, 19, 19},
      {EWOULDBLOCK, 32, 10035},
      {EEXIST, 80, 80},
      {EINVAL, 87, 10022},
      {ENOSPC, 112, 112},
      {EBUSY, 170, 170},
      {EIO, 1117, 1117},
      {EINTR, 995, 10004},
      {EINPROGRESS, 10036, 10036},
      {ECONNREFUSED, 10061, 10061},
      {ECONNRESET, 10054, 10054},
      {EPIPE, 109, 10054},
      {ETIMEDOUT, 121, 10060},
      {EHOSTUNREACH, 10065, 10065},
      {EDOM, 31, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::platform_error_from_errno(c.err), c.general) << c.err;
    EXPECT_EQ(plat::platform_socket_error_from_errno(c.err), c.socket) << c.err;
  }
  EXPECT_EQ(plat::platform_error_from_gai(0), 0);
  EXPECT_EQ(plat::platform_error_from_gai(EAI_NONAME), 11001);
  EXPECT_EQ(plat::platform_error_from_gai(EAI_AGAIN), 11002);
  EXPECT_EQ(plat::platform_error_from_gai(EAI_FAIL), 11003);

  // Every number an errno can produce has a system text in the platform's form.
  for (int err = 1; err < 134; ++err) {
    for (int number :
         {plat::platform_error_from_errno(err), plat::platform_socket_error_from_errno(err)}) {
      const std::string text = plat::system_message_text(number);
      ASSERT_GE(text.size(), 3u) << "errno " << err << " -> " << number;
      EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << number;
    }
  }
  EXPECT_EQ(plat::system_message_text(4730), "");
}

}  // namespace
