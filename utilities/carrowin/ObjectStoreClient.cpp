/*
 * Talks to an S3 style object store with signed GET requests over libcurl. The public calls build
 * an encoded path and hand it to Perform, which checks the configuration and follows redirects,
 * one PerformOnce for each hop. During a transfer Request::Write sorts the arriving bytes into the
 * error text, the caller's sink or the listing body, and enforces the size limits. The Request
 * carries the outcome back, and the listing calls then parse its body. Failures are returned as an
 * ObjectStoreError with a name and a message.
 */
#include "utilities/carrowin/ObjectStoreClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>

#include <mutex>

#include "CommonLibrary/SecretWipe.h"
#include "CommonLibrary/TextHelpers.h"
#include "platform/fmt/c_format.h"

namespace {

// The hash of an empty payload: every request of this client is a GET.
constexpr const char* kEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// libcurl's global set-up has to come before its other use and is not meant to be repeated for
// each client; call_once also holds when clients are made on several threads.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme, host, port, path;
};

// False when libcurl cannot parse the URL, when it names a user, or when scheme or host is
// missing. The parts may be partly filled even then, so they count only after true.
bool SplitUrl(const std::string& url, UrlParts* out) {
    CURLU* handle = curl_url();
    if (!handle) return false;
    bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    auto take = [&](CURLUPart part, std::string* field, unsigned flags) {
        char* text = nullptr;
        if (curl_url_get(handle, part, &text, flags) == CURLUE_OK && text) {
            *field = text;
            curl_free(text);
        }
    };
    if (ok) {
        take(CURLUPART_SCHEME, &out->scheme, 0);
        take(CURLUPART_HOST, &out->host, 0);
        take(CURLUPART_PORT, &out->port, CURLU_DEFAULT_PORT);
        take(CURLUPART_PATH, &out->path, 0);
        char* user = nullptr;
        // An endpoint never carries a user or a password.
        if (curl_url_get(handle, CURLUPART_USER, &user, 0) == CURLUE_OK && user) {
            curl_free(user);
            ok = false;
        }
    }
    curl_url_cleanup(handle);
    return ok && !out->scheme.empty() && !out->host.empty();
}

// Only an address of the loopback interface, written as an address, or
// "localhost"; never a name that merely starts like one.
bool IsLoopbackHost(const std::string& host) {
    // inet_pton takes only a complete dotted address, so a name such as "127.example" is not read
    // as one. The top byte 127 covers the whole loopback range. libcurl gives an IPv6 host in its
    // brackets, hence "[::1]" below.
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) == 1) return (ntohl(address.s_addr) >> 24) == 127;
    return host == "localhost" || host == "[::1]";
}

std::string Lower(std::string text) { return ToLowerCase(text); }

}  // namespace

// The state of one request, kept across its redirects. refusal and stopped both end a transfer
// early but mean opposite things: a refusal makes the request fail, while a stop was asked for by
// the sink and counts as success.
struct ObjectStoreClient::Request {
    CURL* curl = nullptr;
    const BodySink* sink = nullptr;
    std::string body;
    std::string errorBody;
    long status = 0;
    bool headersSeen = false;
    // -1 means that the answer gave no length, which is also how libcurl reports it.
    curl_off_t declared = -1;
    uint64_t received = 0;
    bool stopped = false;
    std::string refusal;  // why this client stopped the transfer

    // Clears what one hop has left, so that the body of a redirect does not mix with the final
    // answer. The sink stays, as it belongs to the whole request.
    void Reset() {
        body.clear();
        errorBody.clear();
        status = 0;
        headersSeen = false;
        declared = -1;
        received = 0;
        stopped = false;
        refusal.clear();
    }

