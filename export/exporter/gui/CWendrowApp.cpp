#include "export/exporter/gui/CWendrowApp.h"

#include "CommonLibrary/ExporterSettingsFile.h"
#include "export/exporter/gui/ExportStatusDialog.h"
#include "platform/gui/application.h"

CWendrowApp::CWendrowApp() = default;

CWendrowApp::~CWendrowApp() {
    if (logger_) logger_->StopProcessingThread();
}

std::string CWendrowApp::SettingsFile() { return exportersettingsfile::DefaultPath(); }

int CWendrowApp::Run(int argc, char** argv) {
    plat::gui::Application app(argc, argv, "Wendrow");
    logger_ = std::make_unique<IAmLoggable>("ExporterSystem");
    logger_->StartLogging(kRecorderLogQueueDepth);
    logger_->EnableLoggingToDiskOnItsThread(&logWriter_, std::string(), kRecorderLogEntriesPerFile);
    logger_->Log(" * InitInstance", LogTypeDiagnostic);
    {
        ExportStatusDialog dialog(SettingsFile());
        dialog.ShareLogQueue(logger_.get());
        QObject::connect(&dialog, &QDialog::finished, [](int) { plat::gui::Application::Quit(0); });
        // Ended from outside: a running segment stops and every AVI file is
        // closed before the program ends; otherwise it ends at once, boxes
        // and all.
        app.OnTerminationSignal([&dialog] {
            if (!dialog.EndWithoutQuestion()) plat::gui::Application::Quit(0);
        });
        dialog.show();
        app.Exec();
    }
    logger_->Log(" * ExitInstance", LogTypeDiagnostic);
    return 0;
}
