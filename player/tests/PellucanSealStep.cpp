// The sealer as a program of its own, killed while it seals: it opens the
// day in a sealing-mode window, marks the range, validates the key and
// confirms the seal through the dialog, and the file layer's test hook ends
// the process with SIGKILL at the k-th change to the recordings (0: never;
// the number of changes seen is then written to the count file).
//   pellucan_seal_step <k> <archive root> <key file> <passphrase> <start> <end> <count file>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <fstream>
#include <cstdlib>
#include <string>

#include "platform/fs/fs.h"
#include "player/PellucanMain.h"
#include "player/SealerState.h"
#include "player/VindrelUserInterface.h"
#include "player/kit/Win32_WindowlessTimeSlider.h"
#include "player/tests/SealerFixture.h"
#include "tools/testsupport/temp_dir.h"

namespace {

std::atomic<int> killAt{0};
std::atomic<int> changes{0};
std::string holdFile;

// Tells the test the seal is held, then waits for its release.
void Hold() {
    { std::ofstream(holdFile + ".held") << "held"; }
    const int fd = open((holdFile + ".release").c_str(), O_RDONLY | O_CLOEXEC);
    char c = 0;
    if (fd >= 0) {
        while (read(fd, &c, 1) < 0 && errno == EINTR) {
        }
        close(fd);
    }
}

// The seal changes the disk from more than one thread: once held, every
// later change of any thread waits for the release too, so the recordings
// stand still while the test looks at them.
std::mutex releaseMutex;
std::condition_variable releasedChanged;
bool released = false;

int KillAtChange(plat::fs::FileOperation, const std::string& path, const std::string&) {
    if (path.find("/Recordings/") == std::string::npos) return 0;
    const int seen = ++changes;
    if (seen == killAt.load()) kill(getpid(), SIGKILL);
    const int holdAt = -killAt.load();
    if (holdAt > 0 && seen == holdAt) {
        Hold();
        {
            std::lock_guard<std::mutex> lock(releaseMutex);
            released = true;
        }
        releasedChanged.notify_all();
    } else if (holdAt > 0 && seen > holdAt) {
        std::unique_lock<std::mutex> lock(releaseMutex);
        releasedChanged.wait(lock, [] { return released; });
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    killAt = std::atoi(argv[1]);
    const std::string root = argv[2], keyFile = argv[3], passphrase = argv[4], countFile = argv[7];
    holdFile = countFile;
    const double start = std::atof(argv[5]), end = std::atof(argv[6]);
    int result = 1;
    PellucanOptions options;
    options.started = [&](VindrelUserInterface& window) {
        sealertest::ShutsDownOnReturn closes{window};
        // No live refresh: a pass would reset the marks before the dialog takes them.
        window.SetAutoRefresh(false);
        window.SelectSession(root, sealertest::kLocation, 2024, 4, 22);
        if (!sealertest::Pump([&] { return window.Session().opened; })) return window.Shutdown();
        window.TimeSliderControl()->SetSelectionStart(start);
        window.TimeSliderControl()->SetSelectionEnd(end);
        window.Sealer().keyFile = keyFile;
        plat::fs::SetFileOperationHookForTesting(KillAtChange);
        bool confirmed = false;
        auto driver = sealertest::WhenDialogOpens("133", [&](QDialog* dialog) {
            confirmed = sealertest::ValidateSealAndConfirm(dialog, passphrase);
        });
        window.RunCommand(32789);
        if (sealertest::Pump([&] { return confirmed && window.ProgressDialog() && !window.SealerBusy(); })) result = 0;
        window.Shutdown();
    };
    RunPellucan({"-sealingMode"}, options);
    plat::fs::SetFileOperationHookForTesting(nullptr);
    if (!testsupport::WriteWholeFile(countFile, std::to_string(changes.load()))) return 1;
    return result;
}
