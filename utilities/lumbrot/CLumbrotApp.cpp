#include "utilities/lumbrot/CLumbrotApp.h"

#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "platform/bus/suite_bus.h"
#include "platform/diag/diagnostics.h"
#include "platform/fs/fs.h"
#include "platform/gui/application.h"
#include "utilities/lumbrot/CLumbrotDlg.h"
#include "utilities/lumbrot/JobChoiceDialog.h"
#include "utilities/lumbrot/HotkeyTemplates.h"

int CLumbrotApp::Run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    CLumbrotDlg::Setup setup;
    std::string usage;
    const bool named = EditorCommandLine::Parse(arguments, &setup.line, &usage);
    // Arguments that name no file are a mistake on a command line; none at
    // all is the desktop's or Hestler's start, which asks in a window.
    if (!named && !arguments.empty()) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    plat::gui::Application app(argc, argv, "Lumbrot");
    plat::bus::SuiteBus::ConnectAhead();
    // Asked to end, the program closes the window it shows as Cancel would.
    QPointer<QDialog> shown;
    app.OnTerminationSignal([&shown] {
        if (shown) shown->reject();
    });
    setup.templateFolder = hotkeytemplates::DefaultFolder();
    if (!named) {
        JobChoiceDialog choice(JobChoiceDialog::DefaultRoot(), setup.templateFolder);
        shown = &choice;
        if (choice.exec() != QDialog::Accepted || !choice.CommandLine(&setup.line)) return 0;
    }
    setup.programPath = plat::fs::ProgramFile();
    plat::bus::SuiteBus bus;
    CLumbrotDlg dialog(setup, nullptr);
    shown = &dialog;
    QObject::connect(&dialog, &QDialog::finished, [] { plat::gui::Application::Quit(0); });
    dialog.show();
    // The bus is joined once the window is up (it is not needed before the
    // first save). Without a bus the hotkeys are still edited; the recorder
    // then sees them at its next start.
    QTimer::singleShot(0, &dialog, [&bus, &dialog] {
        if (!bus.Connect()) {
            plat::diag::Report("Lumbrot: no suite bus: " + bus.LastError());
            return;
        }
        dialog.AttachBus(&bus);
    });
    app.Exec();
    return 0;
}
