#include "platform/net/wsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/errors.h"

namespace plat::net {
namespace {

thread_local int t_last_error = 0;

int fail_errno() {
  t_last_error = platform_socket_error_from_errno(errno);
  return kSocketError;
}

// --- asynchronous selection ------------------------------------------------

struct Registration {
  TSocket fd = kInvalidSocket;
  MsgHandle target = 0;
  uint32_t msg = 0;
  long mask = 0;
  uint64_t gen = 0;
  std::unique_ptr<QSocketNotifier> reader, writer;
  bool connect_pending = false;
  bool write_wanted = false;
  bool closed_reported = false;
};

struct Pending {
  TSocket fd;
  uint64_t gen;
  long event;
  int error;
};

// Only the GUI thread touches the registrations and the pending list.
std::map<TSocket, std::unique_ptr<Registration>> g_regs;
std::deque<Pending> g_pending;
uint64_t g_next_gen = 1;
bool g_flush_posted = false;
// Sockets whose connect is in progress before (or without) registration.
std::map<TSocket, bool> g_connecting;

bool on_gui_thread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void flush_pending() {
  g_flush_posted = false;
  while (!g_pending.empty()) {
    Pending p = g_pending.front();
    g_pending.pop_front();
    auto it = g_regs.find(p.fd);
    if (it == g_regs.end() || it->second->gen != p.gen) continue;  // closed meanwhile
    Registration& r = *it->second;
    send_message(r.target, r.msg, uintptr_t(p.fd),
                 intptr_t((uint32_t(p.error) << 16) | (uint32_t(p.event) & 0xFFFFu)));
  }
}

void queue_event(Registration& r, long event, int error = 0) {
  if (!(r.mask & event)) return;
  g_pending.push_back({r.fd, r.gen, event, error});
  if (!g_flush_posted) {
    g_flush_posted = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { flush_pending(); },
                              Qt::QueuedConnection);
  }
}

bool is_listening(TSocket fd) {
  int v = 0;
  socklen_t len = sizeof v;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &v, &len) == 0 && v;
}

Registration* reg_of(TSocket fd) {
  if (!on_gui_thread()) return nullptr;
  auto it = g_regs.find(fd);
  return it == g_regs.end() ? nullptr : it->second.get();
}

void arm_read(Registration* r) {
  if (r && r->reader && !r->closed_reported) r->reader->setEnabled(true);
}

void arm_write(Registration* r) {
  if (r && r->writer) r->writer->setEnabled(true);
}

void on_readable(TSocket fd) {
  Registration* r = reg_of(fd);
  if (!r) return;
  r->reader->setEnabled(false);  // re-armed by recv or accept
  if (is_listening(fd)) {
    queue_event(*r, FD_ACCEPT);
    return;
  }
  char b;
  ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    if (r->mask & FD_READ) {
      queue_event(*r, FD_READ);
    }
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    r->reader->setEnabled(true);
    return;
  }
  // Not connected yet: listen or a completed connect re-arms the reader.
  if (n < 0 && errno == ENOTCONN) return;
  int error = n == 0 ? 0 : platform_socket_error_from_errno(errno);
  r->closed_reported = true;
  queue_event(*r, FD_CLOSE, error);
}

void on_writable(TSocket fd) {
  Registration* r = reg_of(fd);
  if (!r) return;
  r->writer->setEnabled(false);
  if (r->connect_pending) {
    r->connect_pending = false;
    g_connecting.erase(fd);
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    int code = err ? platform_socket_error_from_errno(err) : 0;
    queue_event(*r, FD_CONNECT, code);
    if (!code) {
      queue_event(*r, FD_WRITE);
      arm_read(r);
    }
    return;
  }
  if (r->write_wanted) {
    r->write_wanted = false;
    queue_event(*r, FD_WRITE);
  }
}

void unregister(TSocket fd) {
  auto it = g_regs.find(fd);
  if (it != g_regs.end()) g_regs.erase(it);
}

