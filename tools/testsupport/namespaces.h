#pragma once
#include <string>

namespace testsupport {

// Moves the calling thread (and the threads and programs it starts later)
// into new namespaces of the given CLONE_NEW* kinds. With root the
// namespaces are made directly; without it a user namespace of our own
// (the caller as root inside) grants the right, which needs a process with
// one thread. False, with why, when neither works (the test skips).
bool EnterNamespaces(int cloneFlags, std::string* why);

}  // namespace testsupport
