#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sealingtest {

// Runs a program found on PATH (no shell) with input on its standard input;
// its standard output goes to *output. The exit code, or -1 when it could not
// run or was killed.
int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output);
// The same, but the program's standard error goes to *output too.
int RunProgramMerged(const std::vector<std::string>& argv, const std::string& input, std::string* output);

std::string ToLowerHex(const std::string& bytes);
// Bytes that look like nothing in particular, the same for the same seed.
std::string PatternBytes(size_t size, uint32_t seed);

// The bytes 0, 1, 2 ... of a test key.
std::vector<uint8_t> CountingKey(size_t size);

// A process of its own that holds the lock of a recordings folder (as
// another program's operation would) until the object goes.
class LockHolder {
public:
    explicit LockHolder(const std::string& recordings);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool held() const { return held_; }

private:
    int pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

}  // namespace sealingtest
