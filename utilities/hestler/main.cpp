// Hestler: the startup manager.
#include "utilities/hestler/CHestlerApp.h"

int main(int argc, char** argv) {
    CHestlerApp app;
    return app.Run(argc, argv);
}
