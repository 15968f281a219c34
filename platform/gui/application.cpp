#include "platform/gui/application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <clocale>
#include <cstdlib>

#include "platform/fmt/c_format.h"
#include "platform/gui/lazy_icon_style.h"
#include "platform/gui/message_box.h"

namespace plat::gui {
namespace {

// The write end of the signal pipe; the handler only writes one byte.
int g_signalWriteEnd = -1;

void ForwardSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_signalWriteEnd, &byte, 1);
}

// Writes one byte to a descriptor when the program's first window is first
// shown, and then closes it: how a benchmark or a test learns that a
// program is up without watching the screen.
class ShownReporter : public QObject {
public:
    explicit ShownReporter(int fd) : fd_(fd) {}
    ~ShownReporter() override {
        if (fd_ >= 0) close(fd_);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (fd_ >= 0 && event->type() == QEvent::Show && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            const unsigned char byte = 1;
            [[maybe_unused]] const ssize_t written = write(fd_, &byte, 1);
            close(fd_);
            fd_ = -1;
        }
        return false;
    }

private:
    int fd_;
};

}  // namespace

Application::Application(int& argc, char** argv, const std::string& programName)
    : app_(std::make_unique<QApplication>(argc, argv)) {
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setStyle(new LazyIconStyle);
    QCoreApplication::setApplicationName(QString::fromStdString(programName));
    QCoreApplication::setOrganizationName("Tamberlo");
    // Taken by this program only: the programs it starts neither see the
    // setting nor inherit the descriptor.
    if (const char* text = std::getenv(kShownFdVariable)) {
        const int fd = plat::Atoi(text);
        unsetenv(kShownFdVariable);
        if (fd > 2 && fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) {
            shownReporter_ = std::make_unique<ShownReporter>(fd);
            app_->installEventFilter(shownReporter_.get());
        }
    }
}

Application::~Application() {
    if (shownReporter_) app_->removeEventFilter(shownReporter_.get());
    if (signalNotifier_) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
        g_signalWriteEnd = -1;
        delete signalNotifier_;
        close(signalPipe_[0]);
        close(signalPipe_[1]);
    }
}

bool Application::OnTerminationSignal(std::function<void()> handler) {
    if (signalNotifier_ || pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    onSignal_ = std::move(handler);
    g_signalWriteEnd = signalPipe_[1];
    signalNotifier_ = new QSocketNotifier(signalPipe_[0], QSocketNotifier::Read);
    QObject::connect(signalNotifier_, &QSocketNotifier::activated, [this] {
        unsigned char byte = 0;
        while (read(signalPipe_[0], &byte, 1) == 1) {
            // No box waits for an answer from here on (message_box.h).
            BeginEnding();
            if (onSignal_) onSignal_();
        }
    });
    struct sigaction action {};
    action.sa_handler = ForwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    return true;
}

int Application::Exec() { return QApplication::exec(); }

void Application::Quit(int exitCode) { QCoreApplication::exit(exitCode); }

}  // namespace plat::gui
