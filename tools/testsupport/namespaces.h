#pragma once
#include <string>

namespace testsupport {

// Moves the calling thread (and the threads and programs it starts later)
// into new namespaces of the given CLONE_NEW* kinds. With root the
// namespaces are made directly; without it a user namespace of our own
// (the caller as root inside) grants the right, which needs a process with
// one thread. False, with why, when neither works (the test skips).
bool EnterNamespaces(int cloneFlags, std::string* why);

// Moves this process into a user namespace of its own in which it keeps its
// user and group ids and holds every capability (until it runs another
// program), so that it may make namespaces of other kinds without root.
// Only a process with one thread may; false, with why, otherwise.
bool EnterUserNamespaceAsItself(std::string* why);

}  // namespace testsupport
