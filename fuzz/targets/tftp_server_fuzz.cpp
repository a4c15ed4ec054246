// The TFTP server's handling of one request datagram from any peer, sent
// twice from the same address and port. Holds for any datagram: nothing
// escapes the handling, the request handler runs exactly for the requests the
// parser takes (with the decoded name), a repeat of a granted request starts
// nothing, a refused request may be asked again, and every granted transfer
// ends in one completion by the time the server is gone.
#include <memory>
#include <string>

#include "fuzz/targets/fuzz_targets.h"
#include "netsvc/net_trivial_ftp_server.h"
#include "platform/text/gbk.h"

namespace fuzz {
namespace {

class Server : public netsvc::TNetTrivialFTPServer {
 public:
  void Feed(const uint8_t* data, size_t len, const netsvc::Ipv4Endpoint& peer) {
    HandleRequest(data, len, peer, 0);
  }
};

}  // namespace

void tftp_server(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const bool grant = data[0] & 1;
  const ExactBytes in(data + 1, size - 1);

  bool accepted = false;
  std::string name;
  try {
    const netsvc::TFTPRequest r = netsvc::ParseRequest(in.data(), in.size(), "127.0.0.1", 1);
    netsvc::ModeIsBinary(r.mode);
    accepted = true;
    name = plat::gbk_decode(r.file_name);
  } catch (const netsvc::ENetTFTPException&) {
  }

  netsvc::UdpSocket peer_socket;  // takes the server's answers
  peer_socket.open(netsvc::Ipv4Endpoint{netsvc::resolve_ipv4("127.0.0.1", 0).address, 0});
  const netsvc::Ipv4Endpoint peer = peer_socket.local_endpoint();

  int calls = 0, granted = 0, completions = 0;
  bool names_match = true;
  {
    auto server = std::make_unique<Server>();
    server->DefaultPort = 0;
    server->BindAddress = "127.0.0.1";
    auto handler = [&](netsvc::TNetTrivialFTPServer*, std::string& file, const netsvc::TPeerInfo&,
                       bool& g, netsvc::TStream*& stream, bool&) {
      ++calls;
      names_match = names_match && file == name;
      g = grant;
      if (g) {
        stream = new netsvc::TMemoryStream(std::vector<uint8_t>(700, 1));
        ++granted;
      }
    };
    server->OnReadFile = handler;
    server->OnWriteFile = handler;
    server->OnTransferComplete = [&](netsvc::TNetTrivialFTPServer*, bool, const netsvc::TPeerInfo&,
                                     netsvc::TStream* stream, bool) {
      ++completions;
      FUZZ_CHECK(stream == nullptr);  // the server freed its own stream
    };
    server->OnException = [](netsvc::TNetTrivialFTPServer*, const std::exception&) {
      FUZZ_CHECK(!"a request raised a failure beyond the TFTP errors");
    };
    server->SetActive(true);
    try {
      server->Feed(in.data(), in.size(), peer);
      server->Feed(in.data(), in.size(), peer);
    } catch (...) {
      FUZZ_CHECK(!"an exception left the request handling");
    }
    FUZZ_CHECK(server->TransferCount() == granted);
  }
  FUZZ_CHECK(names_match);
  FUZZ_CHECK(calls == (!accepted ? 0 : grant ? 1 : 2));
  FUZZ_CHECK(granted == (accepted && grant ? 1 : 0));
  FUZZ_CHECK(completions == granted);
}

std::vector<std::string> tftp_server_seeds() {
  return {
      bytes("\1\0\1boot.img\0octet\0"),
      bytes("\0\0\1boot.img\0octet\0"),
      bytes("\1\0\2upload.bin\0NetAscii\0blksize\0001500\0"),
      bytes("\1\0\1f\0BINARY\0tsize\0\060\0BlkSize\0000000008\0blksize\0007\0"),
      bytes("\1\0\1\xD6\xD0\xCE\xC4.txt\0octet\0blksize\0"),
      bytes("\1\0\1no-end\0octet"),
      bytes("\1\0\2\0octet\0"),
      bytes("\1\0\1name\0mail\0"),
      bytes("\1\0\3\0\1data"),
      bytes("\1\0\5\0\1oops\0"),
      bytes("\1"),
  };
}

}  // namespace fuzz
