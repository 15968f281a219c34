/*
 * Carries out the launcher's store operations on top of ObjectStoreClient and turns each outcome
 * into text on a stream and a bool. Listings are read in full before anything is searched or
 * printed. Object contents arrive through a sink callback: one sink stops after a short prefix,
 * the other writes to a temporary file that takes the final name only after length, flush and
 * close have been checked.
 */
#include "utilities/carrowin/ObjectStoreHelpers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

void GetObjectFailed(const ObjectStoreError& error, std::ostream& out) {
    out << "Error: GetObject: " << error.exceptionName << ": " << error.message << std::endl;
}

// write may take fewer bytes than asked or be interrupted by a signal, so it is repeated until
// nothing is left. On false, errno holds the reason.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno. DownloadObject recognises a failed write by a
            // nonzero errno, so one is supplied here.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool ListBucketObjects(const std::string& bucket, ObjectStoreClient& client, std::vector<std::string>* keys,
                       std::ostream& out) {
    std::vector<ObjectSummary> objects;
    ObjectStoreError error;
    // When the listing fails, keys is left untouched; otherwise the new keys go after those it
    // already holds.
    if (!client.ListObjects(bucket, &objects, &error)) {
        out << "Error: ListObjects: " << error.message << std::endl;
        return false;
    }
    out << "Objects in bucket '" << bucket << "':\n\n";
    for (const ObjectSummary& object : objects) {
        out << object.key << "\n";
        keys->push_back(object.key);
    }
    out.flush();
    return true;
}

bool FindObjectLastModified(const std::string& key, const std::string& bucket, ObjectStoreClient& client,
                            double* lastModified, std::ostream& out, ObjectStoreError* failure) {
    std::vector<ObjectSummary> objects;
    ObjectStoreError error;
    if (!client.ListObjects(bucket, &objects, &error)) {
        out << "Error: ListObjects: " << error.message << std::endl;
        if (failure) *failure = error;
        return false;
    }
    // Cleared before the search, so after a false return an empty exceptionName means the key is
    // absent, not that the listing failed.
    if (failure) *failure = {};
    for (const ObjectSummary& object : objects) {
        if (object.key == key) {
            *lastModified = object.lastModified;
            out.flush();
            return true;
        }
        out << object.key << "\n";
    }
    out.flush();
    return false;
}

bool ShowObjectStart(const std::string& key, const std::string& bucket, ObjectStoreClient& client,
                     std::ostream& out) {
    constexpr size_t kShown = 1024;
    std::string start;
    ObjectStoreError error;
    // Keeps at most kShown bytes: with pieces of 700 and 700, the first is taken whole and the
    // second gives min(700, 1024 - 700) = 324, after which false stops the transfer. start never
    // exceeds kShown, so the subtraction cannot wrap. GetObject counts such a stop as success.
    const ObjectStoreClient::BodySink sink = [&](const char* data, size_t size) {
        start.append(data, std::min(size, kShown - start.size()));
        return start.size() < kShown;
    };
    if (!client.GetObject(bucket, key, sink, &error)) {
        GetObjectFailed(error, out);
        return false;
    }
    const size_t zero = start.find('\0');
    if (zero != std::string::npos) start.resize(zero);
    out << "Beginning of file contents:\n" << start << std::endl;
    return true;
}

bool DownloadObject(const std::string& bucket, const std::string& key, ObjectStoreClient& client,
                    const std::string& localPath, std::ostream& out, ObjectStoreError* failure) {
    const std::string part = localPath + ".part";
    // O_TRUNC discards what an earlier interrupted download left in the part file, and O_NOFOLLOW
    // refuses a symbolic link in its place.
    const int fd = plat::fs::OpenRegularFileForWriting(part, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const ObjectStoreError error{"WriteError", "cannot create '" + part + "': " + plat::fs::OpenErrorText(errno)};
        GetObjectFailed(error, out);
        if (failure) *failure = error;
        return false;
    }
    int writeErrno = 0;
    uint64_t written = 0;
    const ObjectStoreClient::BodySink sink = [&](const char* data, size_t size) {
        if (!WriteAll(fd, data, size)) {
            writeErrno = errno;
            return false;
        }
        written += size;
        return true;
    };
    ObjectStoreError error;
    uint64_t declared = 0;
    bool ok = client.GetObject(bucket, key, sink, &error, &declared);
    // This must come first: a sink that stops the transfer still makes GetObject answer true, and
    // the short count would otherwise be reported as an object that ended early.
    if (ok && writeErrno != 0) {
        error = {"WriteError", "cannot write '" + part + "': " + std::strerror(writeErrno)};
        ok = false;
    }
    if (ok && written != declared) {
        error = {"InvalidResponse", "the object ended before its declared length"};
        ok = false;
    }
    if (ok && !plat::fs::SyncFile(fd, part)) {
        error = {"WriteError", "cannot flush '" + part + "' to disk: " + std::strerror(errno)};
        ok = false;
    }
    // The descriptor is closed on success and failure alike, but a close error is reported only
    // when nothing failed before, so the first cause is kept.
    if (close(fd) != 0 && ok) {
        error = {"WriteError", "cannot write '" + part + "': " + std::strerror(errno)};
        ok = false;
    }
    // rename replaces an existing localPath in one step, so a reader sees either the old file or
    // the complete new one.
    if (ok && rename(part.c_str(), localPath.c_str()) != 0) {
        error = {"WriteError", "cannot put '" + localPath + "' in place: " + std::strerror(errno)};
        ok = false;
    }
    if (!ok) {
        unlink(part.c_str());
        GetObjectFailed(error, out);
        if (failure) *failure = error;
        return false;
    }
    plat::fs::SyncFolder(plat::path::Parent(localPath));
    out << "Downloaded '" << key << "' (" << written << " bytes) to '" << localPath << "'." << std::endl;
    return true;
}

// False covers both a missing bucket and a failed listing; only the text on out tells them apart.
bool FindBucket(ObjectStoreClient& client, const std::string& bucket, std::ostream& out) {
    std::vector<std::string> names;
    ObjectStoreError error;
    if (!client.ListBuckets(&names, &error)) {
        out << "ListBuckets error: " << error.message << std::endl;
        return false;
    }
    out << "Looking for a bucket named '" << bucket << "'...\n";
    for (const std::string& name : names) {
        if (name == bucket) {
            out << "Found the bucket." << std::endl;
            return true;
        }
    }
    out << "Could not find the bucket." << std::endl;
    return false;
}
