#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "utilities/carrowin/ObjectStoreClient.h"

// The launcher's operations on the object store. Each reports what it did
// or why it failed on out (the launcher's standard output) and never throws;
// no key, secret or object's bytes are written there, only bucket and key
// names and the store's error texts.

// Writes "Objects in bucket '<bucket>':", a blank line and every key of the
// bucket, and appends the keys to keys.
bool ListBucketObjects(const std::string& bucket, ObjectStoreClient& client, std::vector<std::string>* keys,
                       std::ostream& out);
// The modification time (seconds since 1970) of the object named key; the
// keys listed before it are written out. False when it is not there, or
// when the bucket could not be listed: failure (when given) then says why
// and is left empty when the listing was read and the key is not in it.
bool FindObjectLastModified(const std::string& key, const std::string& bucket, ObjectStoreClient& client,
                            double* lastModified, std::ostream& out, ObjectStoreError* failure = nullptr);
// Writes "Beginning of file contents:" and the text of the object's first
// 1024 bytes (up to a zero byte); no more of the object is read.
bool ShowObjectStart(const std::string& key, const std::string& bucket, ObjectStoreClient& client,
                     std::ostream& out);
// Reads the object into "<localPath>.part", checking every write, and puts
// it under localPath once it has all its declared bytes and is on disk. On
// any failure the part is removed and localPath is left as it was; failure
// (when given) says why.
bool DownloadObject(const std::string& bucket, const std::string& key, ObjectStoreClient& client,
                    const std::string& localPath, std::ostream& out, ObjectStoreError* failure = nullptr);
// Whether a bucket of exactly that name is among the account's buckets.
bool FindBucket(ObjectStoreClient& client, const std::string& bucket, std::ostream& out);
