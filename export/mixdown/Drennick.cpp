// Drennick: mixes one recorded day of one location into one MP3 file.
//   Drennick <root folder> <location> <YYYYMMDD> <output folder>
// Exit status 0 when the whole day was mixed and written, 2 when the file was
// written but something of the day was left out of it (each named on
// stderr with why: a damaged, unreadable, FIFO or folder-named channel file,
// a linked folder, audio past what a file's name and its neighbours allow),
// 255 (-1) when the arguments are wrong or the session could not be opened
// or held nothing, 1 when writing failed. With a display it shows a progress
// window and its errors (and what was left out) in a message box; without
// one (started unattended) it writes them to stderr only. A wait for a seal
// of the day is said on stderr and in the window. Once the mix is written,
// one line on stdout names its file (MixDownOutcome.h): a file there under
// that name is never replaced, the mix takes a numbered name. SIGTERM, SIGINT
// or SIGHUP end it in order, whatever box is open: the mix stops, its
// unfinished file is removed, and the exit status is 143.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "CommonLibrary/CommandHelp.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/MixDownOutcome.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "export/mixdown/Drennick.help.h"
#include "export/mixdown/MixDownArguments.h"
#include "export/mixdown/MixDownJob.h"
#include "platform/fs/fs.h"
#include "platform/gui/application.h"
#include "platform/fs/path.h"

namespace {

// Set by a termination signal; the job reads it between batches of rounds.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void Stop(int) { g_stop.store(true); }

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void StartDebugLog() {
    const std::string folder = IAmLoggable::DefaultLogFolder();
    if (!folder.empty())
        AvDebugLogger::getInstance()->enableLoggingToFile(
            plat::path::Join(folder, "KelVorak_SessionAudioMixDown_DEBUG"), 409600);
}

// Every omission on stderr, whatever the mode: the caller's log keeps it.
// The file written is named on stdout, for the caller to tell the user.
void ReportOutcome(const MixDownJob::Result& r) {
    if (r.exitCode == MixDownJob::kFinished || r.exitCode == MixDownJob::kFinishedWithOmissions) {
        std::printf("%s\n", mixdownoutcome::WrittenLine(r.outputPath).c_str());
        std::fflush(stdout);
    }
    for (const std::string& line : r.leftOut) std::fprintf(stderr, "Drennick: left out of the mix: %s\n", line.c_str());
    if (r.exitCode == MixDownJob::kFinishedWithOmissions)
        std::fprintf(stderr, "Drennick: %zu thing(s) of the day left out; the mix in %s holds the rest\n",
                     r.leftOut.size(), r.outputPath.c_str());
    else if (r.exitCode != MixDownJob::kFinished)
        std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.message.c_str());
}

// The box's text for a mix that left something out: the first lines of it.
std::string LeftOutText(const MixDownJob::Result& r) {
    constexpr size_t kShown = 12;
    std::string text = "The day was mixed into \"" + r.outputPath + "\", but not everything of it is in the mix:\n";
    for (size_t i = 0; i < r.leftOut.size() && i < kShown; ++i) text += "\n" + r.leftOut[i];
    if (r.leftOut.size() > kShown) text += "\n... and " + std::to_string(r.leftOut.size() - kShown) + " more";
    return text;
}

void SayWait(const std::string& text) { std::fprintf(stderr, "Drennick: %s\n", text.c_str()); }

int Headless(const MixDownArguments& args) {
    struct sigaction action {};
    action.sa_handler = Stop;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    const MixDownJob::Result r = MixDownJob::Run(args, nullptr, 0, RecordingsLock::kReaderWaitMs, &g_stop, SayWait);
    ReportOutcome(r);
    return r.exitCode;
}

int WithWindow(int argc, char** argv, const MixDownArguments& args) {
    plat::gui::Application application(argc, argv, "Drennick");
    QApplication& app = application.Qt();
    // The open box (if any) is closed for it, and the mix stops.
    application.OnTerminationSignal([] { g_stop.store(true); });
    QWidget window(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    window.setWindowTitle("Creating single MP3 file ...");
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QProgressBar(&window);
    bar->setRange(0, 100);
    layout->addWidget(bar);
    // What the mix waits for, when it waits.
    auto* waiting = new QLabel(&window);
    waiting->setWordWrap(true);
    waiting->hide();
    layout->addWidget(waiting);
    window.resize(480, 60);
    if (QScreen* screen = app.primaryScreen()) window.move(screen->geometry().center());
    window.show();

    MixDownJob::Result result;
    std::thread worker([&]() {
        result = MixDownJob::Run(
            args,
            [bar, waiting](int percent) {
                QMetaObject::invokeMethod(
                    bar,
                    [bar, waiting, percent]() {
                        waiting->hide();
                        bar->setRange(0, 100);
                        bar->setValue(percent);
                    },
                    Qt::QueuedConnection);
            },
            0, RecordingsLock::kReaderWaitMs, &g_stop,
            [bar, waiting, layout, &window](const std::string& text) {
                SayWait(text);
                QMetaObject::invokeMethod(
                    waiting,
                    [bar, waiting, layout, &window, shown = QString::fromStdString(text)]() {
                        waiting->setText(shown);
                        waiting->show();
                        bar->setRange(0, 0);  // busy, not progress
                        // Tall enough for the whole text at the window's width.
                        const int height = layout->totalHeightForWidth(window.width());
                        window.resize(window.width(), std::max(window.height(), height));
                    },
                    Qt::QueuedConnection);
            });
        QMetaObject::invokeMethod(&app, [&]() {
            ReportOutcome(result);
            if (result.exitCode == MixDownJob::kStopped || g_stop.load()) {
                // No one is there to answer a box.
            } else if (result.exitCode == MixDownJob::kFinishedWithOmissions)
                QMessageBox::warning(nullptr, "Mixed with omissions", QString::fromStdString(LeftOutText(result)));
            else if (result.exitCode != MixDownJob::kFinished)
                QMessageBox::critical(nullptr, QString::fromStdString(result.title),
                                      QString::fromStdString(result.message));
            app.quit();
        }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    return result.exitCode;
}

// A day may hold thousands of channel files, each read through its own
// descriptor: the soft limit is raised as far as the hard limit allows.
void RaiseOpenFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    RaiseOpenFileLimit();
    StartDebugLog();
    MixDownArguments args;
    std::string message;
    if (!MixDownArguments::Parse(argc, argv, &args, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return MixDownJob::kSessionNotOpened & 0xff;
    }
    const int code = HasDisplay() ? WithWindow(argc, argv, args) : Headless(args);
    return code & 0xff;
}