int w_WSAAsyncSelect(TSocket s, MsgHandle target, uint32_t msg, long events) {
  if (!on_gui_thread()) {
    t_last_error = WSAEINVAL;
    return kSocketError;
  }
  int fl = ::fcntl(s, F_GETFL);
  if (fl < 0) {
    t_last_error = WSAENOTSOCK;
    return kSocketError;
  }
  ::fcntl(s, F_SETFL, fl | O_NONBLOCK);
  unregister(s);
  if (events == 0) return 0;
  auto r = std::make_unique<Registration>();
  r->fd = s;
  r->target = target;
  r->msg = msg;
  r->mask = events;
  r->gen = g_next_gen++;
  r->reader = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
  r->writer = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Write);
  QObject::connect(r->reader.get(), &QSocketNotifier::activated, [s] { on_readable(s); });
  QObject::connect(r->writer.get(), &QSocketNotifier::activated, [s] { on_writable(s); });
  r->writer->setEnabled(false);
  Registration* raw = r.get();
  g_regs[s] = std::move(r);
  if (g_connecting.count(s)) {
    raw->connect_pending = true;
    raw->reader->setEnabled(false);
    arm_write(raw);
  } else {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // A connected socket can be written at once.
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0) queue_event(*raw, FD_WRITE);
  }
  return 0;
}

// --- the entry points --------------------------------------------------------

int w_WSAAsyncSelect(TSocket s, MsgHandle target, uint32_t msg, long events);

TSocket w_accept(TSocket s, sockaddr* addr, int* addrlen) {
  socklen_t len = addrlen ? socklen_t(*addrlen) : 0;
  TSocket c = ::accept4(s, addr, addr ? &len : nullptr, SOCK_CLOEXEC);
  Registration* listener = reg_of(s);
  arm_read(listener);
  if (c < 0) return fail_errno();
  if (addrlen) *addrlen = int(len);
  // The accepted socket inherits the listener's selection.
  if (listener) w_WSAAsyncSelect(c, listener->target, listener->msg, listener->mask);
  return c;
}

int w_bind(TSocket s, const sockaddr* a, int len) {
  return ::bind(s, a, socklen_t(len)) == 0 ? 0 : fail_errno();
}

int w_closesocket(TSocket s) {
  if (on_gui_thread()) {
    unregister(s);
    g_connecting.erase(s);
  }
  return ::close(s) == 0 ? 0 : fail_errno();
}

int w_connect(TSocket s, const sockaddr* a, int len) {
  if (::connect(s, a, socklen_t(len)) == 0) return 0;
  if (errno == EINPROGRESS) {
    if (on_gui_thread()) {
      g_connecting[s] = true;
      if (Registration* r = reg_of(s)) {
        r->connect_pending = true;
        r->reader->setEnabled(false);
        arm_write(r);
      }
    }
    t_last_error = WSAEWOULDBLOCK;
    return kSocketError;
  }
  return fail_errno();
}

int w_getpeername(TSocket s, sockaddr* a, int* len) {
  socklen_t l = socklen_t(*len);
  if (::getpeername(s, a, &l) != 0) return fail_errno();
  *len = int(l);
  return 0;
}

int w_getsockname(TSocket s, sockaddr* a, int* len) {
  socklen_t l = socklen_t(*len);
  if (::getsockname(s, a, &l) != 0) return fail_errno();
  *len = int(l);
  return 0;
}