    // libcurl passes an element size of 1 and the byte count after it. Returning fewer bytes than
    // were given makes it abort with a write error; PerformOnce therefore looks at refusal and
    // stopped before it looks at libcurl's result.
    static size_t Write(char* data, size_t, size_t size, void* user) {
        auto* r = static_cast<Request*>(user);
        // The first bytes of the body are the earliest moment at which this code looks at status
        // and length. An answer without a body never gets here, so PerformOnce reads both
        // afterwards.
        if (!r->headersSeen) {
            r->headersSeen = true;
            curl_easy_getinfo(r->curl, CURLINFO_RESPONSE_CODE, &r->status);
            curl_easy_getinfo(r->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &r->declared);
            // Only an object download needs the length; a listing may come without one.
            if (r->Success() && r->sink && r->declared < 0) {
                r->refusal = "the object's answer declares no length";
                return 0;
            }
        }
        // The body of an error answer is kept apart and limited, so its text never reaches the
        // sink as if it were part of the object.
        if (!r->Success()) {
            if (r->errorBody.size() + size > kMaxErrorBytes) {
                r->refusal = plat::Format("the error answer is larger than %zu bytes", kMaxErrorBytes);
                return 0;
            }
            r->errorBody.append(data, size);
            return size;
        }
        r->received += size;
        // Tested before the bytes are passed on: with 10 declared and 8 received, a further 4 make
        // 12, and those 4 do not reach the sink.
        if (r->declared >= 0 && r->received > static_cast<uint64_t>(r->declared)) {
            r->refusal = "the answer is longer than its declared length";
            return 0;
        }
        if (r->sink) {
            if (!(*r->sink)(data, size)) {
                r->stopped = true;
                return 0;
            }
            return size;
        }
        if (r->body.size() + size > kMaxAnswerBytes) {
            r->refusal = plat::Format("the listing answer is larger than %zu bytes", kMaxAnswerBytes);
            return 0;
        }
        r->body.append(data, size);
        return size;
    }

    bool Success() const { return status >= 200 && status < 300; }
};

ObjectStoreClient::ObjectStoreClient(ObjectStoreConfig config, ObjectStoreCredentials credentials)
    : config_(std::move(config)), credentials_(std::move(credentials)) {
    // The set-up has to precede the first transfer. The loop after it strips closing slashes,
    // because each path appended to the endpoint starts with its own.
    GlobalInit();
    while (!config_.endpoint.empty() && config_.endpoint.back() == '/') config_.endpoint.pop_back();
}

ObjectStoreClient::~ObjectStoreClient() = default;

bool ObjectStoreClient::Usable(ObjectStoreError* error) const {
    UrlParts parts;
    // Set ahead for the endpoint and region failures below; missing credentials replace it, and
    // success clears it again.
    error->exceptionName = "InvalidEndpoint";
    if (!SplitUrl(config_.endpoint, &parts)) {
        error->message = "the endpoint '" + config_.endpoint + "' is not a URL of a host";
        return false;
    }
    const std::string scheme = Lower(parts.scheme);
    // Plain http is accepted only for a store on this machine, where the request does not cross a
    // network.
    if (scheme != "https" && !(scheme == "http" && IsLoopbackHost(parts.host))) {
        error->message = "the endpoint '" + config_.endpoint + "' is neither https nor on this machine";
        return false;
    }
    // The region becomes one field of the colon-separated signing text in PerformOnce, so a colon
    // within it would shift the fields after it.
    if (config_.region.empty() || config_.region.find(':') != std::string::npos) {
        error->message = "no region is set for the endpoint";
        return false;
    }
    if (!credentials_.Complete()) {
        error->exceptionName = "MissingCredentials";
        error->message = "no access key pair";
        return false;
    }
    error->exceptionName.clear();
    return true;
}

