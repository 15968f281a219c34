#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The common library's application object, one per process, constructed
// when the library is loaded: it registers the suite's messages that the
// library's classes post and receive, so their ids are known before any
// object of the library exists.
class CSelmarkApp {
public:
    CSelmarkApp();
    virtual ~CSelmarkApp() = default;
    CSelmarkApp(const CSelmarkApp&) = delete;
    CSelmarkApp& operator=(const CSelmarkApp&) = delete;

    // Load-time setup after construction; true.
    virtual bool InitInstance();
    // The id of one of the registered message names; 0 for any other name.
    uint32_t GetMessageId(std::string_view name) const;
    const std::vector<std::pair<std::string, uint32_t>>& GetRegisteredMessages() const { return messages_; }

    // The library's application object.
    static CSelmarkApp* GetApp();

private:
    std::vector<std::pair<std::string, uint32_t>> messages_;
};
