#include "netsvc/net_trivial_ftp_base.h"

#include <arpa/inet.h>

#include <cstring>
#include <string_view>

#include "platform/text/gbk.h"

namespace netsvc {
namespace {

void put16(std::vector<uint8_t>& p, uint16_t v) {
  p.push_back(uint8_t(v >> 8));
  p.push_back(uint8_t(v));
}

void put_text(std::vector<uint8_t>& p, std::string_view s) {
  p.insert(p.end(), s.begin(), s.end());
  p.push_back(0);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The zero-ended texts of a packet from offset 2 on; false when the last one
// is not ended.
bool split_texts(const uint8_t* packet, size_t len, std::vector<std::string_view>& out) {
  const char* p = reinterpret_cast<const char*>(packet);
  size_t i = 2;
  while (i < len) {
    const void* z = std::memchr(p + i, 0, len - i);
    if (!z) return false;
    size_t end = size_t(static_cast<const char*>(z) - p);
    out.emplace_back(p + i, end - i);
    i = end + 1;
  }
  return true;
}

// A decimal option value: digits only, saturating at a bound far above any
// valid size; -1 for anything else.
long parse_decimal(std::string_view s) {
  if (s.empty() || s.size() > 32) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    if (v < 1000000) v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

void RaiseTFTPError(uint16_t code, const std::string& message) {
  switch (code) {
    case 1: throw ENetTFTPFileNotFound(message);
    case 2: throw ENetTFTPAccessViolation(message);
    case 3: throw ENetTFTPAllocationExceeded(message);
    case 4: throw ENetTFTPIllegalOperation(message);
    case 5: throw ENetTFTPUnknownTransferID(message);
    case 6: throw ENetTFTPFileAlreadyExists(message);
    case 7: throw ENetTFTPNoSuchUser(message);
    case 8: throw ENetTFTPOptionNegotiationFailed(message);
    default: throw ENetTFTPException(message, code);
  }
}

void RaiseErrorPacket(const uint8_t* packet, size_t len) {
  uint16_t code = PacketBlock(packet, len);
  std::string text;
  if (len > 4) {
    const char* p = reinterpret_cast<const char*>(packet) + 4;
    size_t n = len - 4;
    if (const void* z = std::memchr(p, 0, n)) n = size_t(static_cast<const char*>(z) - p);
    text = plat::gbk_decode(std::string_view(p, n));
  }
  RaiseTFTPError(code, text);
}

uint16_t PacketOpcode(const uint8_t* packet, size_t len) {
  return len < 2 ? 0 : uint16_t(packet[0] << 8 | packet[1]);
}

uint16_t PacketBlock(const uint8_t* packet, size_t len) {
  return len < 4 ? 0 : uint16_t(packet[2] << 8 | packet[3]);
}

std::vector<uint8_t> MakeAckPacket(uint16_t block) {
  std::vector<uint8_t> p;
  put16(p, TFTP_ACK);
  put16(p, block);
  return p;
}

std::vector<uint8_t> MakeErrorPacket(uint16_t code, const std::string& message) {
  std::vector<uint8_t> p;
  put16(p, TFTP_ERROR);
  put16(p, code);
  std::string bytes = plat::gbk_encode(message);
  // No zero inside the text, and no more than an ERROR packet should carry.
  if (size_t z = bytes.find('\0'); z != std::string::npos) bytes.resize(z);
  put_text(p, plat::gbk_cut(bytes, kTftpMaxErrorText));
  return p;
}

std::vector<uint8_t> MakeRequestPacket(uint16_t opcode, const std::string& file_name,
                                       const std::string& mode, int block_size) {
  std::vector<uint8_t> p;
  put16(p, opcode);
  put_text(p, plat::gbk_encode(file_name));
  put_text(p, mode);
  if (block_size > 0) {
    put_text(p, "blksize");
    put_text(p, std::to_string(block_size));
  }
  return p;
}

std::vector<uint8_t> MakeOackPacket(int block_size) {
  std::vector<uint8_t> p;
  put16(p, TFTP_OACK);
  put_text(p, "blksize");
  put_text(p, std::to_string(block_size));
  p.push_back(0);
  return p;
}

void PutDataHeader(uint8_t* packet, uint16_t block) {
  packet[0] = 0;
  packet[1] = TFTP_DATA;
  packet[2] = uint8_t(block >> 8);
  packet[3] = uint8_t(block);
}

void SendErrorPacket(UdpSocket& socket, const Ipv4Endpoint& to, const std::string& message,
                     uint16_t code) {
  std::vector<uint8_t> p = MakeErrorPacket(code, message);
  socket.send_to(to, p.data(), p.size());
}

void SendAck(UdpSocket& socket, const Ipv4Endpoint& to, uint16_t block) {
  std::vector<uint8_t> p = MakeAckPacket(block);
  socket.send_to(to, p.data(), p.size());
}

void AnswerStranger(UdpSocket& socket, const Ipv4Endpoint& from, uint16_t opcode) {
  if (opcode == TFTP_ERROR || from.port == 0) return;
  try {
    SendErrorPacket(socket, from, "Unknown transfer ID", 5);
  } catch (const ENetSocketError&) {
    // The stranger's datagram is dropped either way; the transfer goes on.
  }
}

void SendExceptionError(UdpSocket& socket, const Ipv4Endpoint& to, const std::exception& e) {
  uint16_t code = 0;
  if (auto* t = dynamic_cast<const ENetTFTPException*>(&e)) code = t->ErrorCode();
  SendErrorPacket(socket, to, e.what(), code);
}

bool ModeIsBinary(const std::string& mode) {
  if (iequals(mode, "octet") || iequals(mode, "binary")) return true;
  if (iequals(mode, "netascii")) return false;
  throw ENetTFTPIllegalOperation("Unsupported transfer mode: \"" + plat::gbk_decode(mode) + "\"");
}

const char* ModeText(TTransferMode mode) { return mode == tfNetAscii ? "netascii" : "octet"; }

std::string UnexpectedOperationText(const std::string& address, int port) {
  return "Unexpected operation from " + address + ":" + std::to_string(port);
}

TFTPRequest ParseRequest(const uint8_t* packet, size_t len, const std::string& peer_address,
                         int peer_port) {
  TFTPRequest r;
  r.opcode = PacketOpcode(packet, len);
  if (r.opcode != TFTP_RRQ && r.opcode != TFTP_WRQ)
    throw ENetTFTPIllegalOperation(UnexpectedOperationText(peer_address, peer_port));
  std::vector<std::string_view> texts;
  if (!split_texts(packet, len, texts) || texts.size() < 2)
    throw ENetTFTPIllegalOperation("Malformed request");
  if (texts[0].empty()) throw ENetTFTPIllegalOperation("Malformed request");
  r.file_name = std::string(texts[0]);
  r.mode = std::string(texts[1]);
  ModeIsBinary(r.mode);
  // Options come in name and value pairs; the ones not known here are left out
  // of the acknowledgement (RFC 2347), and so is a block size that cannot be met.
  for (size_t i = 2; i + 1 < texts.size(); i += 2) {
    if (!iequals(texts[i], "blksize")) continue;
    long v = parse_decimal(texts[i + 1]);
    if (v < kTftpMinBlockSize) continue;
    r.block_size = int(v > kTftpMaxBlockSize ? kTftpMaxBlockSize : v);
  }
  return r;
}

int ParseOACK(const uint8_t* packet, size_t len, int requested_block_size) {
  std::vector<std::string_view> texts;
  // The option list may end in an extra zero byte.
  size_t n = len;
  while (n > 2 && packet[n - 1] == 0 && n >= 2 && packet[n - 2] == 0) --n;
  if (!split_texts(packet, n, texts) || texts.size() % 2 != 0)
    throw ENetTFTPOptionNegotiationFailed("Malformed option acknowledgement");
  int block_size = 0;
  for (size_t i = 0; i < texts.size(); i += 2) {
    if (!iequals(texts[i], "blksize") || requested_block_size <= 0)
      throw ENetTFTPOptionNegotiationFailed("Option not requested: " +
                                            plat::gbk_decode(texts[i]));
    long v = parse_decimal(texts[i + 1]);
    if (v < kTftpMinBlockSize || v > requested_block_size)
      throw ENetTFTPOptionNegotiationFailed("Invalid block size: " +
                                            plat::gbk_decode(texts[i + 1]));
    block_size = int(v);
  }
  return block_size;
}

}  // namespace netsvc
