/*
 * Starts the player or sealer, runs its window until it closes and shuts it down. Process-wide
 * settings come first: the open-file limit, the log file and, in sealing mode, the memory
 * protection. The window is then created, given its autoload session and the caller's
 * configuration, and initialized. After that a local event loop runs until the window's close
 * callback ends it.
 */
#include "player/PellucanMain.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <QEventLoop>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/SystemHelpers.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "player/PlayerStartup.h"
#include "player/VindrelUserInterface.h"

long RaiseOpenFileLimit(long want) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    // A soft limit already high enough is never lowered. With want 2048, a soft limit of 1024
    // becomes 2048 under a hard limit of 4096, but only 1500 under a hard limit of 1500.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < static_cast<rlim_t>(want)) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(want)
                                                          : std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(want));
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // No limit is reported as want, because RLIM_INFINITY does not fit a long and could look like
    // the -1 of a failure. If setrlimit failed, the old soft limit is returned.
    return limit.rlim_cur == RLIM_INFINITY ? want : static_cast<long>(limit.rlim_cur);
}

int RunPellucan(const std::vector<std::string>& arguments, const PellucanOptions& options) {
    RaiseOpenFileLimit(kOpenFileLimit);
    AvDebugLogger* log = AvDebugLogger::getInstance();
    const std::string logFolder = IAmLoggable::DefaultLogFolder();
    if (!logFolder.empty())
        log->enableLoggingToFile(plat::path::Join(logFolder, "KelVorak_RecordSealer_DEBUG"), 409600);

    const PlayerCommandLine line = ParsePlayerCommandLine(arguments);
    // Sealing keys will live in this process: no core dumps, no ptrace by
    // other processes of the user.
    if (line.sealingMode) prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    VindrelUserInterface window(line.sealingMode ? "Record Sealer" : "Vindrel", line.sealingMode,
                                options.backgroundImage);
    // Stays empty without autoload or when the session was prepared; the text is kept until the
    // window is initialized and can show it as a caption.
    std::string refusal;
    if (line.autoload) {
        const std::string file =
            plat::path::Join(GetProgramDataFolder("Tamberlo", "Recorder"), kAutoloadFileName);
        AutoloadSession session;
        if (PrepareAutoloadSession(file, &session, &refusal)) {
            window.SetAutoloadSession(session.year, session.month, session.day, session.location, session.rootPath);
            window.SetAutoloadMode(true);
            log->log(5, "Pellucan: autoload session %s~%d%02d%02d in %s", session.location.c_str(), session.year,
                     session.month, session.day, session.rootPath.c_str());
        } else {
            log->log(5, "Pellucan: no autoload session: %s", refusal.c_str());
        }
    }
    // Must come before Initialize, so that the caller's devices are in place when the window
    // starts up.
    if (options.configure) options.configure(window);
    if (!window.Initialize()) {
        plat::gui::MessageBox(nullptr, "Failed to create vindrel/record sealer!", "Vindrel/Record Sealer ERROR");
        return 0;
    }
    if (!refusal.empty()) window.SetSessionCaption("No session loaded: " + refusal);

    QEventLoop loop;
    window.OnClosed([&loop] { loop.quit(); });
    if (options.started) options.started(window);
    // The started hook may already have closed the window. A quit sent before exec has no effect,
    // so entering the loop then would wait for a close that has already happened.
    if (!window.IsShutDown()) loop.exec();
    window.Shutdown();
    return 0;
}
