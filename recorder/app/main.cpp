// Ostravel: the recorder program.
#include "CommonLibrary/CommandHelp.h"
#include "recorder/app/CRecorder2App.h"
#include "recorder/app/Ostravel.help.h"

int main(int argc, char** argv) {
    // A help request is answered here and ends the program before the application object is built.
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    CRecorder2App app;
    return app.Run(argc, argv);
}
