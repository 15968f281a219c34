#pragma once
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "recorder/network/NetworkSettings.h"

// One read or save of the machine configuration, done on the window's
// configuration worker on an object of its own and handed back to the GUI
// thread whole: the window's own configuration is only touched there.
struct FrameConfigurationJob {
    // What was read (and saved); never null.
    std::shared_ptr<CCoreRecorderConfig> config = std::make_shared<CCoreRecorderConfig>();
    // The read could use the settings file; why not when it could not.
    bool read = false;
    std::string problem;
    // A save was made, and whether it reached the disk.
    bool saveTried = false;
    bool saved = false;
    // The network services' copy of what was saved (null unless saved).
    std::unique_ptr<CCoreRecorderConfig> forNetwork;
    // The network services' local settings, read with the configuration
    // at the start, and a line for each value that kept its default.
    NetworkSettings network;
    std::vector<std::string> networkNotes;
};
