#include "utilities/quillop/CQuillopApp.h"

#include <cstdlib>
#include <memory>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "platform/bus/session_probe.h"
#include "platform/gui/application.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "utilities/quillop/AudioCaptureSummaryDialog.h"

CQuillopApp::~CQuillopApp() {
    if (logger_) logger_->StopProcessingThread();
}

int CQuillopApp::Run(int argc, char** argv) {
    // The recorder waits for this program before it starts, and Qt's
    // accessibility bridge asks the session bus while the first widgets are
    // made, with no bound of its own: a bus that does not answer would hold
    // the window, and the recorder, for minutes. This program needs no bus;
    // without an answer in time it goes on without one.
    std::string busSilent;
    if (!plat::bus::SessionBusAnswers(kSessionBusAnswerMs, &busSilent))
        setenv("DBUS_SESSION_BUS_ADDRESS", plat::bus::kNoSessionBusAddress, 1);
    plat::gui::Application app(argc, argv, "Quillop");
    logger_ = std::make_unique<IAmLoggable>(kLogName);
    logger_->StartLogging(kRecorderLogQueueDepth);
    logger_->EnableLoggingToDiskOnItsThread(&logWriter_, std::string(), kRecorderLogEntriesPerFile);
    if (!busSilent.empty()) logger_->LogError(" * InitInstance, " + busSilent + "; running without it");
    // Read before the window opens; the window never waits on the disk.
    const std::string path = corerecorderconfigfile::DefaultPath();
    auto config = std::make_unique<CCoreRecorderConfig>();
    std::string notice, refusal;
    if (path.empty()) {
        notice = "There is no settings folder to keep the recorder's configuration in.";
        refusal = "ERROR: Configuration could not be saved to file: CoreRecorderConfig.xml. Check user access "
                  "permissions, and that the configuration file is not read only.";
    } else {
        std::string setAside;
        switch (corerecorderconfigfile::Load(path, config.get(), logger_.get(), &setAside)) {
            case corerecorderconfigfile::LoadResult::kSetAside:
                notice = "The configuration file " + path + " could not be read. It was kept as " + setAside +
                         ", and the settings shown are the defaults.";
                break;
            case corerecorderconfigfile::LoadResult::kFailed:
                notice = "The configuration file " + path +
                         " could not be read. The settings shown are the defaults, and the file will not be "
                         "replaced.";
                refusal = "The configuration file " + path + " could not be read, so it is not replaced. "
                          "Nothing was saved.";
                config = std::make_unique<CCoreRecorderConfig>();
                break;
            default:
                break;
        }
    }
    // Nothing is listed before a picker asks.
    CaptureDeviceLister lister([](const std::string& kind) { return CaptureDeviceLister::ListSystemDevices(kind); });
    AudioCaptureSummaryDialog dialog(std::move(config), path, &lister);
    dialog.SetOpeningNotice(notice);
    dialog.RefuseToSave(refusal);
    int exitCode = 0;
    QObject::connect(&dialog, &QDialog::finished, [&exitCode](int result) {
        exitCode = result == AudioCaptureSummaryDialog::kSaveFailed ? 1 : 0;
        plat::gui::Application::Quit(exitCode);
    });
    // Ended from outside: as Cancel, unless a save is under way (it ends
    // the dialog when done).
    app.OnTerminationSignal([&dialog] {
        if (!dialog.IsSaving()) dialog.reject();
    });
    dialog.show();
    app.Exec();
    return exitCode;
}
