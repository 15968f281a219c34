#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The files a seal's splits write, as the media library hands their bytes
// over (a MediaWriteCallback): each part a new file, written whole or failed,
// in writes of a megabyte (a video split hands over every frame's header and
// picture apart), and not flushed. A seal flushes every part once when all its splits are
// written and checked (durable before anything relies on them), instead of
// after each part.
namespace sealing {

class PartFiles {
public:
    PartFiles() = default;
    ~PartFiles();
    PartFiles(const PartFiles&) = delete;
    PartFiles& operator=(const PartFiles&) = delete;

    // The MediaWriteCallback: context is the PartFiles. A part's first call
    // creates its file (never one that exists); false when a write or the
    // closing fails.
    static bool Receive(void* context, double time, const char* data, unsigned length, const std::string* partPath,
                        bool finished);
    // The bytes written into path so far; 0 for a path not received.
    uint64_t bytesOf(const std::string& path) const;
    // Removes every file written (after a failed split or check).
    void removeAll();
    // The paths written, in the order their first bytes came.
    std::vector<std::string> paths() const;

private:
    struct Part {
        std::string path;
        int fd = -1;
        uint64_t bytes = 0;     // written to the file
        std::vector<char> held;  // received, not yet written
    };
    bool receive(const char* data, unsigned length, const std::string& path, bool finished);
    std::vector<Part> parts_;
};

}  // namespace sealing
