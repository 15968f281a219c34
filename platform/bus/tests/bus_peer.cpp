// A second program on the bus for the bus tests: reports on stdout what it
// receives and answers copy-data calls. Prints "ready" once it listens.
// Ends on "Kestrane2_Stop". "--broadcast NAME" broadcasts NAME once it
// listens (and stays, so that receivers can still check who sent it).
#include <QCoreApplication>
#include <cstdio>

#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/qt_target.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    plat::bus::SuiteBus bus;
    plat::msg::QtTarget target;
    for (const char* name : plat::bus::kSuiteMessageNames) {
        const uint32_t id = plat::msg::RegisterMessage(name);
        target.On(id, [name](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t {
            std::printf("message %s\n", name);
            std::fflush(stdout);
            if (std::string(name) == plat::bus::kStop) QCoreApplication::exit(0);
            return 0;
        });
        bus.Deliver(name, target.Id());
    }
    if (!bus.Connect()) {
        std::printf("error %s\n", bus.LastError().c_str());
        return 2;
    }
    const bool serve = argc > 1 && std::string(argv[1]) == "--serve";
    if (serve && !bus.ServeCopyData([](uint32_t dwData, const std::string& bytes) {
            std::printf("copydata %u %s\n", dwData, bytes.c_str());
            std::fflush(stdout);
            return dwData == plat::bus::kCopyDataAnnotation && bytes.rfind("<annotation", 0) == 0;
        })) {
        std::printf("error %s\n", bus.LastError().c_str());
        return 2;
    }
    if (argc > 2 && std::string(argv[1]) == "--broadcast" && !bus.Broadcast(argv[2])) {
        std::printf("error %s\n", bus.LastError().c_str());
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
