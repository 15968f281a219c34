#include "platform/gui/application.h"

#include <clocale>

namespace plat::gui {

Application::Application(int& argc, char** argv, const std::string& programName)
    : app_(std::make_unique<QApplication>(argc, argv)) {
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QString::fromStdString(programName));
    QCoreApplication::setOrganizationName("Tamberlo");
}

Application::~Application() = default;

int Application::Exec() { return QApplication::exec(); }

void Application::Quit(int exitCode) { QCoreApplication::exit(exitCode); }

}  // namespace plat::gui
