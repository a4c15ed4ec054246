#pragma once
// The socket library the port engine loads by name: BSD sockets with the
// platform's semantics — its error numbers (10035 for a call that would block,
// 10061 for a refused connection, ...) kept as a per-thread last error, its
// option numbers, sends that never raise SIGPIPE, and asynchronous selection:
// a socket registered with WSAAsyncSelect reports read, write, accept, connect
// and close events as a message to a message target on the GUI thread, each
// event once until re-armed (read by a receive, accept by an accept, write only
// after a send that would block). Events of a closed socket are dropped.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/msg/message.h"
#include "platform/net/socket.h"

namespace plat::net {

using TSocket = int;
constexpr TSocket kInvalidSocket = -1;
constexpr int kSocketError = -1;

// Asynchronous-selection event bits; the error code travels in the high word.
constexpr long FD_READ = 1, FD_WRITE = 2, FD_OOB = 4, FD_ACCEPT = 8, FD_CONNECT = 16,
               FD_CLOSE = 32;

// Option levels and names in the platform's numbering, as callers pass them.
constexpr int SOL_SOCKET_W = 0xFFFF;
constexpr int SO_DEBUG_W = 0x0001, SO_ACCEPTCONN_W = 0x0002, SO_REUSEADDR_W = 0x0004,
              SO_KEEPALIVE_W = 0x0008, SO_DONTROUTE_W = 0x0010, SO_BROADCAST_W = 0x0020,
              SO_LINGER_W = 0x0080, SO_OOBINLINE_W = 0x0100, SO_SNDBUF_W = 0x1001,
              SO_RCVBUF_W = 0x1002, SO_SNDTIMEO_W = 0x1005, SO_RCVTIMEO_W = 0x1006,
              SO_ERROR_W = 0x1007, SO_TYPE_W = 0x1008;
constexpr int IPPROTO_IP_W = 0, IP_TTL_W = 4, IPPROTO_TCP_W = 6, TCP_NODELAY_W = 1;
constexpr long FIONREAD_W = 0x4004667F, FIONBIO_W = long(0x8004667Eu);

// The error numbers of the socket library are in platform/net/socket.h.

struct WsaData {
  uint16_t wVersion;
  uint16_t wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  uint16_t iMaxSockets;
  uint16_t iMaxUdpDg;
  char* lpVendorInfo;
};

using AsyncHandle = intptr_t;
using BlockingHook = int (*)();

// The 46 entry points, by the names the library exports.
namespace fn {
using accept = TSocket (*)(TSocket, sockaddr*, int*);
using bind = int (*)(TSocket, const sockaddr*, int);
using closesocket = int (*)(TSocket);
using connect = int (*)(TSocket, const sockaddr*, int);
using getpeername = int (*)(TSocket, sockaddr*, int*);
using getsockname = int (*)(TSocket, sockaddr*, int*);
using getsockopt = int (*)(TSocket, int, int, char*, int*);
using htonl = uint32_t (*)(uint32_t);
using htons = uint16_t (*)(uint16_t);
using inet_addr = uint32_t (*)(const char*);
using inet_ntoa = char* (*)(in_addr);
using ioctlsocket = int (*)(TSocket, long, unsigned long*);
using listen = int (*)(TSocket, int);
using ntohl = uint32_t (*)(uint32_t);
using ntohs = uint16_t (*)(uint16_t);
using recv = int (*)(TSocket, char*, int, int);
using recvfrom = int (*)(TSocket, char*, int, int, sockaddr*, int*);
using select = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);
using send = int (*)(TSocket, const char*, int, int);
using sendto = int (*)(TSocket, const char*, int, int, const sockaddr*, int);
using setsockopt = int (*)(TSocket, int, int, const char*, int);
using shutdown = int (*)(TSocket, int);
using socket = TSocket (*)(int, int, int);
using gethostbyaddr = hostent* (*)(const char*, int, int);
using gethostbyname = hostent* (*)(const char*);
using gethostname = int (*)(char*, int);
using getservbyport = servent* (*)(int, const char*);
using getservbyname = servent* (*)(const char*, const char*);
using getprotobynumber = protoent* (*)(int);
using getprotobyname = protoent* (*)(const char*);
using WSAStartup = int (*)(uint16_t, WsaData*);
using WSACleanup = int (*)();
using WSASetLastError = void (*)(int);
using WSAGetLastError = int (*)();
using WSAIsBlocking = int (*)();
using WSAUnhookBlockingHook = int (*)();
using WSASetBlockingHook = BlockingHook (*)(BlockingHook);
using WSACancelBlockingCall = int (*)();
using WSAAsyncGetServByName = AsyncHandle (*)(MsgHandle, uint32_t, const char*, const char*, char*, int);
using WSAAsyncGetServByPort = AsyncHandle (*)(MsgHandle, uint32_t, int, const char*, char*, int);
using WSAAsyncGetProtoByName = AsyncHandle (*)(MsgHandle, uint32_t, const char*, char*, int);
using WSAAsyncGetProtoByNumber = AsyncHandle (*)(MsgHandle, uint32_t, int, char*, int);
using WSAAsyncGetHostByName = AsyncHandle (*)(MsgHandle, uint32_t, const char*, char*, int);
using WSAAsyncGetHostByAddr = AsyncHandle (*)(MsgHandle, uint32_t, const char*, int, int, char*, int);
using WSACancelAsyncRequest = int (*)(AsyncHandle);
using WSAAsyncSelect = int (*)(TSocket, MsgHandle, uint32_t, long);
}  // namespace fn

// Loading the library by name: "WSOCK32" (any case, with or without ".dll")
// is the only one there is. Null when there is no such library.
using LibraryHandle = const void*;
LibraryHandle load_socket_library(const char* name);
void free_socket_library(LibraryHandle lib);
// The address of an exported entry point, or null for a name it lacks.
void* socket_library_symbol(LibraryHandle lib, const char* name);

// Async replies of the WSAAsyncGet* calls: lParam = buffer length | error << 16.
inline intptr_t async_reply(int buflen, int error) {
  return intptr_t((uint32_t(error) << 16) | (uint32_t(buflen) & 0xFFFFu));
}

}  // namespace plat::net
