#pragma once
// Pieces of the fs family shared between its source files and its tests; not
// for use outside platform/fs.
#include <string>

#include "platform/fs/fs.h"

namespace plat::fs::internal {

// Writes "fs: <operation> <path>: <errno text>" to stderr; errno is kept.
void LogErrno(const char* operation, const std::string& path);
// Moves a file by hard-linking it at to and unlinking from, for file systems
// that do not know RENAME_NOREPLACE; to's folder is flushed between the two,
// whatever the caller flushes later. Fails when to exists or that flush
// fails; on failure nothing has changed.
bool LinkThenUnlink(const std::string& from, const std::string& to);
// Asks the test hook (SetFileOperationHookForTesting) before a change to the
// disk: false, with errno set, when the test fails the operation.
bool Announce(FileOperation operation, const std::string& path, const std::string& target = std::string());

}  // namespace plat::fs::internal
