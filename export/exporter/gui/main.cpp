// Wendrow: the media exporter program.
#include "CommonLibrary/CommandHelp.h"
#include "export/exporter/gui/CWendrowApp.h"
#include "export/exporter/gui/Wendrow.help.h"

// Answers a help request first and returns its status, before the application object is made.
int main(int argc, char** argv) {
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    CWendrowApp app;
    return app.Run(argc, argv);
}