// Works on bytes, so a character of several bytes gives several escapes. "a b/c" becomes "a%20b/c"
// with keepSlash and "a%20b%2Fc" without. The loop variable has to be unsigned: a negative char
// would give a negative index into hex.
std::string ObjectStoreClient::EncodeUri(const std::string& text, bool keepSlash) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/');
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Turns libcurl's code into a name and a sentence for the user. A failed lookup names only the
// host, as the port plays no part in it; the others name host and port. A URL that cannot be split
// is shown whole.
ObjectStoreError ObjectStoreClient::TransferFailure(int curlCode, const std::string& url, const std::string& detail) {
    UrlParts parts;
    const bool split = SplitUrl(url, &parts);
    const std::string host = split ? parts.host : url;
    const std::string place = split && !parts.port.empty() ? host + ":" + parts.port : host;
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {"HostNotFound", "the store's host '" + host + "' could not be found (" + detail + ")"};
        case CURLE_COULDNT_CONNECT:
            return {"ConnectionFailed", "the store at '" + place + "' refused the connection or could not be reached (" +
                                            detail + ")"};
        case CURLE_OPERATION_TIMEDOUT:
            return {"Timeout", "the store at '" + place + "' did not answer in time (" + detail + ")"};
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_USE_SSL_FAILED:
            return {"TlsError", "the secure connection (TLS) to '" + place + "' failed: " + detail};
        default:
            return {"NetworkError", detail};
    }
}

// Scheme and host are compared without regard to case. Default ports are filled in by SplitUrl, so
// leaving one out does not make another origin; a change from https to http does.
bool ObjectStoreClient::SameOrigin(const std::string& url) const {
    UrlParts a, b;
    return SplitUrl(config_.endpoint, &a) && SplitUrl(url, &b) && Lower(a.scheme) == Lower(b.scheme) &&
           Lower(a.host) == Lower(b.host) && a.port == b.port;
}

// Does one transfer. True means a successful status or a stop by the sink. False with *redirect
// set asks Perform to go on to that URL; false with it empty is final, with the reason in *error.
bool ObjectStoreClient::PerformOnce(const std::string& url, Request& request, std::string* redirect,
                                    ObjectStoreError* error) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        *error = {"NetworkError", "libcurl could not make a transfer"};
        return false;
    }
    request.Reset();
    request.curl = curl;
    char curlError[CURL_ERROR_SIZE] = {};
    // For the region "eu-central-1" this is "aws:amz:eu-central-1:s3", from which libcurl computes
    // the signature with the key pair set below.
    const std::string sigv4 = "aws:amz:" + config_.region + ":s3";
    curl_slist* headers =
        curl_slist_append(nullptr, (std::string("x-amz-content-sha256: ") + kEmptyPayloadHash).c_str());
    // Temporary credentials are valid only together with their token. curl_slist_append copies the
    // line, so the local one can be wiped at once.
    if (!credentials_.SessionToken().empty()) {
        std::string line = "x-amz-security-token: " + credentials_.SessionToken();
        headers = curl_slist_append(headers, line.c_str());
        WipeSecret(line);
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    // libcurl must not follow redirects itself: Perform does it, so that SameOrigin judges each
    // target first and each hop is signed for its own URL.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // A key's "." and ".." parts are names of the store, not steps up.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Keeps libcurl from using signals for its timeouts, which would not go well with other
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A store that stops sending for a minute has gone.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, credentials_.AccessKeyId().c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, credentials_.SecretAccessKey().c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Request::Write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
    const CURLcode result = curl_easy_perform(curl);
    // Write has not run when no body arrived, so status and length are fetched here, while the
    // handle still exists.
    if (!request.headersSeen) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &request.status);
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &request.declared);
    }
    char* location = nullptr;
    // The text belongs to the handle and has to be copied before the clean-up.
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) *redirect = location;
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    request.curl = nullptr;

    // The order of these tests matters: a refusal and a stop both show up in result as a write
    // error, which would hide the real reason or turn a wanted stop into a failure.
    if (!request.refusal.empty()) {
        *error = {"InvalidResponse", request.refusal};
        return false;
    }
    if (request.stopped) return true;
    if (result != CURLE_OK) {
        const std::string detail = curlError[0] ? curlError : curl_easy_strerror(result);
        if (result == CURLE_PARTIAL_FILE) {
            *error = {"NetworkError", plat::Format("the answer ended after %llu of its %lld bytes",
                                                   static_cast<unsigned long long>(request.received),
                                                   static_cast<long long>(request.declared))};
        } else {
            *error = TransferFailure(result, url, detail);
        }
        return false;
    }
    if (request.Success()) return true;
    // Only a 3xx answer with a target is a redirect. One to the same origin leaves *error alone
    // and *redirect set.
    if (request.status >= 300 && request.status < 400 && !redirect->empty()) {
        if (SameOrigin(*redirect)) return false;  // followed by Perform
        *error = {"RedirectRefused", "the store sent the request on to another host (" + *redirect + ")"};
        redirect->clear();
        return false;
    }
    // Has to be empty from here on, as Perform would otherwise take this failure for a redirect.
    // The store's own error code is preferred to the bare status.
    redirect->clear();
    std::string code, message;
    if (ReadErrorAnswer(request.errorBody, &code, &message)) {
        *error = {code, message};
    } else {
        *error = {"HttpError", plat::Format("the store answered with status %ld", request.status)};
    }
    return false;
}

