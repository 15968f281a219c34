#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/kit/KelVorakResourceIndex.h"

// A file that carries pictures behind its own content, then one NUL byte
// and the index (KelVorakResourceIndex) as its last bytes. Opening reads
// only the last 10,240 bytes; each picture is read on its first request and
// kept; every request gets a copy of its own. The file stays open while the
// archive lives.
//
// An entry is served only when it lies wholly inside the file: a negative
// offset or length, or one reaching past the end, is refused before
// anything of its size is allocated. One mutex guards the stream and the
// cache, so any thread may ask at any time.
class KelVorakResourceArchive {
public:
    // The largest tail of the file searched for the index's NUL.
    static constexpr int64_t kTailLength = 10240;

    KelVorakResourceArchive();
    virtual ~KelVorakResourceArchive();
    KelVorakResourceArchive(const KelVorakResourceArchive&) = delete;
    KelVorakResourceArchive& operator=(const KelVorakResourceArchive&) = delete;

    // Opens the file and reads its index; false (no entries) when the file
    // cannot be read, carries no index or the index is not well-formed.
    bool open(const std::string& path);
    // A copy of the named picture's bytes; false (bytes untouched) for a
    // name the index lacks, an unusable entry or a failed read.
    bool getResource(const std::string& name, std::vector<uint8_t>* bytes);
    size_t entryCount() const;

private:
    mutable std::mutex mutex_;
    std::ifstream stream_;
    int64_t fileSize_ = 0;
    std::unique_ptr<KelVorakResourceIndex> index_;
};

// The archive of the running program's own file, opened on the first call
// (from then on the same object, never null; with no entries when the
// program carries no archive). Thread-safe.
class KelVorakResourceArchiveSingleton : public KelVorakResourceArchive {
public:
    static KelVorakResourceArchive* getInstance();

private:
    KelVorakResourceArchiveSingleton() = default;
};
