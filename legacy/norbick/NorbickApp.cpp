/*
 * Builds the single application object while the library's static objects are initialized, and
 * answers name lookups from the list of message ids it registered then.
 */
#include "legacy/norbick/NorbickApp.h"

#include "platform/bus/suite_messages.h"
#include "platform/messages/message_target.h"

namespace {

struct LoadedApp {
    // InitInstance runs in this body, after the member app is fully constructed, so the message
    // names are already registered by then.
    LoadedApp() { app.InitInstance(); }
    CNorbickApp app;
};
LoadedApp theApp;

}  // namespace

CNorbickApp::CNorbickApp() : chxWinApp(std::string()) {
    for (const char* name : {plat::bus::kChunkReady, plat::bus::kClientClosing, plat::bus::kFileComplete,
                             plat::bus::kHotkeysUpdated, plat::bus::kStop, plat::bus::kStopServices})
        messages_.emplace_back(name, plat::msg::RegisterMessage(name));
}

CNorbickApp::~CNorbickApp() = default;

bool CNorbickApp::InitInstance() { return chxWinApp::InitInstance(); }

uint32_t CNorbickApp::GetMessageId(std::string_view name) const {
    for (const auto& [known, id] : messages_)
        if (known == name) return id;
    return 0;
}

CNorbickApp* CNorbickApp::GetApp() { return &theApp.app; }
