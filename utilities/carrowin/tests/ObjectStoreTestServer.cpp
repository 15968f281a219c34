/*
 * Runs helper processes for tests: a Python object store, openssl for keys and certificates, and
 * programs whose output is kept in files. ObjectStoreTestServer::Start writes the scenario as
 * JSON, passes its path to the script and learns the port from a second file, so Endpoint and Port
 * are meaningful only after it returned true. Requests reads back the log whose path the scenario
 * carried. ReleaseSigner::Create has to come before Sign, which uses the key path it stored.
 */
#include "utilities/carrowin/tests/ObjectStoreTestServer.h"

#include <sched.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "platform/fs/fs.h"
#include "tools/testsupport/namespaces.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace carrowintest {
namespace {

std::string Json(const std::string& text) {
    std::string out = "\"";
    // Unsigned, because where char is signed a UTF-8 byte such as 0xC3 would be negative, pass the
    // test below 0x20 and be escaped as a control character. As it is, bytes from 0x80 up go
    // through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string ScenarioJson(const StoreScenario& scenario, const std::string& log) {
    std::ostringstream json;
    json << "{\"access_key\":" << Json(kAccessKeyId) << ",\"secret_key\":" << Json(kSecretAccessKey)
         << ",\"region\":" << Json(kRegion) << ",\"log\":" << Json(log);
    // Optional members are left out entirely when unset, not written as empty strings.
    if (scenario.requireSessionToken) json << ",\"session_token\":" << Json(kSessionToken);
    if (!scenario.tlsCertificate.empty())
        json << ",\"tls_cert\":" << Json(scenario.tlsCertificate) << ",\"tls_key\":" << Json(scenario.tlsKey);
    json << ",\"buckets\":{";
    for (size_t b = 0; b < scenario.buckets.size(); ++b) {
        const StoreBucket& bucket = scenario.buckets[b];
        json << (b ? "," : "") << Json(bucket.name) << ":{\"listing_padding\":" << bucket.listingPadding
             << ",\"objects\":[";
        for (size_t i = 0; i < bucket.objects.size(); ++i) {
            const StoredObject& o = bucket.objects[i];
            json << (i ? "," : "") << "{\"key\":" << Json(o.key) << ",\"last_modified\":" << Json(o.lastModified);
            // A file wins over a body when both are set; with neither, an empty body is written,
            // so an object of zero bytes needs no special case.
            if (!o.file.empty())
                json << ",\"file\":" << Json(o.file);
            else
                json << ",\"body\":" << Json(o.body);
            if (!o.fault.empty()) json << ",\"fault\":" << Json(o.fault);
            json << "}";
        }
        json << "]";
        if (bucket.fillerCount > 0)
            json << ",\"filler\":{\"prefix\":\"logs/\",\"count\":" << bucket.fillerCount
                 << ",\"last_modified\":\"2026-06-01T12:00:00.000Z\"}";
        json << "}";
    }
    json << "}}";
    return json.str();
}

// The order of the && chain matters: the exit code is read only once the child has started and its
// end has been seen within the wait.
bool RunToEnd(const std::string& program, const std::vector<std::string>& arguments) {
    plat::proc::ChildProcess child;
    return child.Start(program, arguments) && child.Wait(30000) && child.ExitCode() == 0;
}

}  // namespace

ObjectStoreTestServer::~ObjectStoreTestServer() {
    if (process_.Pid() > 0) process_.Terminate(2000);
}

bool ObjectStoreTestServer::Start(const StoreScenario& scenario, const std::string& folder) {
    log_ = folder + "/requests.log";
    const std::string scenarioFile = folder + "/scenario.json";
    const std::string portFile = folder + "/port";
    // The scenario must be on disk before the process starts, since the script gets only its path.
    if (!testsupport::WriteWholeFile(scenarioFile, ScenarioJson(scenario, log_))) return false;
    const std::string script = testsupport::SourceTreeFile("utilities/carrowin/tests/objectstore_server.py");
    if (!scenario.tlsCertificate.empty()) scheme_ = "https";
    if (!process_.Start("/usr/bin/python3", {script, scenarioFile, portFile})) return false;
    // The wait also ends when the server process is gone, so a script that fails at startup does
    // not use up the whole deadline. The port check below then decides: atoi gives 0 for text that
    // is empty or not a number.
    if (!testsupport::WaitUntil([&] { return plat::fs::Exists(portFile) || !process_.IsRunning(); })) return false;
    port_ = std::atoi(testsupport::ReadWholeFile(portFile).c_str());
    return port_ > 0;
}

