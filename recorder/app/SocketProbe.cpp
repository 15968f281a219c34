/*
 * Opens an IPv4 stream socket and closes it again without connecting.
 */
#include "recorder/app/SocketProbe.h"

#include <sys/socket.h>
#include <unistd.h>

bool SocketLayerWorks() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}
