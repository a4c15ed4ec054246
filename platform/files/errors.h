#pragma once
// Operating-system errors in the platform's numbering, through one explicit table
// (ENOENT → 2, EACCES → 5, ECONNREFUSED → 10061, ...), and the platform's
// message text for such a number.
#include <string>

namespace plat {

// Platform error number for an errno value (file and general errors, and socket
// errors in the 10000 range); 31 ("general failure") for an errno not in the table.
int platform_error_from_errno(int err);
int platform_socket_error_from_errno(int err);  // socket calls: EAGAIN → 10035, ...

// Platform error number for a getaddrinfo result (EAI_NONAME → 11001, ...);
// EAI_SYSTEM uses errno. 0 for 0.
int platform_error_from_gai(int eai);

// The system's message text for a platform error number, or empty when the
// table has none. May contain line breaks, as the platform's texts do.
std::string system_message_text(int number);

}  // namespace plat
