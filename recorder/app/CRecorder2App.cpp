#include "recorder/app/CRecorder2App.h"

#include "CommonLibrary/LogTypes.h"
#include "CommonLibrary/RecorderInstances.h"
#include "platform/fmt/c_format.h"
#include "platform/gui/application.h"
#include "platform/gui/message_box.h"
#include "platform/messages/message_target.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "recorder/app/CAboutDlg.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommandLine.h"
#include "recorder/app/SocketProbe.h"

CRecorder2App::CRecorder2App() : chxWinApp("RECORDER"), IAmLoggable("CoreRecorderManager") {}

CRecorder2App::~CRecorder2App() {
    mainWindow_.reset();
    if (logger_) logger_->StopProcessingThread();
}

int CRecorder2App::Run(int argc, char** argv) {
    arguments_.assign(argv, argv + argc);
    // The suite's registered messages, before any window exists.
    for (const char* name : plat::bus::kSuiteMessageNames) plat::msg::RegisterMessage(name);
    app_ = std::make_unique<plat::gui::Application>(argc, argv, "Ostravel");
    // The window's bus comes later in the start; its connection is made
    // meanwhile.
    plat::bus::SuiteBus::ConnectAhead();
    // Ended by the session or by kill: the same orderly close as
    // "Kestrane2_StopServices", from whatever the window is doing (a
    // message box open, the configuration program awaited, a stop running);
    // during the start it closes the box that says why the start was refused.
    app_->OnTerminationSignal([this] {
        if (mainWindow_) mainWindow_->CloseWithoutQuestion();
    });
    // A start refused (the instance limit, a job that cannot be a folder, no
    // sockets) is a failure to whoever started the program.
    if (!InitInstance()) {
        ExitInstance();
        return kRefusedStartExitCode;
    }
    app_->Exec();
    return ExitInstance();
}

bool CRecorder2App::InitInstance() {
    logger_ = std::make_unique<IAmLoggable>("CoreRecorderSystem");
    logger_->StartLogging(1000);
    logger_->EnableLoggingToDiskOnItsThread(&logWriter_, std::string(), 10000);
    IAmLoggable& log = *logger_;
    log.Log(" * InitInstance", LogTypeDiagnostic);

    if (!SocketLayerWorks()) {
        log.Log(" * InitInstance, ERROR: Failed to start socket services. Shutting down.", LogTypeDiagnostic);
        plat::gui::MessageBox(nullptr, "Windows sockets initialization failed.");
        return false;
    }
    log.Log(" * InitInstance, Sockets initialized", LogTypeDiagnostic);

    // The slot is held until the process ends, however it ends.
    std::string slotError;
    switch (instance_.Take(&slotError)) {
        case RecorderInstanceSlot::Outcome::kTaken:
            break;
        case RecorderInstanceSlot::Outcome::kAllTaken:
            log.Log(" * InitInstance, Too many instances are already running. Shutting down.", LogTypeDiagnostic);
            plat::gui::MessageBox(nullptr, kTooManyRecordersText, "", plat::gui::Buttons::Ok,
                                  plat::gui::Icon::Warning);
            return false;
        case RecorderInstanceSlot::Outcome::kUnchecked:
            // Refusing would keep a hearing from being recorded over a
            // settings folder the limit cannot use; the start goes on.
            log.Log(" * InitInstance, the number of running recorders cannot be checked (" + slotError +
                        "); starting anyway",
                    LogTypeError);
            break;
    }
    log.Log(" * InitInstance, Starting up.", LogTypeDiagnostic);

    const std::string argumentText = JoinArguments(arguments_, 1);
    const std::string commandLine = JoinArguments(arguments_, 0);
    log.Log(plat::Format(" * InitInstance, m_lpCmdLine=%s, GetCommandLine()=%s", argumentText.c_str(),
                         commandLine.c_str()),
            LogTypeDiagnostic);
    const RecorderStartArguments start = ParseRecorderCommandLine(argumentText, DefaultRecordingsRoot());
    if (!start.refusal.empty()) {
        log.Log(" * InitInstance, ERROR: job description \"" + start.job + "\" refused: " + start.refusal,
                LogTypeError);
        plat::gui::MessageBox(nullptr, "The job description \"" + start.job +
                                           "\" cannot be used as a folder name: " + start.refusal + ".",
                              "", plat::gui::Buttons::Ok, plat::gui::Icon::Error);
        return false;
    }

    mainWindow_ = std::make_unique<CMainFrmVantor>(start.root, start.job);
    // The program ends when its window has closed, shown or not (the
    // window is hidden while the configuration program runs) and from
    // inside a message box's loop.
    mainWindow_->SetOnClosed([] { plat::gui::Application::Quit(0); });
    log.Log(" * InitInstance, CMainFrame constructed.", LogTypeDiagnostic);
    mainWindow_->ShareLogQueue(logger_.get());
    mainWindow_->SetAboutHandler([this] { OnAppAbout(); });
    mainWindow_->LoadFrame();
    log.Log(" * InitInstance, CMainFrame::LoadFrame() called.", LogTypeDiagnostic);
    mainWindow_->show();
    return true;
}

int CRecorder2App::ExitInstance() {
    mainWindow_.reset();
    if (logger_) logger_->Log(" * ExitInstance", LogTypeDiagnostic);
    return chxWinApp::ExitInstance();
}

void CRecorder2App::OnAppAbout() {
    CAboutDlg about(mainWindow_.get());
    about.exec();
}
