/*
 * Gathers the bytes of each split part by its path, holds them in memory until a megabyte is there
 * or the part ends, and appends them to a file it created itself. An entry's descriptor is open
 * while bytes may still come; the finishing call or a failure closes it. Closed entries stay
 * listed, so that sizes and paths can still be asked for until removeAll deletes the files.
 */
#include "sealing/SealingPartFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/fs/fs.h"
#include "sealing/SealingFileSteps.h"

namespace sealing {

namespace {
constexpr size_t kWriteBytes = size_t{1} << 20;
}  // namespace

PartFiles::~PartFiles() {
    for (Part& part : parts_)
        if (part.fd >= 0) ::close(part.fd);
}

bool PartFiles::Receive(void* context, double, const char* data, unsigned length, const std::string* partPath,
                        bool finished) {
    return context && partPath && static_cast<PartFiles*>(context)->receive(data, length, *partPath, finished);
}

bool PartFiles::receive(const char* data, unsigned length, const std::string& path, bool finished) {
    Part* part = nullptr;
    for (Part& p : parts_)
        if (p.path == path) part = &p;
    if (!part) {
        // A part never lands on anything that is there: the working
        // directory is the seal's own, and each part has a name of its own.
        FileStep("write split part", path);
        const int fd = plat::fs::OpenRegularFileForWriting(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        // Listed once the open has succeeded, so removeAll cannot delete a file that was there
        // before.
        parts_.push_back({path, fd, 0, {}});
        part = &parts_.back();
    }
    if (part->fd < 0) return false;  // finished already, or failed
    bool ok = length == 0 || data;
    if (ok && length > 0) part->held.insert(part->held.end(), data, data + length);
    // With chunks of 600 KiB the first is held; the second makes 1200 KiB and both go out in one
    // write.
    if (ok && (finished || part->held.size() >= kWriteBytes)) {
        ok = plat::fs::AppendWhole(part->fd, &part->bytes, {{part->held.data(), part->held.size()}});
        part->held.clear();
    }
    if (finished || !ok) {
        // The close stands first in the test so that the descriptor is released after a failed
        // write too.
        ok = ::close(part->fd) == 0 && ok;
        part->fd = -1;
        std::vector<char>().swap(part->held);
    }
    return ok;
}

uint64_t PartFiles::bytesOf(const std::string& path) const {
    // Held bytes count too, so the size does not lag behind until the next write.
    for (const Part& p : parts_)
        if (p.path == path) return p.bytes + p.held.size();
    return 0;
}

void PartFiles::removeAll() {
    for (Part& part : parts_) {
        if (part.fd >= 0) ::close(part.fd);
        part.fd = -1;
        FileStep("remove failed part", part.path);
        plat::fs::RemoveFile(part.path);
    }
    parts_.clear();
}

std::vector<std::string> PartFiles::paths() const {
    std::vector<std::string> out;
    for (const Part& p : parts_) out.push_back(p.path);
    return out;
}

}  // namespace sealing