// Reads the log afresh on each call, so a later call also sees requests logged since. A final
// newline adds no empty entry.
std::vector<std::string> ObjectStoreTestServer::Requests() const {
    std::vector<std::string> lines;
    std::istringstream text(testsupport::ReadWholeFile(log_));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

bool ReleaseSigner::Create(const std::string& folder) {
    privateKey_ = folder + "/release-key.pem";
    const std::string publicDer = folder + "/release-key.pub.der";
    if (!RunToEnd("/usr/bin/openssl", {"genpkey", "-algorithm", "ed25519", "-out", privateKey_}) ||
        !RunToEnd("/usr/bin/openssl", {"pkey", "-in", privateKey_, "-pubout", "-outform", "DER", "-out", publicDer}))
        return false;
    const std::string der = testsupport::ReadWholeFile(publicDer);
    if (der.size() < 32) return false;
    static const char* hex = "0123456789abcdef";
    publicKeyHex_.clear();
    // The DER form of an Ed25519 public key is a fixed header followed by the raw key, so the last
    // 32 bytes are the key itself. Each byte gives two digits, high half first: 0xA7 becomes "a7".
    for (unsigned char c : der.substr(der.size() - 32)) {
        publicKeyHex_ += hex[c >> 4];
        publicKeyHex_ += hex[c & 15];
    }
    return true;
}

bool ReleaseSigner::Sign(const std::string& file) const {
    // Ed25519 signs the message itself and not a digest made beforehand, hence -rawin with the
    // whole file as input.
    return RunToEnd("/usr/bin/openssl",
                    {"pkeyutl", "-sign", "-rawin", "-inkey", privateKey_, "-in", file, "-out", file + ".sig"});
}

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment, const std::string& outputFile, ProgramResult* result,
                const std::string& errorFile, bool ownNetwork) {
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
    // dup shares one file offset between both streams, so output and errors follow each other in
    // the file. Opening the same path twice would give two offsets, and the streams would
    // overwrite each other.
    const int err = errorFile.empty() ? dup(out) : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err < 0) {
        close(out);
        return false;
    }
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        std::string why;
        // Exit code 126 tells the parent that the namespace could not be made; the last line of
        // this function turns it into false.
        if (ownNetwork && !testsupport::EnterNamespaces(CLONE_NEWNET, &why)) _exit(126);
        // Runs in the child, so the parent's environment stays as it was. The first "=" splits the
        // entry: "A=b=c" sets A to "b=c", "A=" sets it to empty, and a bare "A" removes it.
        for (const std::string& entry : environment) {
            const size_t equals = entry.find('=');
            if (equals == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        for (auto& s : all) argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and the flushing of stdio
        // buffers that fork copied from the parent.
        _exit(127);
    }
    // Closed ahead of the pid test, so that a failed fork leaves no descriptors open either.
    close(out);
    close(err);
    if (pid < 0) return false;
    int status = 0;
    const bool ended = testsupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        kill(pid, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie. The result is left
        // untouched on this path.
        waitpid(pid, &status, 0);
        return false;
    }
    // Follows the shell's convention for a death by signal: SIGKILL, number 9, gives 137.
    result->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result->output = testsupport::ReadWholeFile(outputFile);
    if (!errorFile.empty()) result->errors = testsupport::ReadWholeFile(errorFile);
    return !(ownNetwork && result->exitCode == 126);
}

bool MakeSelfSignedCertificate(const std::string& certificate, const std::string& key) {
    // -nodes leaves the key unencrypted, so openssl asks for no passphrase. The address is also
    // given as a subjectAltName, where TLS clients look when they connect to an IP address.
    return RunToEnd("/usr/bin/openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                         "-nodes", "-keyout", key, "-out", certificate, "-subj", "/CN=127.0.0.1",
                                         "-addext", "subjectAltName=IP:127.0.0.1", "-days", "2"});
}

std::string MarkerScript(const std::string& marker) {
    // $0 and $* are expanded when the script runs, so the marker shows the path it was called by
    // and its arguments. The single quotes keep spaces in the marker path, which must contain no
    // single quote itself.
    return "#!/bin/sh\necho \"$0 $*\" > '" + marker + "'\n";
}

}  // namespace carrowintest
