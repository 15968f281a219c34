// Quillop: the capture-device configuration program.
#include "utilities/quillop/CQuillopApp.h"

int main(int argc, char** argv) {
    CQuillopApp app;
    return app.Run(argc, argv);
}
