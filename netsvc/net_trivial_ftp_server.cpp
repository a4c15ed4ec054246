#include "netsvc/net_trivial_ftp_server.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "platform/text/gbk.h"
#include "platform/time/clock.h"

namespace netsvc {
namespace {

constexpr uint32_t kMsgRequest = 0x0401;
constexpr uint32_t kMsgComplete = 0x0402;
constexpr uint32_t kMsgReap = 0x0403;  // a transfer's thread is done: join and free it
// How long the listener waits for the owning thread to take a request; a
// request it does not take in time is dropped (the peer asks again).
constexpr uint32_t kRequestHandOverMs = 5000;

struct RequestMsg {
  const uint8_t* data;
  size_t len;
  Ipv4Endpoint peer;
  uint32_t local;
};

struct CompletionMsg {
  bool success;
  TPeerInfo peer;
  TStream* stream;
  bool write;
};

TPeerInfo peer_info(const Ipv4Endpoint& ep) { return TPeerInfo{ep.address_text(), ep.port}; }

// The peer sent an ERROR packet: the transfer ends without an answer.
struct PeerAborted {};

// A requested file that cannot be opened, by the handler or by the server:
// the peer learns why, not where.
[[noreturn]] void RaiseOpenFailure(bool write, const EFOpenError& e) {
  if (write) throw ENetTFTPAllocationExceeded(e.SystemText);
  throw ENetTFTPFileNotFound(e.SystemText);
}

}  // namespace

// The exchange of one transfer with its peer, from a socket of its own, run
// on the transfer's thread.
class TNetTFTPServerThread {
 public:
  TNetTFTPServerThread(UdpSocket socket, const Ipv4Endpoint& peer, int block_size,
                       TStream* stream, std::unique_ptr<TStream> owned_stream)
      : socket_(std::move(socket)),
        peer_(peer),
        requested_block_size_(block_size),
        block_size_(block_size > 0 ? block_size : kTftpDefaultBlockSize),
        stream_(stream),
        owned_stream_(std::move(owned_stream)),
        in_(size_t(block_size_) + 5) {}
  virtual ~TNetTFTPServerThread() = default;

  // Runs the transfer to its end (abort, once set, ends it early), tells the
  // peer why it failed, closes the socket and frees the stream the server
  // owns. The completion to report: its stream is null when it was freed.
  CompletionMsg Run(plat::Event& abort) {
    abort_ = &abort;
    bool success = false;
    try {
      Transfer();
      success = true;
    } catch (const PeerAborted&) {
      // The peer ended the transfer with an ERROR packet: no answer is owed.
    } catch (const EWriteError&) {
      int64_t pos = 0;
      try {
        pos = stream_->Position();
      } catch (...) {
        // A stream that cannot tell its position: the peer reads 0 bytes.
      }
      SendQuietly("Unable to complete write request, progress halted at " + std::to_string(pos) +
                      " bytes",
                  3);
    } catch (const ENetTFTPException& e) {
      SendQuietly(e.what(), e.ErrorCode());
    } catch (const std::exception& e) {
      SendQuietly(e.what(), 0);
    } catch (...) {
      SendQuietly("Operation aborted", 0);
    }
    socket_.close();
    const bool owned = owned_stream_ != nullptr;
    owned_stream_.reset();
    return CompletionMsg{success, peer_info(peer_), owned ? nullptr : stream_, IsWrite()};
  }

 protected:
  virtual bool IsWrite() const = 0;
  // Returns on success; throws on failure.
  virtual void Transfer() = 0;

  enum class Answer { Datagram, TimedOut, Aborted };

  // Waits until the deadline for a datagram of the peer (its length in *len).
  // Datagrams of anyone else get ERROR 5 and are passed over; an ERROR packet
  // of the peer throws PeerAborted.
  Answer AwaitPeer(uint64_t deadline, long* len) {
    for (;;) {
      uint64_t now = plat::now_ms();
      if (now >= deadline) return Answer::TimedOut;
      Ipv4Endpoint from;
      WaitResult wr;
      long n = socket_.receive(in_.data(), in_.size(), &from, int(deadline - now), abort_, &wr);
      if (n < 0) return wr == WaitResult::Aborted ? Answer::Aborted : Answer::TimedOut;
      n = std::min<long>(n, long(in_.size()));
      uint16_t op = PacketOpcode(in_.data(), size_t(n));
      if (!(from == peer_)) {
        AnswerStranger(socket_, from, op);
        continue;
      }
      if (op == TFTP_ERROR) throw PeerAborted{};
      *len = n;
      return Answer::Datagram;
    }
  }

