/*
 * Holds the library's single application object and its table of message ids. Loading the library
 * constructs theApp, whose constructor registers each name and stores the id; GetMessageId then
 * searches that table.
 */
#include "common/SelmarkApp.h"

#include "platform/bus/suite_messages.h"
#include "platform/messages/message_target.h"

namespace {

// Constructed when the library is loaded, destroyed when it is unloaded.
struct LoadedApp {
    // The member app is already constructed when this body runs, so InitInstance finds the
    // messages registered.
    LoadedApp() { app.InitInstance(); }
    CSelmarkApp app;
};
LoadedApp theApp;

}  // namespace

CSelmarkApp::CSelmarkApp() {
    for (const char* name : {plat::bus::kChunkReady, plat::bus::kFileComplete, plat::bus::kStop,
                             plat::bus::kHotkeysUpdated, plat::bus::kClientClosing, plat::bus::kStopServices,
                             plat::bus::kAddAnnotation})
        messages_.emplace_back(name, plat::msg::RegisterMessage(name));
}

bool CSelmarkApp::InitInstance() { return true; }

uint32_t CSelmarkApp::GetMessageId(std::string_view name) const {
    for (const auto& [known, id] : messages_)
        if (known == name) return id;
    return 0;
}

CSelmarkApp* CSelmarkApp::GetApp() { return &theApp.app; }