// Maps the platform's level and option numbers to ours; false when unknown.
bool map_option(int level, int opt, int& lvl, int& name) {
  if (level == SOL_SOCKET_W) {
    lvl = SOL_SOCKET;
    switch (opt) {
      case SO_DEBUG_W: name = SO_DEBUG; return true;
      case SO_ACCEPTCONN_W: name = SO_ACCEPTCONN; return true;
      case SO_REUSEADDR_W: name = SO_REUSEADDR; return true;
      case SO_KEEPALIVE_W: name = SO_KEEPALIVE; return true;
      case SO_DONTROUTE_W: name = SO_DONTROUTE; return true;
      case SO_BROADCAST_W: name = SO_BROADCAST; return true;
      case SO_LINGER_W: name = SO_LINGER; return true;
      case SO_OOBINLINE_W: name = SO_OOBINLINE; return true;
      case SO_SNDBUF_W: name = SO_SNDBUF; return true;
      case SO_RCVBUF_W: name = SO_RCVBUF; return true;
      case SO_SNDTIMEO_W: name = SO_SNDTIMEO; return true;
      case SO_RCVTIMEO_W: name = SO_RCVTIMEO; return true;
      case SO_ERROR_W: name = SO_ERROR; return true;
      case SO_TYPE_W: name = SO_TYPE; return true;
    }
    return false;
  }
  if (level == IPPROTO_TCP_W && opt == TCP_NODELAY_W) {
    lvl = IPPROTO_TCP;
    name = TCP_NODELAY;
    return true;
  }
  if (level == IPPROTO_IP_W && opt == IP_TTL_W) {
    lvl = IPPROTO_IP;
    name = IP_TTL;
    return true;
  }
  return false;
}

// Time-outs are milliseconds as a 32-bit integer on the platform.
bool is_timeout(int lvl, int name) {
  return lvl == SOL_SOCKET && (name == SO_SNDTIMEO || name == SO_RCVTIMEO);
}

int w_getsockopt(TSocket s, int level, int opt, char* val, int* len) {
  int lvl, name;
  if (!map_option(level, opt, lvl, name)) {
    t_last_error = 10042;
    return kSocketError;
  }
  if (is_timeout(lvl, name)) {
    timeval tv{};
    socklen_t l = sizeof tv;
    if (::getsockopt(s, lvl, name, &tv, &l) != 0) return fail_errno();
    int ms = int(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    if (*len < int(sizeof ms)) return t_last_error = WSAEFAULT, kSocketError;
    std::memcpy(val, &ms, sizeof ms);
    *len = sizeof ms;
    return 0;
  }
  socklen_t l = socklen_t(*len);
  if (::getsockopt(s, lvl, name, val, &l) != 0) return fail_errno();
  if (name == SO_ERROR && lvl == SOL_SOCKET && l == sizeof(int)) {
    int e;
    std::memcpy(&e, val, sizeof e);
    e = e ? platform_socket_error_from_errno(e) : 0;
    std::memcpy(val, &e, sizeof e);
  }
  *len = int(l);
  return 0;
}

int w_setsockopt(TSocket s, int level, int opt, const char* val, int len) {
  int lvl, name;
  if (!map_option(level, opt, lvl, name)) {
    t_last_error = 10042;
    return kSocketError;
  }
  if (is_timeout(lvl, name) && len >= int(sizeof(int))) {
    int ms;
    std::memcpy(&ms, val, sizeof ms);
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::setsockopt(s, lvl, name, &tv, sizeof tv) == 0 ? 0 : fail_errno();
  }
  if (lvl != SOL_SOCKET || name != SO_LINGER) {
    // Boolean and integer options: any non-zero value is on.
    if (len == 1) {
      int v = *val ? 1 : 0;
      return ::setsockopt(s, lvl, name, &v, sizeof v) == 0 ? 0 : fail_errno();
    }
    if (len >= int(sizeof(int)) && (name == SO_REUSEADDR || name == SO_KEEPALIVE ||
                                    name == SO_BROADCAST || name == TCP_NODELAY)) {
      int v;
      std::memcpy(&v, val, sizeof v);
      v = v ? 1 : 0;
      return ::setsockopt(s, lvl, name, &v, sizeof v) == 0 ? 0 : fail_errno();
    }
  } else if (len >= 4) {
    // The platform's linger record is two 16-bit fields.
    uint16_t onoff, secs;
    std::memcpy(&onoff, val, 2);
    std::memcpy(&secs, val + 2, 2);
    linger lg{onoff ? 1 : 0, secs};
    return ::setsockopt(s, lvl, name, &lg, sizeof lg) == 0 ? 0 : fail_errno();
  }
  return ::setsockopt(s, lvl, name, val, socklen_t(len)) == 0 ? 0 : fail_errno();
}

uint32_t w_htonl(uint32_t v) { return htonl(v); }
uint16_t w_htons(uint16_t v) { return htons(v); }
uint32_t w_ntohl(uint32_t v) { return ntohl(v); }
uint16_t w_ntohs(uint16_t v) { return ntohs(v); }

uint32_t w_inet_addr(const char* text) {
  if (!text) return INADDR_NONE;
  in_addr a{};
  return ::inet_aton(text, &a) ? a.s_addr : INADDR_NONE;
}

char* w_inet_ntoa(in_addr a) {
  thread_local char buf[16];
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.s_addr);
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return buf;
}

