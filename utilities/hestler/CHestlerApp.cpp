/*
 * Shows the launch dialog as the whole program: Run gathers the paths the dialog works with, then
 * stays in the event loop until the dialog finishes.
 */
#include "utilities/hestler/CHestlerApp.h"

#include "CommonLibrary/AutoloadFile.h"
#include "platform/fs/fs.h"
#include "platform/gui/application.h"
#include "platform/gui/window_shape.h"
#include "utilities/hestler/HestlerSettings.h"
#include "utilities/hestler/LaunchTypeSelectDialog.h"

int CHestlerApp::Run(int argc, char** argv) {
    plat::gui::Application app(argc, argv, "Hestler");
    HestlerPlaces places;
    places.programFolder = plat::fs::ProgramFolder();
    places.graphicsFolder = plat::gui::GraphicsFolder();
    places.settingsFile = hestlersettings::DefaultPath();
    places.autoloadFile = autoloadfile::DefaultPath();
    LaunchTypeSelectDialog dialog(places);
    QObject::connect(&dialog, &QDialog::finished, [] { plat::gui::Application::Quit(0); });
    // Rejecting the dialog makes a signal take the same way out as a user closing it, through
    // finished and Quit.
    app.OnTerminationSignal([&dialog] { dialog.reject(); });
    dialog.show();
    app.Exec();
    return 0;
}
