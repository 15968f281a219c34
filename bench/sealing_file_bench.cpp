// Sealing a 512 MiB recording file beside the openssl pipeline that does the
// same work across processes: `openssl dgst -sha256` of the plain file,
// beside `openssl enc -aes-256-cfb -K … -iv … < plain | tee sealed |
// openssl dgst -sha256`, then `sync sealed`. Both sides read the same file
// from the page cache and make their output durable, back to back in each of
// three rounds. Prints MiB/s of encrypt, of decrypt and of the pipeline, and
// "seal_file ratio=<median> min= max=": the pipeline's time over encrypt's,
// encrypt's throughput as a share of the pipeline's (the aim is at least
// 0.8). TAMBERLO_BENCH_SIZE=small: 16 MiB, one round.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchFigures.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"

namespace {

// Widened to 64 bits before the shift. 512 gives 536870912 bytes and 16 gives 16777216; both are
// whole MiB, so PlainFile's 1 MiB chunks end exactly on this size.
const uint64_t kBytes = uint64_t{benchfig::Sized(512u, 16u)} << 20;
constexpr double kMiB = 1024.0 * 1024.0;

// Small and full runs keep separate folders because PlainFile accepts only a file of exactly
// kBytes; in a shared folder each change of size would rewrite it.
std::string BenchFolder() {
    return benchfig::SmallRun() ? "/tmp/tamberlo-sealing-bench-small" : "/tmp/tamberlo-sealing-bench";
}

// The plain file, written once and kept for later runs.
std::string PlainFile() {
    const std::string path = plat::path::Join(BenchFolder(), "plain.mp3");
    uint64_t size = 0;
    // Only the size is compared, so a file cut short by an earlier failed write is made again,
    // while a changed generator below would leave an old file of the right size in use.
    if (plat::fs::FileSize(path, &size) && size == kBytes) return path;
    plat::fs::CreateDirectories(BenchFolder());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return "";
    std::vector<uint8_t> chunk(1 << 20);
    // A fixed seed makes the same bytes on every run. The arithmetic wraps at 32 bits, and the top
    // byte is taken because the low bits of such a generator repeat after short periods. The first
    // step gives 87628868, whose top byte is 5.
    uint32_t x = 12345;
    bool ok = true;
    for (uint64_t done = 0; ok && done < kBytes; done += chunk.size()) {
        for (auto& b : chunk) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        // A short write counts as a failure too: it ends the loop and the caller gets an empty
        // path.
        ok = write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    }
    close(fd);
    return ok ? path : "";
}

// Starts a program by name with the given standard input and output.
pid_t Spawn(const std::vector<std::string>& argv, int in, int out, const std::vector<int>& closeInChild) {
    // A negative in or out leaves that stream as inherited from this process.
    const pid_t pid = fork();
    if (pid == 0) {
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        // Comes after the dup2 calls, which need the originals. A pipe reader sees the end only
        // once every write end is closed, so a child keeping a spare one would leave tee or dgst
        // waiting forever.
        for (int fd : closeInChild) close(fd);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the nonzero status makes Reaped return false.
        _exit(127);
    }
    return pid;
}

// Waits for the child to end; true only for a normal exit with status 0. The pid check keeps a
// failed fork's -1 from waitpid, which would take it as any child.
bool Reaped(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Wall time from opening the files to the end of the sync, process starts included, or -1 on
// failure.
double OpensslPipelineSeconds(const std::string& plain, const std::string& out, const std::string& keyHex,
                              const std::string& ivHex) {
    const auto start = std::chrono::steady_clock::now();
    const int devNull = open("/dev/null", O_WRONLY);
    const int plainIn = open(plain.c_str(), O_RDONLY);
    int encToTee[2], teeToDgst[2];
    if (devNull < 0 || plainIn < 0 || pipe(encToTee) != 0 || pipe(teeToDgst) != 0) return -1;
    const std::vector<int> all{devNull, plainIn, encToTee[0], encToTee[1], teeToDgst[0], teeToDgst[1]};
    const pid_t plainHash = Spawn({"openssl", "dgst", "-sha256", plain}, -1, devNull, all);
    const pid_t enc = Spawn({"openssl", "enc", "-aes-256-cfb", "-K", keyHex, "-iv", ivHex}, plainIn, encToTee[1], all);
    const pid_t tee = Spawn({"tee", out}, encToTee[0], teeToDgst[1], all);
    const pid_t cipherHash = Spawn({"openssl", "dgst", "-sha256"}, teeToDgst[0], devNull, all);
    // The parent must drop its own pipe ends before waiting, or tee and the last dgst would never
    // see the end of their input.
    for (int fd : all) close(fd);
    // The single & waits for all four children even when one has failed. The && starts sync only
    // after tee has written the whole file.
    const bool ok = Reaped(plainHash) & Reaped(enc) & Reaped(tee) & Reaped(cipherHash) &&
                    Reaped(Spawn({"sync", out}, -1, -1, {}));
    if (!ok) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SealA512MiBFileBesideOpenssl(benchmark::State& state) {
    const std::string plain = PlainFile();
    if (plain.empty()) {
        state.SkipWithError("the plain file cannot be written");
        return;
    }
    std::vector<uint8_t> key(32);
    // Bytes run 1, 8, 15 up to 218, the same key that keyHex spells as 01, 08, 0f up to da; change
    // both together.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string keyHex = "01080f161d242b323940474e555c636a71787f868d949ba2a9b0b7bec5ccd3da";
    const std::string restored = plat::path::Join(BenchFolder(), "restored");
    double encryptSeconds = 0, decryptSeconds = 0, opensslSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        if (plat::fs::Exists(plat::path::Join(restored, "plain.mp3"))) plat::fs::RemoveFile(plat::path::Join(restored, "plain.mp3"));
        plat::fs::CreateDirectories(restored);
        KelVorakEncryptedMediaFile file;
        file.setOutputLocation(BenchFolder(), "plain.sealedAudio");
        file.setOriginalLocation("/srv/Bench/Recordings/000/20240422", "plain.mp3");
        file.setInputLocation(BenchFolder(), "plain.mp3");
        file.setStartTime(1713780000.0);
        file.setEndTime(1713783600.0);
        auto start = std::chrono::steady_clock::now();
        const bool sealed = file.encrypt(key.data(), 32);
        const double encrypt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        encryptSeconds += encrypt;
        bool ok = false;
        KelVorakEncryptedMediaFile read(plat::path::Join(BenchFolder(), "plain.sealedAudio"), &ok);
        start = std::chrono::steady_clock::now();
        // A sealed file that did not load is not decrypted and counts as a failed unseal. Loading
        // it falls outside the decrypt time.
        const bool unsealed = ok && read.decrypt(key.data(), 32, restored, "");
        decryptSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double peer = OpensslPipelineSeconds(plain, plat::path::Join(BenchFolder(), "openssl.sealed"), keyHex,
                                                   "000102030405060708090a0b0c0d0e0f");
        // Checked before the pipeline's time is used, so its -1 never enters the sums or ratios.
        if (!sealed || !unsealed || peer < 0) {
            state.SkipWithError(!sealed ? "encrypt failed" : !unsealed ? "decrypt failed" : "the openssl pipeline failed");
            return;
        }
        opensslSeconds += peer;
        // With encrypt at 0.5 s and the pipeline at 0.4 s the ratio is 0.8; above 1 encrypt is the
        // faster.
        ratios.push_back(peer / encrypt);
        benchfig::Say("seal_file round %zu: encrypt %.3f s, openssl pipeline %.3f s, load %.1f\n", ratios.size(),
                      encrypt, peer, benchfig::LoadAverage());
    }
    const double n = static_cast<double>(state.iterations());
    const double mib = static_cast<double>(kBytes) / kMiB;
    // Throughput over all rounds together: three rounds of 512 MiB in 1.5 s come to 1024 MiB/s.
    // The ratio below is a median instead, so one slow round moves it less.
    state.counters["encrypt_MiB_s"] = mib * n / encryptSeconds;
    state.counters["decrypt_MiB_s"] = mib * n / decryptSeconds;
    state.counters["openssl_MiB_s"] = mib * n / opensslSeconds;
    state.counters["ratio"] = benchfig::Median(ratios);
    benchfig::PrintRatio("seal_file", ratios);
}
// Real time is needed because the pipeline's work runs in child processes, outside this process's
// own CPU time.
BENCHMARK(BM_SealA512MiBFileBesideOpenssl)
    ->Iterations(benchfig::Sized(3, 1))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