int w_ioctlsocket(TSocket s, long cmd, unsigned long* arg) {
  if (cmd == FIONBIO_W) {
    int fl = ::fcntl(s, F_GETFL);
    if (fl < 0) return fail_errno();
    fl = *arg ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return ::fcntl(s, F_SETFL, fl) == 0 ? 0 : fail_errno();
  }
  if (cmd == FIONREAD_W) {
    int n = 0;
    if (::ioctl(s, FIONREAD, &n) != 0) return fail_errno();
    *arg = unsigned(n);
    return 0;
  }
  t_last_error = WSAEINVAL;
  return kSocketError;
}

int w_listen(TSocket s, int backlog) {
  if (::listen(s, backlog) != 0) return fail_errno();
  if (Registration* r = reg_of(s)) arm_read(r);
  return 0;
}

int w_recv(TSocket s, char* buf, int len, int flags) {
  ssize_t n = ::recv(s, buf, size_t(len), flags);
  arm_read(reg_of(s));
  if (n < 0) return fail_errno();
  return int(n);
}

int w_recvfrom(TSocket s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  socklen_t l = fromlen ? socklen_t(*fromlen) : 0;
  ssize_t n = ::recvfrom(s, buf, size_t(len), flags, from, from ? &l : nullptr);
  arm_read(reg_of(s));
  if (n < 0) return fail_errno();
  if (fromlen) *fromlen = int(l);
  return int(n);
}

int w_select(int nfds, fd_set* r, fd_set* w, fd_set* e, timeval* tv) {
  // The platform ignores nfds; compute it from the sets.
  int max_fd = -1;
  for (fd_set* set : {r, w, e})
    if (set)
      for (int fd = 0; fd < FD_SETSIZE; ++fd)
        if (FD_ISSET(fd, set) && fd > max_fd) max_fd = fd;
  (void)nfds;
  int n = ::select(max_fd + 1, r, w, e, tv);
  return n < 0 ? fail_errno() : n;
}

int w_send(TSocket s, const char* buf, int len, int flags) {
  ssize_t n = ::send(s, buf, size_t(len), flags | MSG_NOSIGNAL);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Registration* r = reg_of(s)) {
        r->write_wanted = true;
        arm_write(r);
      }
    }
    return fail_errno();
  }
  return int(n);
}

int w_sendto(TSocket s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
  ssize_t n = ::sendto(s, buf, size_t(len), flags | MSG_NOSIGNAL, to, socklen_t(tolen));
  return n < 0 ? fail_errno() : int(n);
}

int w_shutdown(TSocket s, int how) { return ::shutdown(s, how) == 0 ? 0 : fail_errno(); }

TSocket w_socket(int af, int type, int proto) {
  TSocket s = ::socket(af, type | SOCK_CLOEXEC, proto);
  return s < 0 ? fail_errno() : s;
}

// Resolver results live in per-thread storage, as the platform's do.
struct HostStore {
  hostent h{};
  std::string name;
  std::vector<in_addr> addrs;
  std::vector<char*> list;
  char* aliases[1] = {nullptr};
};

hostent* fill_host(HostStore& st, const std::string& name, const std::vector<in_addr>& addrs) {
  st.name = name;
  st.addrs = addrs;
  st.list.clear();
  for (auto& a : st.addrs) st.list.push_back(reinterpret_cast<char*>(&a));
  st.list.push_back(nullptr);
  st.h.h_name = st.name.data();
  st.h.h_aliases = st.aliases;
  st.h.h_addrtype = AF_INET;
  st.h.h_length = 4;
  st.h.h_addr_list = st.list.data();
  return &st.h;
}

