/*
 * Translates errno values into the network code's own numbering and keeps the latest result for
 * each thread. Socket calls store a code through SetLastError, and callers read it back with
 * LastError on the same thread. Datagram loops can then ask whether the code allows another
 * receive.
 */
#include "platform/net/socket_errors.h"

#include <cerrno>

namespace plat::net {
namespace {
// One value per thread, so a failure on one thread cannot overwrite the reason another is about to
// read.
thread_local int tLastError = 0;
}

int ErrorFromErrno(int e) {
    switch (e) {
        case 0: return 0;
        // EWOULDBLOCK has the same value on Linux, where a second case label for it would not
        // compile.
        case EAGAIN: return kWouldBlock;
        case EMSGSIZE: return kMessageTooLong;
        case EINVAL: return kInvalidArgument;
        case EBADF:
        case ENOTSOCK: return kNotSocket;
        case EMFILE:
        case ENFILE: return kTooManyOpenFiles;
        case EADDRINUSE: return kAddressInUse;
        case EADDRNOTAVAIL: return kAddressNotAvailable;
        case ENETUNREACH: return kNetworkUnreachable;
        case ECONNABORTED: return kConnectionAborted;
        case ECONNRESET:
        case EPIPE: return kConnectionReset;
        case ENOBUFS:
        case ENOMEM: return kNoBufferSpace;
        case ENOTCONN: return kNotConnected;
        case ESHUTDOWN: return kShutdown;
        case ETIMEDOUT: return kTimedOut;
        case ECONNREFUSED: return kConnectionRefused;
        case EINTR: return kInterrupted;
        case EACCES:
        case EPERM: return kAccessDenied;
        default: return kOtherError;
    }
}

int LastError() { return tLastError; }
void SetLastError(int code) { tLastError = code; }

bool IsTransientDatagramError(int code) {
    switch (code) {
        case kWouldBlock:
        case kMessageTooLong:
        case kConnectionRefused:
        case kConnectionReset:
        case kNoBufferSpace:
        case kInterrupted:
        case kNetworkUnreachable:
            return true;
        // kShutdown falls here, so a woken socket does not count as worth retrying.
        default:
            return false;
    }
}

}  // namespace plat::net
