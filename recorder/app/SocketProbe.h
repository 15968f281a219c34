#pragma once

// True when the program can make a network socket now (the socket layer
// needs no start-up here; a socket call can still fail, for one when the
// process has no descriptors left or the address family is disabled).
bool SocketLayerWorks();