bool resolve_host(const char* name, std::string& canon, std::vector<in_addr>& out, int& err) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  int r = ::getaddrinfo(name, nullptr, &hints, &res);
  if (r != 0) {
    err = platform_error_from_gai(r);
    return false;
  }
  canon = res->ai_canonname ? res->ai_canonname : name;
  for (addrinfo* p = res; p; p = p->ai_next) {
    in_addr a = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr;
    bool dup = false;
    for (auto& o : out) dup |= o.s_addr == a.s_addr;
    if (!dup) out.push_back(a);
  }
  ::freeaddrinfo(res);
  return true;
}

hostent* w_gethostbyname(const char* name) {
  thread_local HostStore st;
  std::string canon;
  std::vector<in_addr> addrs;
  int err = 0;
  if (!name || !resolve_host(name, canon, addrs, err)) {
    t_last_error = name ? err : WSAEFAULT;
    return nullptr;
  }
  return fill_host(st, canon, addrs);
}

hostent* w_gethostbyaddr(const char* addr, int len, int type) {
  thread_local HostStore st;
  if (!addr || len != 4 || type != AF_INET) {
    t_last_error = WSAEFAULT;
    return nullptr;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  std::memcpy(&sa.sin_addr, addr, 4);
  char host[NI_MAXHOST];
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
    t_last_error = WSAHOST_NOT_FOUND;
    return nullptr;
  }
  return fill_host(st, host, {sa.sin_addr});
}

int w_gethostname(char* buf, int len) {
  if (::gethostname(buf, size_t(len)) != 0) {
    t_last_error = WSAEFAULT;
    return kSocketError;
  }
  return 0;
}

// Well-known services, so names resolve even without /etc/services.
struct KnownService {
  const char* name;
  int port;
  const char* proto;  // null: both tcp and udp
};
constexpr KnownService kServices[] = {
    {"echo", 7, nullptr},     {"discard", 9, nullptr}, {"daytime", 13, nullptr},
    {"ftp-data", 20, "tcp"},  {"ftp", 21, "tcp"},      {"ssh", 22, "tcp"},
    {"telnet", 23, "tcp"},    {"smtp", 25, "tcp"},     {"time", 37, nullptr},
    {"domain", 53, nullptr},  {"tftp", 69, "udp"},     {"http", 80, "tcp"},
    {"www", 80, "tcp"},       {"pop3", 110, "tcp"},    {"ntp", 123, "udp"},
    {"imap", 143, "tcp"},     {"imap2", 143, "tcp"},   {"snmp", 161, "udp"},
    {"https", 443, "tcp"},    {"rlogin", 513, "tcp"},  {"syslog", 514, "udp"},
};

struct ServStore {
  servent s{};
  std::string name, proto;
  char* aliases[1] = {nullptr};
};

servent* fill_serv(ServStore& st, const char* name, int port_host, const char* proto) {
  st.name = name;
  st.proto = proto ? proto : "tcp";
  st.s.s_name = st.name.data();
  st.s.s_aliases = st.aliases;
  st.s.s_port = htons(uint16_t(port_host));
  st.s.s_proto = st.proto.data();
  return &st.s;
}

bool proto_matches(const KnownService& k, const char* proto) {
  return !proto || !k.proto || strcasecmp(k.proto, proto) == 0;
}

servent* w_getservbyname(const char* name, const char* proto) {
  thread_local ServStore st;
  if (!name) return t_last_error = WSAEFAULT, nullptr;
  servent buf{}, *res = nullptr;
  char tmp[1024];
  if (::getservbyname_r(name, proto, &buf, tmp, sizeof tmp, &res) == 0 && res)
    return fill_serv(st, res->s_name, ntohs(uint16_t(res->s_port)), res->s_proto);
  for (const auto& k : kServices)
    if (strcasecmp(k.name, name) == 0 && proto_matches(k, proto))
      return fill_serv(st, k.name, k.port, proto ? proto : k.proto);
  t_last_error = WSANO_DATA;
  return nullptr;
}

