// A second program on the bus for the bus tests: reports on stdout what it
// receives and answers copy-data calls. Prints "ready" once it listens.
// Ends on "Kestrane2_Stop". "--broadcast NAME..." broadcasts the names in
// order once it listens (and stays, so that receivers can still check who
// sent them).
// "--hotkey ID KEY" calls the player's hot-key method once, prints
// "hotkey true", "hotkey false" or "hotkey none" (no answer) and ends;
// "connected" comes first when the peer got onto the bus at all.
// "--as-uid UID" first makes the peer a process of that user (root only).
#include <grp.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/qt_target.h"

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--as-uid") {
        const auto uid = static_cast<uid_t>(std::strtoul(argv[2], nullptr, 10));
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
            std::printf("error cannot become user %u\n", static_cast<unsigned>(uid));
            return 2;
        }
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    QCoreApplication app(argc, argv);
    if (argc > 3 && std::string(argv[1]) == "--hotkey") {
        if (QDBusConnection::sessionBus().isConnected()) std::printf("connected\n");
        const auto answer = plat::bus::SuiteBus::SendHotkey(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                                                            static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                                                            20000);
        std::printf("hotkey %s\n", !answer ? "none" : *answer ? "true" : "false");
        return 0;
    }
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
    if (serve && !bus.ServeCopyData([](uint32_t dwData, const std::string& bytes, std::string* reason) {
            std::printf("copydata %u %s\n", dwData, bytes.c_str());
            std::fflush(stdout);
            if (dwData == plat::bus::kCopyDataAnnotation && bytes.rfind("<annotation", 0) == 0) return true;
            *reason = "not an annotation";
            return false;
        })) {
        std::printf("error %s\n", bus.LastError().c_str());
        return 2;
    }
    // The name is asked for without waiting for the bus's answer; asking the
    // bus who holds it comes after, so "ready" means the peer serves.
    if (serve && !bus.IsServing()) {
        std::printf("error the recorder's name is held by another\n");
        return 2;
    }
    for (int i = 2; argc > 2 && std::string(argv[1]) == "--broadcast" && i < argc; ++i) {
        if (!bus.Broadcast(argv[i])) {
            std::printf("error %s\n", bus.LastError().c_str());
            return 2;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
