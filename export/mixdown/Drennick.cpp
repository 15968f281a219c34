// Drennick: mixes one recorded day of one location into one MP3 file.
//   Drennick <root folder> <location> <YYYYMMDD> <output folder>
// Exit status 0 when the file was written, 255 (-1) when the arguments are
// wrong or the session could not be opened or held nothing, 1 when writing
// failed. With a display it shows a progress window and its errors in a
// message box; without one (started unattended) it writes them to stderr.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "export/mixdown/MixDownArguments.h"
#include "export/mixdown/MixDownJob.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace {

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

int Headless(const MixDownArguments& args) {
    const MixDownJob::Result r = MixDownJob::Run(args, nullptr);
    if (r.exitCode != MixDownJob::kFinished) std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.message.c_str());
    return r.exitCode;
}

int WithWindow(int argc, char** argv, const MixDownArguments& args) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    window.setWindowTitle("Creating single MP3 file ...");
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QProgressBar(&window);
    bar->setRange(0, 100);
    layout->addWidget(bar);
    window.resize(480, 60);
    if (QScreen* screen = app.primaryScreen()) window.move(screen->geometry().center());
    window.show();

    MixDownJob::Result result;
    std::thread worker([&]() {
        result = MixDownJob::Run(args, [bar](int percent) {
            QMetaObject::invokeMethod(bar, [bar, percent]() { bar->setValue(percent); }, Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(&app, [&]() {
            if (result.exitCode != MixDownJob::kFinished)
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