servent* w_getservbyport(int port_net, const char* proto) {
  thread_local ServStore st;
  servent buf{}, *res = nullptr;
  char tmp[1024];
  if (::getservbyport_r(port_net, proto, &buf, tmp, sizeof tmp, &res) == 0 && res)
    return fill_serv(st, res->s_name, ntohs(uint16_t(res->s_port)), res->s_proto);
  int port = ntohs(uint16_t(port_net));
  for (const auto& k : kServices)
    if (k.port == port && proto_matches(k, proto))
      return fill_serv(st, k.name, k.port, proto ? proto : k.proto);
  t_last_error = WSANO_DATA;
  return nullptr;
}

struct KnownProto {
  const char* name;
  int number;
};
constexpr KnownProto kProtocols[] = {{"ip", 0}, {"icmp", 1}, {"tcp", 6}, {"udp", 17}};

struct ProtoStore {
  protoent p{};
  std::string name;
  char* aliases[1] = {nullptr};
};

protoent* fill_proto(ProtoStore& st, const char* name, int number) {
  st.name = name;
  st.p.p_name = st.name.data();
  st.p.p_aliases = st.aliases;
  st.p.p_proto = number;
  return &st.p;
}

protoent* w_getprotobynumber(int number) {
  thread_local ProtoStore st;
  for (const auto& k : kProtocols)
    if (k.number == number) return fill_proto(st, k.name, k.number);
  t_last_error = WSANO_DATA;
  return nullptr;
}

protoent* w_getprotobyname(const char* name) {
  thread_local ProtoStore st;
  if (name)
    for (const auto& k : kProtocols)
      if (strcasecmp(k.name, name) == 0) return fill_proto(st, k.name, k.number);
  t_last_error = WSANO_DATA;
  return nullptr;
}

int w_WSAStartup(uint16_t version, WsaData* data) {
  if (!data) return WSAEFAULT;
  uint8_t major = version & 0xFF, minor = version >> 8;
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  uint16_t granted = (major > 2 || (major == 2 && minor > 2)) ? 0x0202 : version;
  std::memset(data, 0, sizeof *data);
  data->wVersion = granted;
  data->wHighVersion = 0x0202;
  std::snprintf(data->szDescription, sizeof data->szDescription, "BSD sockets");
  std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  data->iMaxSockets = 32767;
  data->iMaxUdpDg = 65467;
  return 0;
}

int w_WSACleanup() { return 0; }
void w_WSASetLastError(int e) { t_last_error = e; }
int w_WSAGetLastError() { return t_last_error; }
int w_WSAIsBlocking() { return 0; }
int w_WSAUnhookBlockingHook() { return 0; }
BlockingHook w_WSASetBlockingHook(BlockingHook) { return nullptr; }
int w_WSACancelBlockingCall() { return 0; }

// --- asynchronous look-ups: run on a thread, reply by a posted message ------

std::mutex g_async_mutex;
std::map<AsyncHandle, bool> g_async_live;  // handle → not cancelled
AsyncHandle g_next_async = 1;

template <class Fn>
AsyncHandle run_async(MsgHandle target, uint32_t msg, char* buf, int buflen, Fn lookup) {
  AsyncHandle h;
  {
    std::lock_guard lock(g_async_mutex);
    h = g_next_async++;
    g_async_live[h] = true;
  }
  std::thread([=] {
    int err = 0;
    int needed = lookup(buf, buflen, err);
    bool live;
    {
      std::lock_guard lock(g_async_mutex);
      live = g_async_live[h];
      g_async_live.erase(h);
    }
    if (live) post_message(target, msg, uintptr_t(h), async_reply(needed, err));
  }).detach();
  return h;
}

