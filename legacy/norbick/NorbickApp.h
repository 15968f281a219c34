#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CommonLibrary/chxWinApp.h"

// The annotation manager library's application object, constructed when the
// library is loaded: it registers the six suite messages the library knows.
class CNorbickApp : public chxWinApp {
public:
    CNorbickApp();
    ~CNorbickApp() override;

    bool InitInstance() override;
    // The id of one of the registered names; 0 for any other name.
    uint32_t GetMessageId(std::string_view name) const;
    const std::vector<std::pair<std::string, uint32_t>>& GetRegisteredMessages() const { return messages_; }

    static CNorbickApp* GetApp();

private:
    std::vector<std::pair<std::string, uint32_t>> messages_;
};
