/*
 * Serves pictures stored inside a larger file. open finds the index text in the file's tail and
 * has the index parse it; getResource looks a name up there, seeks to its offset and lets the
 * entry's resource load itself once. open must come first, since fileSize_ bounds every later
 * request. Both hold the mutex throughout, because they share one stream position.
 */
#include "player/kit/KelVorakResourceArchive.h"

#include <algorithm>
#include <cstring>

#include "platform/fs/fs.h"

KelVorakResourceArchive::KelVorakResourceArchive() : index_(std::make_unique<KelVorakResourceIndex>()) {}

KelVorakResourceArchive::~KelVorakResourceArchive() = default;

bool KelVorakResourceArchive::open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    index_ = std::make_unique<KelVorakResourceIndex>();
    fileSize_ = 0;
    if (stream_.is_open()) stream_.close();
    stream_.clear();
    // A stream's open would wait for a writer on a FIFO under the name.
    if (!plat::fs::IsRegularFile(path)) return false;
    stream_.open(path, std::ios::binary | std::ios::in);
    if (!stream_.is_open()) return false;
    stream_.seekg(0, std::ios::end);
    const std::streamoff end = stream_.tellg();
    if (end < 0) return false;
    fileSize_ = end;
    const int64_t tail = std::min<int64_t>(fileSize_, kTailLength);
    // The extra zero byte ends the index text, which parse takes as a C string.
    std::vector<char> buffer(static_cast<size_t>(kTailLength) + 1, '\0');
    stream_.clear();
    stream_.seekg(fileSize_ - tail, std::ios::beg);
    stream_.read(buffer.data(), tail);
    if (!stream_ || stream_.gcount() != tail) {
        stream_.clear();
        return false;
    }
    // The index starts behind the last NUL; a NUL as the very last byte
    // leaves no index.
    int64_t nul = tail - 1;
    while (nul >= 0 && buffer[static_cast<size_t>(nul)] != '\0') --nul;
    // With a tail of 300 bytes and its last NUL at 99, the index is the 200 bytes from 100 on.
    if (nul < 0 || nul == tail - 1) return false;
    return index_->parse(buffer.data() + nul + 1);
}

bool KelVorakResourceArchive::getResource(const std::string& name, std::vector<uint8_t>* bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    const KelVorakResourceIndex::Entry* entry = nullptr;
    if (!index_ || !index_->lookup(name, &entry)) return false;
    // The offset is checked first, so the subtraction cannot go negative: in a file of 1000 bytes
    // an entry at 900 may hold at most 100.
    if (!entry->usable || entry->offset < 0 || entry->length <= 0 || entry->offset > fileSize_ ||
        entry->length > fileSize_ - entry->offset) {
        return false;
    }
    KelVorakResource& resource = *entry->resource;
    if (!resource.isRead()) {
        // A failure left over from an earlier read would make seekg do nothing.
        stream_.clear();
        stream_.seekg(entry->offset, std::ios::beg);
        if (!resource.read(stream_)) {
            stream_.clear();
            return false;
        }
    }
    bytes->assign(resource.getBytes(), resource.getBytes() + resource.getLength());
    return true;
}

size_t KelVorakResourceArchive::entryCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return index_ ? index_->size() : 0;
}

KelVorakResourceArchive* KelVorakResourceArchiveSingleton::getInstance() {
    // Never destroyed: the program file stays open and the cached pictures
    // stay for the whole run.
    static KelVorakResourceArchiveSingleton* const instance = [] {
        auto* archive = new KelVorakResourceArchiveSingleton();
        archive->open(plat::fs::ProgramFile());
        return archive;
    }();
    return instance;
}