// Serialises a result into the caller's buffer: the record first, then its strings.
int copy_servent(servent* s, char* buf, int buflen, int& err) {
  if (!s) {
    err = WSANO_DATA;
    return 0;
  }
  size_t nl = std::strlen(s->s_name) + 1, pl = std::strlen(s->s_proto) + 1;
  int need = int(sizeof(servent) + sizeof(char*) + nl + pl);
  if (need > buflen) {
    err = 10055;
    return need;
  }
  auto* out = reinterpret_cast<servent*>(buf);
  char** aliases = reinterpret_cast<char**>(buf + sizeof(servent));
  char* names = buf + sizeof(servent) + sizeof(char*);
  std::memcpy(names, s->s_name, nl);
  std::memcpy(names + nl, s->s_proto, pl);
  *aliases = nullptr;
  out->s_name = names;
  out->s_aliases = aliases;
  out->s_port = s->s_port;
  out->s_proto = names + nl;
  return need;
}

int copy_protoent(protoent* p, char* buf, int buflen, int& err) {
  if (!p) {
    err = WSANO_DATA;
    return 0;
  }
  size_t nl = std::strlen(p->p_name) + 1;
  int need = int(sizeof(protoent) + sizeof(char*) + nl);
  if (need > buflen) {
    err = 10055;
    return need;
  }
  auto* out = reinterpret_cast<protoent*>(buf);
  char** aliases = reinterpret_cast<char**>(buf + sizeof(protoent));
  char* name = buf + sizeof(protoent) + sizeof(char*);
  std::memcpy(name, p->p_name, nl);
  *aliases = nullptr;
  out->p_name = name;
  out->p_aliases = aliases;
  out->p_proto = p->p_proto;
  return need;
}

int copy_hostent(hostent* h, char* buf, int buflen, int& err) {
  if (!h) {
    err = WSAHOST_NOT_FOUND;
    return 0;
  }
  int n = 0;
  while (h->h_addr_list[n]) ++n;
  size_t nl = std::strlen(h->h_name) + 1;
  int need = int(sizeof(hostent) + sizeof(char*) * size_t(n + 2) + size_t(n) * 4 + nl);
  if (need > buflen) {
    err = 10055;
    return need;
  }
  auto* out = reinterpret_cast<hostent*>(buf);
  char** aliases = reinterpret_cast<char**>(buf + sizeof(hostent));
  char** list = aliases + 1;
  char* addrs = reinterpret_cast<char*>(list + n + 1);
  char* name = addrs + n * 4;
  *aliases = nullptr;
  for (int i = 0; i < n; ++i) {
    std::memcpy(addrs + i * 4, h->h_addr_list[i], 4);
    list[i] = addrs + i * 4;
  }
  list[n] = nullptr;
  std::memcpy(name, h->h_name, nl);
  out->h_name = name;
  out->h_aliases = aliases;
  out->h_addrtype = AF_INET;
  out->h_length = 4;
  out->h_addr_list = list;
  return need;
}

AsyncHandle w_WSAAsyncGetServByName(MsgHandle t, uint32_t m, const char* name, const char* proto,
                                    char* buf, int buflen) {
  std::string n = name ? name : "", p = proto ? proto : "";
  bool has_proto = proto != nullptr;
  return run_async(t, m, buf, buflen, [=](char* b, int l, int& err) {
    return copy_servent(w_getservbyname(n.c_str(), has_proto ? p.c_str() : nullptr), b, l, err);
  });
}

AsyncHandle w_WSAAsyncGetServByPort(MsgHandle t, uint32_t m, int port, const char* proto,
                                    char* buf, int buflen) {
  std::string p = proto ? proto : "";
  bool has_proto = proto != nullptr;
  return run_async(t, m, buf, buflen, [=](char* b, int l, int& err) {
    return copy_servent(w_getservbyport(port, has_proto ? p.c_str() : nullptr), b, l, err);
  });
}

AsyncHandle w_WSAAsyncGetProtoByName(MsgHandle t, uint32_t m, const char* name, char* buf,
                                     int buflen) {
  std::string n = name ? name : "";
  return run_async(t, m, buf, buflen, [=](char* b, int l, int& err) {
    return copy_protoent(w_getprotobyname(n.c_str()), b, l, err);
  });
}

AsyncHandle w_WSAAsyncGetProtoByNumber(MsgHandle t, uint32_t m, int number, char* buf,
                                       int buflen) {
  return run_async(t, m, buf, buflen, [=](char* b, int l, int& err) {
    return copy_protoent(w_getprotobynumber(number), b, l, err);
  });
}

