#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Readers of the object store's XML answers: a page of a bucket's objects
// (ListBucketResult of both listing versions), the list of buckets
// (ListAllMyBucketsResult) and an error (Error with Code and Message).
// Each takes untrusted bytes: a text that is not such an answer is refused
// with a reason, never half-read.

struct ObjectSummary {
    std::string key;
    double lastModified = 0;  // seconds since 1970 with milliseconds
    uint64_t size = 0;
};

struct ObjectListingPage {
    std::vector<ObjectSummary> objects;
    bool truncated = false;
    // Where the next page starts: NextContinuationToken (version 2), else
    // NextMarker, else the last key of the page (version 1).
    std::string nextToken;
};

bool ReadObjectListing(std::string_view xml, ObjectListingPage* page, std::string* error);
bool ReadBucketList(std::string_view xml, std::vector<std::string>* buckets, std::string* error);
// An error answer's code and message; false when the text is none.
bool ReadErrorAnswer(std::string_view xml, std::string* code, std::string* message);

// "2026-12-14T18:03:07.250Z" (ISO 8601 in UTC, fraction optional) as
// seconds since 1970; false for anything else.
bool ParseObjectStoreTime(std::string_view text, double* seconds);
