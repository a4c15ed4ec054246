#include "netsvc/net_trivial_ftp.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/time/clock.h"

namespace netsvc {

namespace {
// Received blocks are written to the stream in pieces of about this size.
constexpr size_t kWriteBehindBytes = 64 * 1024;
// How long a wait for the peer's answer polls before it sleeps.
constexpr std::chrono::microseconds kSpinBeforeWait(50);

// The ACK of a block, rewritten in place.
void set_ack(std::vector<uint8_t>& ack, uint16_t block) {
  if (ack.size() != 4) {
    ack = MakeAckPacket(block);
    return;
  }
  ack[2] = uint8_t(block >> 8);
  ack[3] = uint8_t(block);
}
}  // namespace

// The socket and the peer of one transfer.
class TNetTrivialFTP::Session {
 public:
  Session(TNetTrivialFTP& client, size_t buffer)
      : client_(client),
        server_(resolve_ipv4(client.Host, uint16_t(client.Port))),
        in_(buffer) {
    socket_.open();
  }

  void Send(const std::vector<uint8_t>& p) {
    socket_.send_to(locked_ ? peer_ : server_, p.data(), p.size());
  }

  // Waits until the deadline for a datagram of the transfer's peer: its
  // length, or -1 on time-out. The first answer must come from the server's
  // address and fixes the peer's port; others get ERROR 5 and are passed over.
  long Await(uint64_t deadline) {
    for (;;) {
      uint64_t now = plat::now_ms();
      if (now >= deadline) return -1;
      Ipv4Endpoint from;
      // The answer to what was just sent is usually a few microseconds away:
      // looked for a moment before the thread sleeps on the socket.
      long n = -1;
      const auto spin_end = std::chrono::steady_clock::now() + kSpinBeforeWait;
      do {
        n = socket_.receive_now(in_.data(), in_.size(), &from);
      } while (n < 0 && std::chrono::steady_clock::now() < spin_end);
      if (n < 0) n = socket_.receive(in_.data(), in_.size(), &from, int(deadline - now));
      if (n < 0) return -1;
      n = std::min<long>(n, long(in_.size()));
      bool ours = locked_ ? from == peer_ : from.address == server_.address && from.port != 0;
      if (!ours) {
        AnswerStranger(socket_, from, PacketOpcode(in_.data(), size_t(n)));
        continue;
      }
      if (!locked_) {
        peer_ = from;
        locked_ = true;
        client_.peer_ = from;
      }
      return n;
    }
  }

  uint64_t Deadline(int ms) const { return plat::now_ms() + uint64_t(std::max(ms, 0)); }

  // Tells the peer why the transfer ends here (when it is known).
  void Fail(const std::exception& e) {
    if (!locked_) return;
    try {
      SendExceptionError(socket_, peer_, e);
    } catch (...) {
      // The caller throws the failure itself; a peer that cannot be told times out.
    }
  }

  [[noreturn]] void Unexpected() {
    ENetTFTPIllegalOperation e(UnexpectedOperationText(peer_.address_text(), peer_.port));
    Fail(e);
    throw e;
  }

  // Takes the OACK of n bytes that answers a request for the block size
  // requested (0: none) and sets the client's buffer size; a malformed or
  // unacceptable one is refused to the peer and thrown.
  void TakeOACK(long n, int requested) {
    int b = 0;
    try {
      b = ParseOACK(in_.data(), size_t(n), requested);
    } catch (const ENetTFTPException& e) {
      Fail(e);
      throw;
    }
    if (b > 0) client_.BufferSize = b + 4;
  }

  uint8_t* data() { return in_.data(); }

