/*
 * Passes a socket thread's start result to waiting callers, and on Stop keeps the socket open
 * until the thread is joined.
 */
#include "recorder/network/SocketThread.h"

void SocketThread::Settle(bool bound) {
    plat::net::Endpoint local;
    if (bound && socket.LocalEndpoint(&local)) boundPort_.store(local.port);
    settled_.Set();
}

int SocketThread::WaitForBoundPort(int timeoutMs) {
    if (!settled_.Wait(timeoutMs)) return 0;
    return boundPort_.load();
}

void SocketThread::Stop() {
    stopping_.Set();
    socket.Wake();
    thread.Join();
    socket.Close();
}
