// Ostravel: the recorder program.
#include "recorder/app/CRecorder2App.h"

int main(int argc, char** argv) {
    CRecorder2App app;
    return app.Run(argc, argv);
}
