#pragma once

namespace plat::net {

// Error numbers as the network code reports and logs them: the numbering of
// the sockets interface the recorder's peers and logs were built with, so a
// log line reads the same on every system.
constexpr int kWouldBlock = 10035;       // EAGAIN / EWOULDBLOCK
constexpr int kMessageTooLong = 10040;   // EMSGSIZE
constexpr int kInvalidArgument = 10022;  // EINVAL
constexpr int kNotSocket = 10038;        // EBADF / ENOTSOCK
constexpr int kTooManyOpenFiles = 10024; // EMFILE / ENFILE
constexpr int kAddressInUse = 10048;     // EADDRINUSE
constexpr int kAddressNotAvailable = 10049;
constexpr int kNetworkUnreachable = 10051;
constexpr int kConnectionAborted = 10053;  // ECONNABORTED
constexpr int kConnectionReset = 10054;    // ECONNRESET / EPIPE
constexpr int kNoBufferSpace = 10055;      // ENOBUFS / ENOMEM
constexpr int kNotConnected = 10057;
// The connection was shut down: by the peer (orderly end of stream) or by a
// local Wake. The receive loops treat it as the normal end.
constexpr int kShutdown = 10058;
constexpr int kTimedOut = 10060;
constexpr int kConnectionRefused = 10061;
constexpr int kInterrupted = 10004;
constexpr int kAccessDenied = 10013;
constexpr int kOtherError = 10000;

// The number above for an errno value.
int ErrorFromErrno(int errnoValue);

// The calling thread's last error of a call of this family (0 after a call
// that succeeded), in the numbering above.
int LastError();
void SetLastError(int code);

// Errors after which a datagram socket is still usable: the next receive may
// well succeed (a refused earlier send, an oversized datagram, no buffers).
bool IsTransientDatagramError(int code);

}  // namespace plat::net
