// Hestler: the startup manager.
#include "CommonLibrary/CommandHelp.h"
#include "utilities/hestler/CHestlerApp.h"
#include "utilities/hestler/Hestler.help.h"

// Answers a help request with its own exit status; otherwise the application's result becomes the
// exit status.
int main(int argc, char** argv) {
    if (const auto status = AnswerHelp(argc, argv, kProgramHelp)) return *status;
    CHestlerApp app;
    return app.Run(argc, argv);
}