bool ObjectStoreClient::Perform(const std::string& pathAndQuery, Request& request, ObjectStoreError* error) {
    if (!Usable(error)) return false;
    std::string url = config_.endpoint + pathAndQuery;
    // The first request is not a redirect, so up to kMaxRedirects + 1 requests are made.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        std::string redirect;
        if (PerformOnce(url, request, &redirect, error)) return true;
        if (redirect.empty()) return false;
        url = redirect;
    }
    *error = {"RedirectRefused", "the store redirected the request too often"};
    return false;
}

bool ObjectStoreClient::ListBuckets(std::vector<std::string>* names, ObjectStoreError* error) {
    Request request;
    if (!Perform("/", request, error)) return false;
    std::string reason;
    if (!ReadBucketList(request.body, names, &reason)) {
        *error = {"InvalidResponse", reason};
        return false;
    }
    return true;
}

// Pages are gathered in a local list and handed over only after the last one, so a failure half
// way leaves *objects as it was.
bool ObjectStoreClient::ListObjects(const std::string& bucket, std::vector<ObjectSummary>* objects,
                                    ObjectStoreError* error) {
    std::vector<ObjectSummary> all;
    std::string token;
    for (size_t page = 0; page < kMaxListingPages; ++page) {
        // Query parameters in the order the signature's canonical form sorts them.
        std::string query = "?";
        // The token may hold characters with a meaning in a query: "a+b=" is sent as "a%2Bb%3D".
        if (!token.empty()) query += "continuation-token=" + EncodeUri(token, false) + "&";
        query += "list-type=2";
        Request request;
        if (!Perform("/" + EncodeUri(bucket, false) + query, request, error)) return false;
        ObjectListingPage result;
        std::string reason;
        if (!ReadObjectListing(request.body, &result, &reason)) {
            *error = {"InvalidResponse", reason};
            return false;
        }
        for (auto& object : result.objects) all.push_back(std::move(object));
        if (!result.truncated) {
            *objects = std::move(all);
            return true;
        }
        // Guards against asking for the same page again. On the first page token is still empty,
        // so a truncated answer without a next token is refused here too.
        if (result.nextToken == token) {
            *error = {"InvalidResponse", "the listing goes on from where it started"};
            return false;
        }
        token = result.nextToken;
    }
    *error = {"InvalidResponse", "the listing has too many pages"};
    return false;
}

bool ObjectStoreClient::GetObject(const std::string& bucket, const std::string& key, const BodySink& sink,
                                  ObjectStoreError* error, uint64_t* declaredLength, bool* stopped) {
    Request request;
    request.sink = &sink;
    // The slashes of a key separate parts of the path and are kept, while one in a bucket name is
    // encoded and cannot begin a new part.
    if (!Perform("/" + EncodeUri(bucket, false) + "/" + EncodeUri(key, true), request, error)) return false;
    // Write makes the same test, but only when body bytes arrive; this one covers an answer
    // without any.
    if (request.declared < 0 && !request.stopped) {
        *error = {"InvalidResponse", "the object's answer declares no length"};
        return false;
    }
    if (declaredLength) *declaredLength = request.declared < 0 ? 0 : static_cast<uint64_t>(request.declared);
    // True is also returned when the sink ended the transfer, so a caller whose sink may do that
    // needs this flag to know whether the object came whole.
    if (stopped) *stopped = request.stopped;
    return true;
}
