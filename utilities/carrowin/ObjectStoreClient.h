#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "utilities/carrowin/ObjectStoreCredentials.h"
#include "utilities/carrowin/ObjectStoreListing.h"

// Why an object-store request failed: the store's error code ("NoSuchKey")
// or, for what went wrong on the way, one of our own names: the store not
// reached ("HostNotFound", "ConnectionFailed", "Timeout", "TlsError",
// "NetworkError"), or its answer refused ("InvalidResponse",
// "RedirectRefused", "InvalidEndpoint"); and a message that says it in words
// (with the transfer library's own text where there is one).
struct ObjectStoreError {
    std::string exceptionName;
    std::string message;
};

// Where the store is: an https endpoint (http only on the loopback
// interface), and the region its requests are signed for.
struct ObjectStoreConfig {
    std::string endpoint;  // "https://s3.eu-central-1.amazonaws.com"
    std::string region;    // "eu-central-1"
};

// A client of an object store over libcurl: buckets are addressed by path
// ("<endpoint>/<bucket>/<key>"), every request is signed with Signature
// Version 4 by libcurl, certificates are verified against the system's.
// Answers are bounded: a listing or error body above kMaxAnswerBytes is
// refused, an object is read up to its declared length and no further, a
// redirect is followed only on the endpoint's own scheme, host and port.
class ObjectStoreClient {
public:
    static constexpr size_t kMaxAnswerBytes = 4u << 20;
    static constexpr size_t kMaxErrorBytes = 64u << 10;
    static constexpr int kMaxRedirects = 5;
    static constexpr size_t kMaxListingPages = 100000;

    ObjectStoreClient(ObjectStoreConfig config, ObjectStoreCredentials credentials);
    ~ObjectStoreClient();
    ObjectStoreClient(const ObjectStoreClient&) = delete;
    ObjectStoreClient& operator=(const ObjectStoreClient&) = delete;

    // False with the reason when the endpoint cannot be used (no scheme or
    // host, plain http off the loopback interface, no region, no keys).
    bool Usable(ObjectStoreError* error) const;

    bool ListBuckets(std::vector<std::string>* names, ObjectStoreError* error);
    // Every object of the bucket, page after page (version 2 listings with
    // their continuation tokens).
    bool ListObjects(const std::string& bucket, std::vector<ObjectSummary>* objects, ObjectStoreError* error);

    // The object's bytes go to sink piece by piece; a sink that answers
    // false stops the transfer, and GetObject then answers true with
    // *stopped set when given. declaredLength (may be null) receives the
    // object's length from the answer's headers; an answer without one is
    // refused.
    using BodySink = std::function<bool(const char* data, size_t size)>;
    bool GetObject(const std::string& bucket, const std::string& key, const BodySink& sink,
                   ObjectStoreError* error, uint64_t* declaredLength = nullptr, bool* stopped = nullptr);

    // Percent-encoding of a path or query part as the signature's
    // canonical form has it (unreserved characters kept; "/" kept in keys).
    static std::string EncodeUri(const std::string& text, bool keepSlash);

private:
    struct Request;
    bool Perform(const std::string& pathAndQuery, Request& request, ObjectStoreError* error);
    bool PerformOnce(const std::string& url, Request& request, std::string* redirect, ObjectStoreError* error);
    bool SameOrigin(const std::string& url) const;
    // A transfer that did not reach the store, by the transfer library's code.
    static ObjectStoreError TransferFailure(int curlCode, const std::string& url, const std::string& detail);

    ObjectStoreConfig config_;
    ObjectStoreCredentials credentials_;
};
