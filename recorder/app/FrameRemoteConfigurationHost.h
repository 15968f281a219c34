#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/messages/message_target.h"
#include "recorder/network/IRemoteConfigurationHost.h"

class IAmLoggable;

// The main frame as the network services see it. The frame's own
// configuration belongs to the GUI thread (and the engine thread while a
// session opens), so the network threads work on a copy read back from
// CoreRecorderConfig.xml, which the frame replaces after every save.
//
// A remote write has already replaced the file when LoadConfig is called:
// the copy is read back at once (later reads answer with it) and the frame
// is told through a message posted to its target, so the frame's own reload
// runs on the GUI thread. Every call is safe from any thread.
class FrameRemoteConfigurationHost : public IRemoteConfigurationHost {
public:
    // frame: the frame's message target; reloadMessage is posted there after
    // a remote write. logger (may be null) must outlive this object.
    FrameRemoteConfigurationHost(plat::msg::TargetId frame, uint32_t reloadMessage, IAmLoggable* logger);

    // Reads the copy back from the file. False when the file could not be
    // read; the previous copy stays.
    bool Refresh();
    // The copy becomes config (the frame's copy of what it has just saved;
    // null is ignored).
    void Replace(std::unique_ptr<CCoreRecorderConfig> config);

    void WithConfiguration(const std::function<void(CCoreRecorderConfig*)>& use) override;
    bool LoadConfig() override;
    void EnumerateASIODrivers(PackableObjectCollection* out) override;
    // The capture devices the wave-input driver can use.
    void EnumerateWaveInDrivers(PackableObjectCollection* out) override;

private:
    const plat::msg::TargetId frame_;
    const uint32_t reloadMessage_;
    IAmLoggable* const logger_;
    std::mutex lock_;
    std::unique_ptr<CCoreRecorderConfig> config_;
};