  void Send(const std::vector<uint8_t>& packet) {
    socket_.send_to(peer_, packet.data(), packet.size());
  }

  // What a datagram of the awaited kind does to the exchange of one packet.
  enum class Reply { Ignore, Done, Resend };

  // Sends the packet until the peer answers it, at most kMaxSends times in a
  // row. Each datagram of the peer must have the opcode and a block number;
  // take(length) says whether it answered the packet (Done), asks for it
  // again at once, counting the sends anew (Resend), or is passed over.
  template <typename Take>
  void Exchange(const std::vector<uint8_t>& packet, uint16_t opcode, Take take) {
    for (int sends = 0;; ++sends) {
      if (sends == TNetTrivialFTPServer::kMaxSends) TimedOut();
      Send(packet);
      const uint64_t deadline = plat::now_ms() + TNetTrivialFTPServer::kTransferWaitMs;
      for (;;) {
        long n = 0;
        Answer a = AwaitPeer(deadline, &n);
        if (a == Answer::Aborted) Aborted();
        if (a == Answer::TimedOut) break;
        if (PacketOpcode(in_.data(), size_t(n)) != opcode || n < 4) Unexpected();
        const Reply r = take(n);
        if (r == Reply::Done) return;
        if (r == Reply::Resend) {
          sends = -1;
          break;
        }
      }
    }
  }

  [[noreturn]] void Unexpected() {
    throw ENetTFTPIllegalOperation(UnexpectedOperationText(peer_.address_text(), peer_.port));
  }
  [[noreturn]] static void Aborted() { throw ENetTFTPException("Operation aborted"); }
  [[noreturn]] static void TimedOut() { throw ENetTFTPIllegalOperation("Timeout"); }

  UdpSocket socket_;
  Ipv4Endpoint peer_;
  int requested_block_size_;  // 0: no option, no OACK
  int block_size_;
  TStream* stream_;
  std::unique_ptr<TStream> owned_stream_;  // stream_ when the server frees it
  std::vector<uint8_t> in_;
  plat::Event* abort_ = nullptr;

 private:
  void SendQuietly(const std::string& message, uint16_t code) {
    try {
      SendErrorPacket(socket_, peer_, message, code);
    } catch (...) {
      // The transfer has failed already; its completion reports that, and a
      // peer that cannot be told learns it by its time-out.
    }
  }
};

// Read request: DATA blocks to the peer, each sent until it is acknowledged.
class TNetTFTPServerSendFileThread : public TNetTFTPServerThread {
 public:
  using TNetTFTPServerThread::TNetTFTPServerThread;

 protected:
  bool IsWrite() const override { return false; }

  void Transfer() override {
    std::vector<uint8_t> packet;
    uint16_t block = 0;
    bool last = false;
    bool is_data = false;
    auto next_block = [&] {
      ++block;
      packet.resize(size_t(block_size_) + 4);
      PutDataHeader(packet.data(), block);
      int64_t got = 0;
      while (got < block_size_) {
        int64_t n = stream_->Read(packet.data() + 4 + got, block_size_ - got);
        if (n <= 0) break;
        got += n;
      }
      packet.resize(size_t(4 + got));
      last = got < block_size_;
      is_data = true;
    };
    if (requested_block_size_ > 0)
      packet = MakeOackPacket(block_size_);
    else
      next_block();

    for (;;) {
      // An older block's ACK is passed over: resending on it would double
      // every later packet.
      Exchange(packet, TFTP_ACK, [&](long n) {
        return PacketBlock(in_.data(), size_t(n)) == block ? Reply::Done : Reply::Ignore;
      });
      if (is_data && last) return;
      next_block();
    }
  }
};

// Write request: ACKs to the peer, DATA blocks accepted strictly in sequence.
class TNetTFTPServerReceiveFileThread : public TNetTFTPServerThread {
 public:
  using TNetTFTPServerThread::TNetTFTPServerThread;

 protected:
  bool IsWrite() const override { return true; }

