#pragma once
#include <string>
#include <vector>

#include "platform/proc/process.h"

namespace carrowintest {

// The keys the test store accepts; a test that signs with others is refused.
inline constexpr const char* kAccessKeyId = "AKIDCARROWINTEST7Q2X";
inline constexpr const char* kSecretAccessKey = "wJalrXUtnFEMI/K7MDENG+bPxRfiCarrowinS3cr";
inline constexpr const char* kSessionToken = "FwoGZXIvYXdzECarrowinSessionTokenQ9==";
inline constexpr const char* kRegion = "eu-test-1";

struct StoredObject {
    std::string key;
    std::string file;  // the object's bytes from this file, else body
    std::string body;
    std::string lastModified = "2026-12-01T08:30:15.250Z";
    std::string fault;  // "", "truncate", "server_error", "redirect"
};

struct StoreBucket {
    std::string name = "releases";
    std::vector<StoredObject> objects;
    int fillerCount = 0;  // keys "logs/00000.log" ... besides the objects
    size_t listingPadding = 0;
};

struct StoreScenario {
    std::vector<StoreBucket> buckets;
    bool requireSessionToken = false;
    // Answers over TLS with this certificate and key when set.
    std::string tlsCertificate, tlsKey;
};

// The object store of objectstore_server.py on 127.0.0.1, which checks every
// request's signature with botocore. Started for one scenario and ended
// with the object.
class ObjectStoreTestServer {
public:
    ObjectStoreTestServer() = default;
    ~ObjectStoreTestServer();
    // folder holds the scenario, the port file and the request log.
    bool Start(const StoreScenario& scenario, const std::string& folder);
    std::string Endpoint() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }
    // One line a request: "<method> <target> <status> signed|unsigned".
    std::vector<std::string> Requests() const;

private:
    plat::proc::ChildProcess process_;
    std::string log_;
    std::string scheme_ = "http";
    int port_ = 0;
};

// A release signed as docs/release-signing.md says, with openssl: an Ed25519
// key pair made in folder, the raw public key as hex and a raw signature.
class ReleaseSigner {
public:
    bool Create(const std::string& folder);
    const std::string& PublicKeyHex() const { return publicKeyHex_; }
    // Writes file + ".sig".
    bool Sign(const std::string& file) const;

private:
    std::string privateKey_;
    std::string publicKeyHex_;
};

// Runs a program to its end (absolute path, argv, extra environment
// "NAME=value" applied in the child), with standard output and error into
// one text, or standard error apart when errorFile is given. With
// ownNetwork the program runs in a network namespace of its own, where no
// host can be reached or looked up. False when it cannot start (or, with
// ownNetwork, no namespace can be made) or outlives the generous deadline.
struct ProgramResult {
    int exitCode = -1;
    std::string output;
    std::string errors;  // standard error, when kept apart
};
bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const std::string& outputFile, ProgramResult* result,
                const std::string& errorFile = std::string(), bool ownNetwork = false);

// A self-signed certificate for 127.0.0.1 that no system trusts.
bool MakeSelfSignedCertificate(const std::string& certificate, const std::string& key);

// A shell script that records its run by writing marker.
std::string MarkerScript(const std::string& marker);

}  // namespace carrowintest
