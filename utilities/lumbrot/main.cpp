// Lumbrot: the hotkey editor.
#include "utilities/lumbrot/CLumbrotApp.h"

int main(int argc, char** argv) {
    CLumbrotApp app;
    return app.Run(argc, argv);
}