  void Transfer() override {
    std::vector<uint8_t> packet =
        requested_block_size_ > 0 ? MakeOackPacket(block_size_) : MakeAckPacket(0);
    uint16_t block = 0;
    for (;;) {
      bool last = false;
      Exchange(packet, TFTP_DATA, [&](long n) {
        const uint16_t k = PacketBlock(in_.data(), size_t(n));
        if (k == uint16_t(block + 1)) {
          const long data = n - 4;
          if (data > block_size_) throw ENetTFTPIllegalOperation("Block larger than negotiated");
          stream_->WriteBuffer(in_.data() + 4, data);
          block = k;
          last = data < block_size_;
          return Reply::Done;
        }
        // The block before it again: our answer was lost.
        return k == block ? Reply::Resend : Reply::Ignore;
      });
      packet = MakeAckPacket(block);
      if (last) break;
    }
    // The final ACK may be lost too: answer a repeated last block while waiting.
    Send(packet);
    const uint64_t deadline = plat::now_ms() + TNetTrivialFTPServer::kTransferWaitMs;
    for (;;) {
      long n = 0;
      Answer a;
      try {
        a = AwaitPeer(deadline, &n);
      } catch (const PeerAborted&) {
        return;  // everything has arrived and been acknowledged
      }
      if (a != Answer::Datagram) return;
      if (PacketOpcode(in_.data(), size_t(n)) == TFTP_DATA && n >= 4 &&
          PacketBlock(in_.data(), size_t(n)) == block)
        Send(packet);
    }
  }
};

// A granted transfer: its exchange and the thread that runs it, joined
// before the exchange is freed.
struct TNetTrivialFTPServer::Transfer {
  Transfer(std::unique_ptr<TNetTFTPServerThread> e, const Ipv4Endpoint& p)
      : exchange(std::move(e)), peer(p) {}
  std::unique_ptr<TNetTFTPServerThread> exchange;
  Ipv4Endpoint peer;
  CompletionMsg completion{};
  // The completion reached the owning thread; when the body could not hand
  // it over, Reap delivers it.
  bool delivered = false;
  // The owning thread has handled the completion: the transfer has ended for
  // it, even while its body is still returning.
  bool ended = false;
  std::atomic<bool> done{false};  // the body has returned or is about to
  plat::Worker worker;            // last: its destructor joins first
};

TNetTrivialFTPServer::TNetTrivialFTPServer(plat::Component* owner) : plat::Component(owner) {
  target_ = std::make_unique<plat::MessageTarget>(
      [this](uint32_t msg, uintptr_t w, intptr_t l) { return HandleMessage(msg, w, l); });
}

TNetTrivialFTPServer::~TNetTrivialFTPServer() {
  SetActive(false);
  // Taken out first: a completion handler run while joining may pump messages.
  std::vector<std::unique_ptr<Transfer>> all;
  all.swap(transfers_);
  for (auto& t : all) t->worker.request_stop();
  // The transfers end at once; their completions are served while joining.
  for (auto& t : all) t->worker.join();
  // Completions the bodies could not hand over are delivered here.
  for (auto& t : all) t->done = true;
  transfers_.swap(all);
  Reap();
  target_.reset();
}

void TNetTrivialFTPServer::SetActive(bool active) {
  if (active == Active()) return;
  if (!active) {
    listener_.request_stop();
    listener_.join();
    socket_.close();
    return;
  }
  Ipv4Endpoint local = resolve_ipv4(BindAddress.empty() ? "0.0.0.0" : BindAddress,
                                    uint16_t(DefaultPort));
  UdpSocket s;
  s.open(local);
  s.enable_packet_info();
  bound_ = s.local_endpoint();
  socket_ = std::move(s);
  const plat::MsgHandle target = target_->handle();
  listener_.start([this, target](plat::Worker& w) {
    // Nothing may leave this body; a failure outside one request ends the
    // listening (the server stays, inactive in effect, until it is stopped).
    try {
      Listen(w, target);
    } catch (...) {
    }
  });
}

void TNetTrivialFTPServer::Listen(plat::Worker& w, plat::MsgHandle target) {
  {
    std::vector<uint8_t> buf(65536);
    while (!w.stop_requested()) {
      Ipv4Endpoint from;
      WaitResult wr = WaitResult::TimedOut;
      uint32_t local = 0;
      long n;
      try {
        n = socket_.receive(buf.data(), buf.size(), &from, plat::kInfinite, &w.stop_event(), &wr,
                            &local);
      } catch (const ENetSocketError&) {
        // The system refused one wait or receive (short of memory, say): the
        // port keeps listening after a pause rather than spin.
        w.sleep(100);
        continue;
      }
      if (n < 0) {
        if (wr == WaitResult::Aborted) break;
        continue;
      }
      size_t len = std::min(size_t(n), buf.size());
      // Nothing to answer: too short to carry an opcode, an ERROR (answering
      // it could start an endless exchange with another server), or a
      // sender without a port.
      if (len < 2 || PacketOpcode(buf.data(), len) == TFTP_ERROR || from.port == 0) continue;
      RequestMsg req{buf.data(), len, from, local};
      try {
        plat::send_message_timeout(target, kMsgRequest, 0, reinterpret_cast<intptr_t>(&req),
                                   kRequestHandOverMs);
      } catch (...) {
        // The hand-over failed (no descriptor for its event, say): the
        // request is dropped and the peer asks again.
        w.sleep(100);
      }
    }
  }
}

int TNetTrivialFTPServer::BoundPort() const { return Active() ? bound_.port : 0; }

int TNetTrivialFTPServer::TransferCount() const { return running_.load(); }

plat::MsgResult TNetTrivialFTPServer::HandleMessage(uint32_t msg, uintptr_t, intptr_t lparam) {
  if (msg == kMsgRequest) {
    auto* r = reinterpret_cast<RequestMsg*>(lparam);
    if (Active() && !listener_.stop_requested()) HandleRequest(r->data, r->len, r->peer, r->local);
    return 1;
  }
  if (msg == kMsgComplete) {
    auto* c = reinterpret_cast<CompletionMsg*>(lparam);
    for (auto& t : transfers_)
      if (&t->completion == c) t->ended = true;
    try {
      DoTransferComplete(c->success, c->peer, c->stream, c->write);
    } catch (const std::exception& e) {
      ReportException(e);
    }
    return 1;
  }
  if (msg == kMsgReap) {
    Reap();
    return 1;
  }
  return 0;
}

void TNetTrivialFTPServer::Reap() {
  // Taken out first, as in the destructor.
  std::vector<std::unique_ptr<Transfer>> finished;
  for (auto it = transfers_.begin(); it != transfers_.end();) {
    if ((*it)->done.load()) {
      finished.push_back(std::move(*it));
      it = transfers_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& t : finished) {
    t->worker.join();
    if (t->delivered) continue;
    t->delivered = true;
    Log("Completion of the transfer with " + t->completion.peer.PeerAddress + ":" +
        std::to_string(t->completion.peer.PeerPort) + " was not handed over in time");
    try {
      DoTransferComplete(t->completion.success, t->completion.peer, t->completion.stream,
                         t->completion.write);
    } catch (const std::exception& e) {
      ReportException(e);
    }
  }
  finished.clear();  // joins threads that have nothing left to do
}

void TNetTrivialFTPServer::Log(const std::string& line) {
  if (!OnLog) return;
  try {
    OnLog(this, line);
  } catch (...) {
    // A log that fails loses the line only.
  }
}

bool TNetTrivialFTPServer::IsDuplicate(const Ipv4Endpoint& peer) const {
  for (const auto& t : transfers_)
    if (!t->done.load() && !t->ended && t->peer == peer) return true;
  return false;
}

void TNetTrivialFTPServer::ReportException(const std::exception& e) {
  if (OnException) {
    try {
      OnException(this, e);
    } catch (...) {
      // A handler that fails leaves the error to the application's display.
      plat::show_error(e.what());
    }
  } else {
    plat::show_error(e.what());
  }
}

void TNetTrivialFTPServer::HandleRequest(const uint8_t* data, size_t len,
                                         const Ipv4Endpoint& peer, uint32_t local_address) {
  request_peer_ = peer;
  request_local_ = local_address;
  const TPeerInfo info = peer_info(peer);
  try {
    TFTPRequest r = ParseRequest(data, len, info.PeerAddress, info.PeerPort);
    const bool binary = ModeIsBinary(r.mode);
    const std::string name = plat::gbk_decode(r.file_name);
    // The same transfer identifier again: the peer repeats a request whose
    // transfer runs already.
    if (IsDuplicate(peer)) return;
    if (running_.load() >= MaxTransfers) {
      Log("Request of " + info.PeerAddress + ":" + std::to_string(info.PeerPort) +
          " refused: " + std::to_string(MaxTransfers) + " transfers are running");
      throw ENetTFTPException("Too many transfers running (at most " +
                              std::to_string(MaxTransfers) + "), try again later");
    }
    if (r.opcode == TFTP_RRQ)
      DoReadFile(name, binary, r.block_size, info);
    else
      DoWriteFile(name, binary, r.block_size, info);
  } catch (const ENetTFTPException& e) {
    try {
      SendExceptionError(socket_, peer, e);
    } catch (...) {
      // The refusal is the peer's only news; unsent, the peer times out.
    }
  } catch (const std::exception& e) {
    try {
      SendExceptionError(socket_, peer, e);
    } catch (...) {
      // Reported below; the peer times out.
    }
    ReportException(e);
  }
}

void TNetTrivialFTPServer::DoReadFile(const std::string& FileName, bool, int BlockSize,
                                      const TPeerInfo& PeerInfo) {
  ServeRequest(false, OnReadFile, FileName, BlockSize, PeerInfo);
}

void TNetTrivialFTPServer::DoWriteFile(const std::string& FileName, bool, int BlockSize,
                                       const TPeerInfo& PeerInfo) {
  ServeRequest(true, OnWriteFile, FileName, BlockSize, PeerInfo);
}

void TNetTrivialFTPServer::ServeRequest(bool write, const TAccessFileEvent& handler,
                                        const std::string& FileName, int BlockSize,
                                        const TPeerInfo& PeerInfo) {
  // The server never opens a name the peer chose unless a handler allowed it.
  if (!handler) throw ENetTFTPAccessViolation("Access to " + FileName + " denied");
  std::string name = FileName;
  bool grant = true;
  bool free_on_complete = true;
  TStream* stream = nullptr;
  // A refused or failed request frees the handler's stream if it was to.
  auto drop_stream = [&] {
    if (free_on_complete) delete stream;
  };
  try {
    handler(this, name, PeerInfo, grant, stream, free_on_complete);
  } catch (const EFOpenError& e) {
    drop_stream();
    RaiseOpenFailure(write, e);
  } catch (...) {
    drop_stream();
    throw;
  }
  if (!grant) {
    drop_stream();
    throw ENetTFTPAccessViolation("Access to " + FileName + " denied");
  }
  std::unique_ptr<TStream> owned;
  if (!stream) {
    try {
      owned = std::make_unique<TFileStream>(name, write ? fmCreate : fmOpenRead | fmShareDenyWrite);
    } catch (const EFOpenError& e) {
      RaiseOpenFailure(write, e);
    }
    stream = owned.get();
  } else if (free_on_complete) {
    owned.reset(stream);
  }
  StartTransfer(write, BlockSize, stream, std::move(owned));
}

void TNetTrivialFTPServer::StartTransfer(bool write, int block_size, TStream* stream,
                                         std::unique_ptr<TStream> owned) {
  Reap();
  const bool owns_stream = owned != nullptr;
  try {
    UdpSocket s;
    s.open(Ipv4Endpoint{request_local_ ? request_local_ : bound_.address, 0});
    std::unique_ptr<TNetTFTPServerThread> exchange;
    if (write)
      exchange = std::make_unique<TNetTFTPServerReceiveFileThread>(
          std::move(s), request_peer_, block_size, stream, std::move(owned));
    else
      exchange = std::make_unique<TNetTFTPServerSendFileThread>(std::move(s), request_peer_,
                                                                block_size, stream,
                                                                std::move(owned));
    transfers_.push_back(std::make_unique<Transfer>(std::move(exchange), request_peer_));
    try {
      Launch(*transfers_.back());
    } catch (...) {
      transfers_.pop_back();  // never started: frees the exchange and its stream
      throw;
    }
  } catch (...) {
    owned.reset();
    // A granted request still ends in one completion.
    DoTransferComplete(false, peer_info(request_peer_), owns_stream ? nullptr : stream, write);
    throw;
  }
}

void TNetTrivialFTPServer::Launch(Transfer& t) {
  const plat::MsgHandle target = target_->handle();
  ++running_;
  try {
    t.worker.start([&t, target, &running = running_](plat::Worker& w) {
      // Nothing may leave this body: the completion is handed over here when
      // the owning thread can be reached, else Reap delivers it there.
      try {
        t.completion = t.exchange->Run(w.stop_event());
      } catch (...) {
        t.completion = CompletionMsg{false, peer_info(t.peer), nullptr, false};
      }
      try {
        plat::send_message(target, kMsgComplete, 0, reinterpret_cast<intptr_t>(&t.completion));
        t.delivered = true;
      } catch (...) {
        // Reap hands it over on the owning thread.
      }
      --running;
      t.done = true;
      try {
        plat::post_message(target, kMsgReap, 0, 0);
      } catch (...) {
        // The next request or the destructor reaps it.
      }
    });
  } catch (...) {
    --running_;
    throw;
  }
}

void TNetTrivialFTPServer::DoTransferComplete(bool Success, const TPeerInfo& PeerInfo,
                                              TStream* AStream, bool WriteOperation) {
  if (OnTransferComplete)
    OnTransferComplete(this, Success, PeerInfo, AStream, WriteOperation);
  else
    delete AStream;
}

}  // namespace netsvc