AsyncHandle w_WSAAsyncGetHostByName(MsgHandle t, uint32_t m, const char* name, char* buf,
                                    int buflen) {
  std::string n = name ? name : "";
  return run_async(t, m, buf, buflen, [=](char* b, int l, int& err) {
    return copy_hostent(w_gethostbyname(n.c_str()), b, l, err);
  });
}

AsyncHandle w_WSAAsyncGetHostByAddr(MsgHandle t, uint32_t m, const char* addr, int len, int type,
                                    char* buf, int buflen) {
  std::string a(addr ? addr : "", addr ? size_t(len) : 0);
  return run_async(t, m, buf, buflen, [=](char* b, int l, int& err) {
    return copy_hostent(w_gethostbyaddr(a.data(), int(a.size()), type), b, l, err);
  });
}

int w_WSACancelAsyncRequest(AsyncHandle h) {
  std::lock_guard lock(g_async_mutex);
  auto it = g_async_live.find(h);
  if (it == g_async_live.end() || !it->second) {
    t_last_error = WSAEINVAL;
    return kSocketError;
  }
  it->second = false;
  return 0;
}

struct Export {
  const char* name;
  void* address;
};

#define EXPORT(n) {#n, reinterpret_cast<void*>(static_cast<fn::n>(&w_##n))}
const Export kExports[] = {
    EXPORT(accept),
    EXPORT(bind),
    EXPORT(closesocket),
    EXPORT(connect),
    EXPORT(getpeername),
    EXPORT(getsockname),
    EXPORT(getsockopt),
    EXPORT(htonl),
    EXPORT(htons),
    EXPORT(inet_addr),
    EXPORT(inet_ntoa),
    EXPORT(ioctlsocket),
    EXPORT(listen),
    EXPORT(ntohl),
    EXPORT(ntohs),
    EXPORT(recv),
    EXPORT(recvfrom),
    EXPORT(select),
    EXPORT(send),
    EXPORT(sendto),
    EXPORT(setsockopt),
    EXPORT(shutdown),
    EXPORT(socket),
    EXPORT(gethostbyaddr),
    EXPORT(gethostbyname),
    EXPORT(gethostname),
    EXPORT(getservbyport),
    EXPORT(getservbyname),
    EXPORT(getprotobynumber),
    EXPORT(getprotobyname),
    EXPORT(WSAStartup),
    EXPORT(WSACleanup),
    EXPORT(WSASetLastError),
    EXPORT(WSAGetLastError),
    EXPORT(WSAIsBlocking),
    EXPORT(WSAUnhookBlockingHook),
    EXPORT(WSASetBlockingHook),
    EXPORT(WSACancelBlockingCall),
    EXPORT(WSAAsyncGetServByName),
    EXPORT(WSAAsyncGetServByPort),
    EXPORT(WSAAsyncGetProtoByName),
    EXPORT(WSAAsyncGetProtoByNumber),
    EXPORT(WSAAsyncGetHostByName),
    EXPORT(WSAAsyncGetHostByAddr),
    EXPORT(WSACancelAsyncRequest),
    EXPORT(WSAAsyncSelect),
};
#undef EXPORT

const char kLibraryTag[] = "WSOCK32";

}  // namespace

LibraryHandle load_socket_library(const char* name) {
  if (!name) return nullptr;
  std::string n = name;
  if (n.size() > 4 && strcasecmp(n.c_str() + n.size() - 4, ".dll") == 0) n.resize(n.size() - 4);
  return strcasecmp(n.c_str(), kLibraryTag) == 0 ? kLibraryTag : nullptr;
}

void free_socket_library(LibraryHandle) {}

void* socket_library_symbol(LibraryHandle lib, const char* name) {
  if (lib != kLibraryTag || !name) return nullptr;
  for (const auto& e : kExports)
    if (std::strcmp(e.name, name) == 0) return e.address;
  return nullptr;
}

}  // namespace plat::net
