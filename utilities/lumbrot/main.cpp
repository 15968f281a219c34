// Lumbrot: the hotkey editor.
#include "CommonLibrary/CommandHelp.h"
#include "utilities/lumbrot/CLumbrotApp.h"
#include "utilities/lumbrot/Lumbrot.help.h"

int main(int argc, char** argv) {
    // A help request is answered first and its status returned, before the application object
    // exists.
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    CLumbrotApp app;
    return app.Run(argc, argv);
}
