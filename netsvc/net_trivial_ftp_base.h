#pragma once
// TFTP packets (RFC 1350 with option acknowledgement, RFC 2347, and the block
// size option, RFC 2348), the error codes and the exception classes they stand for.
//
// Errors of the TFTP client and server: ENetTFTPException, whose class and
// ErrorCode are those of an ERROR packet (1 file not found, 2 access
// violation, 3 disk full, 4 illegal operation, 5 unknown transfer ID, 6 file
// exists, 7 no such user, 8 option negotiation failed, 0 anything else, such
// as the client's "Timeout"), with the text the peer sent or was sent;
// ENetSocketError (net_socket.h) for the sockets; EFOpenError and
// EFCreateError (stream.h) for the local files the client opens. A server
// transfer never throws to its owner: it ends in OnTransferComplete with
// Success false, and failures that are not TFTP errors go to OnException.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "netsvc/net_socket.h"
#include "platform/base/exception.h"

namespace netsvc {

enum TFTPOpcode : uint16_t {
  TFTP_RRQ = 1,
  TFTP_WRQ = 2,
  TFTP_DATA = 3,
  TFTP_ACK = 4,
  TFTP_ERROR = 5,
  TFTP_OACK = 6,
};

enum TTransferMode { tfNetAscii, tfOctet };

constexpr int kTftpDefaultBlockSize = 512;
constexpr int kTftpMinBlockSize = 8;
constexpr int kTftpMaxBlockSize = 65464;
// The longest text put into an ERROR packet.
constexpr size_t kTftpMaxErrorText = 255;

// Error code 0 and the base of the others.
class ENetTFTPException : public plat::Exception {
 public:
  explicit ENetTFTPException(const std::string& message, uint16_t code = 0)
      : plat::Exception(message), code_(code) {}
  uint16_t ErrorCode() const { return code_; }

 private:
  uint16_t code_;
};

#define NETSVC_TFTP_ERROR_CLASS(name, code)                                              \
  class name : public ENetTFTPException {                                                \
   public:                                                                               \
    explicit name(const std::string& message) : ENetTFTPException(message, code) {}      \
  };
NETSVC_TFTP_ERROR_CLASS(ENetTFTPFileNotFound, 1)
NETSVC_TFTP_ERROR_CLASS(ENetTFTPAccessViolation, 2)
NETSVC_TFTP_ERROR_CLASS(ENetTFTPAllocationExceeded, 3)
NETSVC_TFTP_ERROR_CLASS(ENetTFTPIllegalOperation, 4)
NETSVC_TFTP_ERROR_CLASS(ENetTFTPUnknownTransferID, 5)
NETSVC_TFTP_ERROR_CLASS(ENetTFTPFileAlreadyExists, 6)
NETSVC_TFTP_ERROR_CLASS(ENetTFTPNoSuchUser, 7)
NETSVC_TFTP_ERROR_CLASS(ENetTFTPOptionNegotiationFailed, 8)
#undef NETSVC_TFTP_ERROR_CLASS

// Throws the exception class of an error code (codes outside 1..8: the base
// class, keeping the code).
[[noreturn]] void RaiseTFTPError(uint16_t code, const std::string& message);

// Reads an ERROR packet and throws the class of its code with its text.
[[noreturn]] void RaiseErrorPacket(const uint8_t* packet, size_t len);

uint16_t PacketOpcode(const uint8_t* packet, size_t len);  // 0 when shorter than 2
uint16_t PacketBlock(const uint8_t* packet, size_t len);   // 0 when shorter than 4

std::vector<uint8_t> MakeAckPacket(uint16_t block);
std::vector<uint8_t> MakeErrorPacket(uint16_t code, const std::string& message);
// RRQ or WRQ; block_size 0 asks for no option.
std::vector<uint8_t> MakeRequestPacket(uint16_t opcode, const std::string& file_name,
                                       const std::string& mode, int block_size);
std::vector<uint8_t> MakeOackPacket(int block_size);
// DATA header; the caller appends up to the block size of data.
void PutDataHeader(uint8_t* packet, uint16_t block);

void SendErrorPacket(UdpSocket& socket, const Ipv4Endpoint& to, const std::string& message,
                     uint16_t code);
void SendAck(UdpSocket& socket, const Ipv4Endpoint& to, uint16_t block);
// ERROR 5 to a sender that is not the transfer's peer; nothing for an ERROR
// packet or a sender without a port, and a failed send is ignored.
void AnswerStranger(UdpSocket& socket, const Ipv4Endpoint& from, uint16_t opcode);
// The ERROR packet for an exception: its class's code and its message.
void SendExceptionError(UdpSocket& socket, const Ipv4Endpoint& to, const std::exception& e);

// "octet", "binary" (true) or "netascii" (false), in any case; any other mode
// throws ENetTFTPIllegalOperation.
bool ModeIsBinary(const std::string& mode);
const char* ModeText(TTransferMode mode);

// A read or write request as it arrived. Names are the packet's bytes (GBK).
struct TFTPRequest {
  uint16_t opcode = 0;
  std::string file_name;
  std::string mode;
  int block_size = 0;  // 0: no usable block-size option
};

// Throws ENetTFTPIllegalOperation for anything that is not a well-formed RRQ
// or WRQ: other opcodes ("Unexpected operation from %s:%d"), unterminated
// texts, an empty file name, an unsupported mode. A block-size value that is no
// number or is below 8 is ignored; one above 65464 becomes 65464.
TFTPRequest ParseRequest(const uint8_t* packet, size_t len, const std::string& peer_address,
                         int peer_port);

// Reads the options of an OACK. Returns the acknowledged block size, or 0 when
// it names none; throws ENetTFTPOptionNegotiationFailed for a malformed OACK,
// an option that was not asked for, or a block size outside 8..requested.
int ParseOACK(const uint8_t* packet, size_t len, int requested_block_size);

std::string UnexpectedOperationText(const std::string& address, int port);

}  // namespace netsvc
