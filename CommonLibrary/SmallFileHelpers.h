#pragma once
#include <cstdint>
#include <string>

class RawMessage;

// Creates or truncates path and writes length bytes; true when every byte
// was written and the file closed without error.
bool WriteBufferToFile(const std::string& path, const void* data, int32_t length);
// The file's size in bytes; 0 when it is missing or path is empty.
int64_t GetFileSizeByName(const std::string& path);
// Reads an open file from its current position up to its first zero byte (or
// its end) in blocks of 1024 bytes, and leaves the position at that zero
// byte. Returns a new message owned by the caller, and its length in count;
// null and count 0 for an invalid descriptor.
RawMessage* ReadFileUpToNul(int fd, int32_t& count);