 private:
  TNetTrivialFTP& client_;
  UdpSocket socket_;
  Ipv4Endpoint server_;
  Ipv4Endpoint peer_;
  bool locked_ = false;
  std::vector<uint8_t> in_;
};

int TNetTrivialFTP::RequestBlockSize() const {
  if (RequestedBlockSize < kTftpMinBlockSize) return 0;
  return std::min(RequestedBlockSize, kTftpMaxBlockSize);
}

void TNetTrivialFTP::Get(const std::string& ServerFile, TStream& DestinationStream) {
  BufferSize = kTftpDefaultBlockSize + 4;
  peer_ = {};
  const int requested = RequestBlockSize();
  if (OnWorkBegin) OnWorkBegin(this, wmRead, 0);
  struct WorkEnd {
    TNetTrivialFTP* c;
    ~WorkEnd() {
      if (c->OnWorkEnd) c->OnWorkEnd(c, wmRead);
    }
  } work_end{this};

  Session s(*this, size_t(std::max(requested, kTftpDefaultBlockSize)) + 5);
  s.Send(MakeRequestPacket(TFTP_RRQ, ServerFile, ModeText(TransferMode), requested));

  uint16_t last = 0;        // last block taken
  bool started = false;     // an OACK or DATA 1 came
  bool option_acked = false;
  int64_t total = 0;
  std::vector<uint8_t> ack;
  // Blocks are acknowledged before they are written, so the next one travels
  // meanwhile, and written in larger pieces; all is written before the last
  // ACK, and what was taken is written when the transfer fails.
  struct WriteBehind {
    TStream& stream;
    std::vector<uint8_t> bytes;
    // The buffer keeps its room; what was handed to the stream is not
    // handed again, also when the write fails.
    void Flush() {
      if (bytes.empty()) return;
      try {
        stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      } catch (...) {
        bytes.clear();
        throw;
      }
      bytes.clear();
    }
    ~WriteBehind() {
      try {
        Flush();
      } catch (...) {
        // The transfer fails already; its own error is the one reported.
      }
    }
  } behind{DestinationStream, {}};
  behind.bytes.reserve(kWriteBehindBytes + size_t(kTftpMaxBlockSize));
  const auto flush = [&] {
    try {
      behind.Flush();
    } catch (const std::exception& e) {
      s.Fail(ENetTFTPAllocationExceeded(e.what()));
      throw;
    }
  };
  uint64_t deadline = s.Deadline(ReceiveTimeout);
  for (;;) {
    long n = s.Await(deadline);
    if (n < 0) throw ENetTFTPException("Timeout");
    const uint8_t* p = s.data();
    switch (PacketOpcode(p, size_t(n))) {
      case TFTP_DATA: {
        if (n < 4) s.Unexpected();
        const uint16_t k = PacketBlock(p, size_t(n));
        const long len = n - 4;
        if (k == uint16_t(last + 1)) {
          if (len > BufferSize - 4) {
            ENetTFTPIllegalOperation e("Block larger than negotiated");
            s.Fail(e);
            throw e;
          }
          const bool final_block = len < BufferSize - 4;
          started = true;
          last = k;
          total += len;
          set_ack(ack, k);
          if (final_block) {
            behind.bytes.insert(behind.bytes.end(), p + 4, p + 4 + len);
            flush();
            if (OnWork) OnWork(this, wmRead, total);
            s.Send(ack);
            // Done; a repeated last block means the ACK was lost.
            const uint64_t end = s.Deadline(std::min(500, ReceiveTimeout));
            for (;;) {
              long m = s.Await(end);
              if (m < 0) return;
              if (PacketOpcode(s.data(), size_t(m)) == TFTP_DATA &&
                  PacketBlock(s.data(), size_t(m)) == last)
                s.Send(ack);
            }
          }
          s.Send(ack);
          // The receive buffer is reused by the next Await: the bytes are copied first.
          behind.bytes.insert(behind.bytes.end(), p + 4, p + 4 + len);
          if (behind.bytes.size() >= kWriteBehindBytes) flush();
          if (OnWork) OnWork(this, wmRead, total);
          deadline = s.Deadline(ReceiveTimeout);
        } else if (started && k == last && !ack.empty()) {
          s.Send(ack);  // our ACK was lost
        }
        // Any other block is not the next one: it is never written.
        break;
      }
      case TFTP_ERROR:
        RaiseErrorPacket(p, size_t(n));
      case TFTP_OACK:
        if (!started) {
          s.TakeOACK(n, requested);
          started = option_acked = true;
          set_ack(ack, 0);
          s.Send(ack);
          deadline = s.Deadline(ReceiveTimeout);
        } else if (option_acked && last == 0) {
          s.Send(ack);  // the OACK again: ACK 0 was lost
        }
        break;
      default:
        s.Unexpected();
    }
  }
}

void TNetTrivialFTP::Get(const std::string& ServerFile, const std::string& LocalFile) {
  TFileStream f(LocalFile, fmCreate);
  Get(ServerFile, f);
}

void TNetTrivialFTP::Put(TStream& SourceStream, const std::string& ServerFile) {
  BufferSize = kTftpDefaultBlockSize + 4;
  peer_ = {};
  const int requested = RequestBlockSize();
  {
    int64_t left = 0;
    try {
      left = std::max<int64_t>(0, SourceStream.Size() - SourceStream.Position());
    } catch (...) {
      // A stream that cannot tell its size: the progress has no known end (0).
    }
    if (OnWorkBegin) OnWorkBegin(this, wmWrite, left);
  }
  struct WorkEnd {
    TNetTrivialFTP* c;
    ~WorkEnd() {
      if (c->OnWorkEnd) c->OnWorkEnd(c, wmWrite);
    }
  } work_end{this};

  Session s(*this, size_t(kTftpDefaultBlockSize) + 5);
  std::vector<uint8_t> packet =
      MakeRequestPacket(TFTP_WRQ, ServerFile, ModeText(TransferMode), requested);
  uint16_t block = 0;  // the block whose ACK is awaited (0: the request)
  bool last = false;
  bool request = true;
  int64_t total = 0;

  auto next_block = [&] {
    const int size = BufferSize - 4;
    ++block;
    packet.assign(size_t(size) + 4, 0);
    PutDataHeader(packet.data(), block);
    int64_t got = 0;
    try {
      while (got < size) {
        int64_t r = SourceStream.Read(packet.data() + 4 + got, size - got);
        if (r <= 0) break;
        got += r;
      }
    } catch (const std::exception& e) {
      s.Fail(ENetTFTPException(e.what()));
      throw;
    }
    packet.resize(size_t(got) + 4);
    last = got < size;
    request = false;
    total += got;
    if (OnWork) OnWork(this, wmWrite, total);
  };

  for (;;) {
    bool acked = false;
    for (int sends = 0; !acked; ++sends) {
      if (sends == kMaxSends) {
        ENetTFTPException e("Timeout");
        s.Fail(e);
        throw e;
      }
      s.Send(packet);
      const uint64_t deadline = s.Deadline(ReceiveTimeout);
      for (;;) {
        long n = s.Await(deadline);
        if (n < 0) break;  // time-out: send again
        const uint8_t* p = s.data();
        const uint16_t op = PacketOpcode(p, size_t(n));
        if (op == TFTP_ERROR) RaiseErrorPacket(p, size_t(n));
        if (op == TFTP_OACK) {
          if (!request) continue;  // a repeated OACK; DATA 1 is on its way
          s.TakeOACK(n, requested);
          acked = true;
          break;
        }
        if (op != TFTP_ACK || n < 4) s.Unexpected();
        // Only the ACK of the current packet moves on; a repeated older one
        // is passed over (resending on it would double every later packet).
        if (PacketBlock(p, size_t(n)) == block) {
          acked = true;
          break;
        }
      }
    }
    if (!request && last) return;
    next_block();
  }
}

void TNetTrivialFTP::Put(const std::string& LocalFile, const std::string& ServerFile) {
  TFileStream f(LocalFile, fmOpenRead | fmShareDenyWrite);
  Put(f, ServerFile);
}

}  // namespace netsvc
