#include "platform/files/errors.h"

#include <netdb.h>

#include <cerrno>

namespace plat {
namespace {

// Where an operating-system code comes from.
enum class Source : uint8_t {
  kNone,      // no code maps here; the row only carries a text
  kGeneral,   // errno of a file, device or general call
  kSocket,    // errno of a socket call
  kResolver,  // getaddrinfo result
};

struct ErrorRow {
  int number;        // platform error number
  Source source;
  int code;          // errno or getaddrinfo code
  const char* text;  // the platform's message text; nullptr on further rows of a number
};

// The one table. Several codes may map to one number; the text sits on the
// number's first row. The platform's texts end in a line break.
constexpr ErrorRow kRows[] = {
    {1, Source::kGeneral, ENOTTY, "Incorrect function.\r\n"},
    {2, Source::kGeneral, ENOENT, "The system cannot find the file specified.\r\n"},
    {2, Source::kGeneral, ENODEV, nullptr},  // serial device missing
    {2, Source::kGeneral, ENXIO, nullptr},
    {3, Source::kGeneral, ENOTDIR, "The system cannot find the path specified.\r\n"},
    {4, Source::kGeneral, EMFILE, "The system cannot open any more files.\r\n"},
    {4, Source::kGeneral, ENFILE, nullptr},
    {5, Source::kGeneral, EACCES, "Access is denied.\r\n"},
    {5, Source::kGeneral, EPERM, nullptr},
    {5, Source::kGeneral, EISDIR, nullptr},
    {6, Source::kGeneral, EBADF, "The handle is invalid.\r\n"},
    {8, Source::kGeneral, ENOMEM, "Not enough memory is available to complete this operation.\r\n"},
    {17, Source::kGeneral, EXDEV, "The file cannot be moved to a different disk drive.\r\n"},
    {19, Source::kGeneral, EROFS, "The media is write protected.\r\n"},
    {31, Source::kNone, 0, "A device attached to the system is not functioning.\r\n"},
    // flock(LOCK_NB) on a file another process holds.
    {32, Source::kGeneral, EWOULDBLOCK,
     "The process cannot access the file because another process is using it.\r\n"},
    {32, Source::kGeneral, ETXTBSY, nullptr},
    {33, Source::kGeneral, EDEADLK,
     "The process cannot access the file because another process has locked a part of it.\r\n"},
    {50, Source::kGeneral, ENOTSUP, "The request is not supported.\r\n"},
    {50, Source::kGeneral, ENOSYS, nullptr},
    {80, Source::kGeneral, EEXIST, "The file exists.\r\n"},
    {87, Source::kGeneral, EINVAL, "The parameter is incorrect.\r\n"},
    {87, Source::kGeneral, E2BIG, nullptr},
    {87, Source::kGeneral, ERANGE, nullptr},
    {109, Source::kGeneral, EPIPE, "The pipe has been ended.\r\n"},
    {112, Source::kGeneral, ENOSPC, "There is not enough space on the disk.\r\n"},
    {112, Source::kGeneral, EDQUOT, nullptr},
    {121, Source::kGeneral, ETIMEDOUT, "The time-out period of the operation has expired.\r\n"},
    {132, Source::kGeneral, ESPIPE,
     "The file pointer cannot be set on the specified device or file.\r\n"},
    {145, Source::kGeneral, ENOTEMPTY, "The directory is not empty.\r\n"},
    {170, Source::kGeneral, EBUSY, "The requested resource is in use.\r\n"},
    {206, Source::kGeneral, ENAMETOOLONG, "The file name or extension is too long.\r\n"},
    {223, Source::kGeneral, EFBIG, "The file is larger than the limit allowed.\r\n"},
    {487, Source::kGeneral, EFAULT, "Attempt to access an invalid address.\r\n"},
    {995, Source::kGeneral, ECANCELED,
     "The input/output operation was aborted by a thread exit or an application request.\r\n"},
    {995, Source::kGeneral, EINTR, nullptr},
    {1117, Source::kGeneral, EIO,
     "The request could not be carried out because of an input/output device error.\r\n"},
    {1142, Source::kGeneral, EMLINK,
     "An attempt was made to create more links on a file than the file system supports.\r\n"},
    {1921, Source::kGeneral, ELOOP, "The system cannot resolve the name of the file.\r\n"},

    {10004, Source::kSocket, EINTR, "A blocking operation was interrupted.\r\n"},
    {10009, Source::kSocket, EBADF, "The file handle given is not valid.\r\n"},
    {10013, Source::kSocket, EACCES,
     "An attempt was made to access a socket in a way its access permissions forbid.\r\n"},
    {10013, Source::kSocket, EPERM, nullptr},
    {10014, Source::kSocket, EFAULT,
     "The system detected an invalid pointer address in a call.\r\n"},
    {10022, Source::kSocket, EINVAL, "An invalid argument was supplied.\r\n"},
    {10024, Source::kSocket, EMFILE, "Too many open sockets.\r\n"},
    {10024, Source::kSocket, ENFILE, nullptr},
    {10035, Source::kSocket, EWOULDBLOCK,
     "A non-blocking socket operation could not be completed immediately.\r\n"},
    {10036, Source::kSocket, EINPROGRESS, "A blocking operation is now in progress.\r\n"},
    {10037, Source::kSocket, EALREADY,
     "An operation was attempted on a non-blocking socket that already had an operation in "
     "progress.\r\n"},
    {10038, Source::kSocket, ENOTSOCK,
     "An operation was attempted on something that is not a socket.\r\n"},
    {10039, Source::kSocket, EDESTADDRREQ,
     "A required address was omitted from an operation on a socket.\r\n"},
    {10040, Source::kSocket, EMSGSIZE,
     "A message sent on a datagram socket was larger than the internal message buffer.\r\n"},
    {10041, Source::kSocket, EPROTOTYPE,
     "A protocol was given in the socket call that does not support the socket type.\r\n"},
    {10042, Source::kSocket, ENOPROTOOPT,
     "An unknown, invalid or unsupported option or level was given in a socket option call.\r\n"},
    {10043, Source::kSocket, EPROTONOSUPPORT,
     "The requested protocol has not been configured or has no implementation.\r\n"},
    {10044, Source::kSocket, ESOCKTNOSUPPORT,
     "The support for the given socket type does not exist in this address family.\r\n"},
    {10045, Source::kSocket, EOPNOTSUPP,
     "The operation attempted is not supported for the type of object referenced.\r\n"},
    {10046, Source::kSocket, EPFNOSUPPORT,
     "The protocol family has not been configured or has no implementation.\r\n"},
    {10047, Source::kSocket, EAFNOSUPPORT,
     "An address incompatible with the requested protocol was used.\r\n"},
    {10048, Source::kSocket, EADDRINUSE,
     "Only one use of each socket address (protocol, network address, port) is normally "
     "permitted.\r\n"},
    {10049, Source::kSocket, EADDRNOTAVAIL,
     "The requested address is not valid in its context.\r\n"},
    {10050, Source::kSocket, ENETDOWN, "A socket operation found a dead network.\r\n"},
    {10051, Source::kSocket, ENETUNREACH,
     "A socket operation was attempted to an unreachable network.\r\n"},
    {10052, Source::kSocket, ENETRESET,
     "The connection was broken by keep-alive activity that found a failure during the "
     "operation.\r\n"},
    {10053, Source::kSocket, ECONNABORTED,
     "An established connection was aborted by the software on the host machine.\r\n"},
    {10054, Source::kSocket, ECONNRESET,
     "An existing connection was forcibly closed by the remote host.\r\n"},
    // A send after the peer reset the connection.
    {10054, Source::kSocket, EPIPE, nullptr},
    {10055, Source::kSocket, ENOBUFS,
     "A socket operation could not be performed because the system lacked buffer space or a "
     "queue was full.\r\n"},
    {10055, Source::kSocket, ENOMEM, nullptr},
    {10056, Source::kSocket, EISCONN,
     "A connect request was made on an already connected socket.\r\n"},
    {10057, Source::kSocket, ENOTCONN,
     "A request to send or receive data was refused because the socket is not connected.\r\n"},
    {10058, Source::kSocket, ESHUTDOWN,
     "A request to send or receive data was refused because the socket had already been shut "
     "down.\r\n"},
    {10059, Source::kSocket, ETOOMANYREFS, "Too many references to some kernel object.\r\n"},
    {10060, Source::kSocket, ETIMEDOUT,
     "A connection attempt failed because the connected party did not answer in time.\r\n"},
    {10061, Source::kSocket, ECONNREFUSED,
     "No connection could be made because the target machine actively refused it.\r\n"},
    {10062, Source::kSocket, ELOOP, "Cannot translate name.\r\n"},
    {10063, Source::kSocket, ENAMETOOLONG, "Name component or name was too long.\r\n"},
    {10064, Source::kSocket, EHOSTDOWN,
     "A socket operation failed because the destination host was down.\r\n"},
    {10065, Source::kSocket, EHOSTUNREACH,
     "A socket operation was attempted to an unreachable host.\r\n"},
    {10066, Source::kSocket, ENOTEMPTY, "Cannot remove a directory that is not empty.\r\n"},
    {10067, Source::kNone, 0, "Too many processes are using the socket library.\r\n"},
    {10068, Source::kSocket, EUSERS, "Ran out of quota.\r\n"},
    {10069, Source::kSocket, EDQUOT, "Ran out of disk quota.\r\n"},
    {10070, Source::kSocket, ESTALE, "File handle reference is no longer available.\r\n"},
    {10071, Source::kSocket, EREMOTE, "Item is not available locally.\r\n"},
    {10091, Source::kNone, 0, "The network subsystem is unavailable.\r\n"},
    {10092, Source::kNone, 0, "The socket library does not support the requested version.\r\n"},
    {10093, Source::kNone, 0, "The socket library has not been started successfully.\r\n"},
    {10101, Source::kNone, 0, "A graceful shutdown is in progress.\r\n"},
    {11001, Source::kResolver, EAI_NONAME, "No such host is known.\r\n"},
    {11002, Source::kResolver, EAI_AGAIN,
     "This is usually a temporary error during host name resolution; the local server did not "
     "receive an answer from an authoritative server.\r\n"},
    {11003, Source::kResolver, EAI_FAIL,
     "A non-recoverable error occurred during a database lookup.\r\n"},
    {11004, Source::kResolver, EAI_NODATA,
     "The requested name is valid, but no data of the requested type was found.\r\n"},
    {11004, Source::kResolver, EAI_ADDRFAMILY, nullptr},
    {10055, Source::kResolver, EAI_MEMORY, nullptr},
    {10047, Source::kResolver, EAI_FAMILY, nullptr},
    {10044, Source::kResolver, EAI_SOCKTYPE, nullptr},
    {10109, Source::kResolver, EAI_SERVICE, "The specified class was not found.\r\n"},
};

constexpr int kGeneralFailure = 31;

const ErrorRow* find_row(Source source, int code) {
  for (const ErrorRow& row : kRows)
    if (row.source == source && row.code == code) return &row;
  return nullptr;
}

}  // namespace

int platform_error_from_errno(int err) {
  if (err == 0) return 0;
  if (const ErrorRow* row = find_row(Source::kGeneral, err)) return row->number;
  if (const ErrorRow* row = find_row(Source::kSocket, err)) return row->number;
  return kGeneralFailure;
}

int platform_socket_error_from_errno(int err) {
  if (err == 0) return 0;
  if (const ErrorRow* row = find_row(Source::kSocket, err)) return row->number;
  return platform_error_from_errno(err);
}

int platform_error_from_gai(int eai) {
  if (eai == 0) return 0;
  if (eai == EAI_SYSTEM) return platform_socket_error_from_errno(errno);
  if (const ErrorRow* row = find_row(Source::kResolver, eai)) return row->number;
  return 11003;
}

std::string system_message_text(int number) {
  for (const ErrorRow& row : kRows)
    if (row.number == number && row.text) return row.text;
  return {};
}

}  // namespace plat
