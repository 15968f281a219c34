// Quillop: the capture-device configuration program.
#include "CommonLibrary/CommandHelp.h"
#include "utilities/quillop/CQuillopApp.h"
#include "utilities/quillop/Quillop.help.h"

int main(int argc, char** argv) {
    // A help request ends here, before the application object exists; even status 0 counts as
    // answered.
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    CQuillopApp app;
    return app.Run(argc, argv);
}
