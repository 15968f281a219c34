// Wendrow: the media exporter program.
#include "export/exporter/gui/CWendrowApp.h"

int main(int argc, char** argv) {
    CWendrowApp app;
    return app.Run(argc, argv);
}
