// Request and option-acknowledgement parsing and the packets built here.
#include <gtest/gtest.h>

#include <cstring>

#include "netsvc/net_trivial_ftp_base.h"
#include "tests/netsvc/tftp_peers.h"

using namespace netsvc;
using namespace nettest;

namespace {

TEST(TftpPackets, Built) {
  EXPECT_EQ(MakeAckPacket(0x1234), (Bytes{0, 4, 0x12, 0x34}));
  EXPECT_EQ(MakeRequestPacket(TFTP_RRQ, "a.bin", "octet", 1500),
            request(TFTP_RRQ, "a.bin", "octet", {"blksize", "1500"}));
  EXPECT_EQ(MakeRequestPacket(TFTP_WRQ, "a", "netascii", 0), request(TFTP_WRQ, "a", "netascii"));
  EXPECT_EQ(MakeOackPacket(1500), (Bytes{0, 6, 'b', 'l', 'k', 's', 'i', 'z', 'e', 0, '1', '5', '0', '0', 0, 0}));
  EXPECT_EQ(MakeErrorPacket(2, "no"), (Bytes{0, 5, 0, 2, 'n', 'o', 0}));
  // Names and texts are GBK on the wire.
  EXPECT_EQ(MakeRequestPacket(TFTP_RRQ, "文件", "octet", 0),
            (Bytes{0, 1, 0xCE, 0xC4, 0xBC, 0xFE, 0, 'o', 'c', 't', 'e', 't', 0}));
  // An ERROR text is cut to 255 bytes and never carries a zero inside.
  Bytes long_error = MakeErrorPacket(0, std::string(1000, 'x'));
  EXPECT_EQ(long_error.size(), 4u + 255u + 1u);
  EXPECT_EQ(MakeErrorPacket(0, std::string("a\0b", 3)), (Bytes{0, 5, 0, 0, 'a', 0}));
}

TEST(TftpPackets, ModesAndErrorClasses) {
  EXPECT_TRUE(ModeIsBinary("octet"));
  EXPECT_TRUE(ModeIsBinary("Binary"));
  EXPECT_FALSE(ModeIsBinary("NETASCII"));
  EXPECT_THROW(ModeIsBinary("mail"), ENetTFTPIllegalOperation);
  Bytes err = error_packet(1, "File not found");
  try {
    RaiseErrorPacket(err.data(), err.size());
  } catch (const ENetTFTPFileNotFound& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
  // Without its ending zero the text still ends at the packet's end.
  Bytes unended = {0, 5, 0, 3, 'f', 'u', 'l', 'l'};
  EXPECT_THROW(RaiseErrorPacket(unended.data(), unended.size()), ENetTFTPAllocationExceeded);
  Bytes bare = {0, 5};
  EXPECT_THROW(RaiseErrorPacket(bare.data(), bare.size()), ENetTFTPException);
}

TEST(TftpPackets, OptionAcknowledgements) {
  struct Case {
    Bytes oack;
    int requested;
    int result;  // -1: refused
  };
  auto oack = [](std::initializer_list<const char*> texts, bool extra_zero = false) {
    Bytes b = {0, 6};
    for (const char* t : texts) {
      b.insert(b.end(), t, t + strlen(t));
      b.push_back(0);
    }
    if (extra_zero) b.push_back(0);
    return b;
  };
  const Case cases[] = {
      {oack({"blksize", "1500"}), 1500, 1500},
      {oack({"blksize", "1500"}, true), 1500, 1500},
      {oack({"BlkSize", "512"}), 1500, 512},
      {oack({}), 1500, 0},
      {oack({"blksize", "1501"}), 1500, -1},
      {oack({"blksize", "7"}), 1500, -1},
      {oack({"blksize", "15x0"}), 1500, -1},
      {oack({"blksize", ""}), 1500, -1},
      {oack({"blksize"}), 1500, -1},
      {oack({"blksize", "512"}), 0, -1},
      {oack({"tsize", "100"}), 1500, -1},
      {Bytes{0, 6, 'b', 'l', 'k'}, 1500, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.oack));
    if (c.result < 0) {
      EXPECT_THROW(ParseOACK(c.oack.data(), c.oack.size(), c.requested),
                   ENetTFTPOptionNegotiationFailed);
    } else {
      EXPECT_EQ(ParseOACK(c.oack.data(), c.oack.size(), c.requested), c.result);
    }
  }
}

}  // namespace
