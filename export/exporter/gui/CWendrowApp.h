#pragma once
#include <memory>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/PlainTextLogWriter.h"

// Wendrow, the media exporter: started by the recorder (no arguments are
// read) after it wrote ExporterSettings.xml, it starts its process log
// (files in "log" beside the program), runs "Export Status" over the
// settings file and ends when that dialog closes. Exit code 0.
class CWendrowApp {
public:
    CWendrowApp();
    ~CWendrowApp();
    int Run(int argc, char** argv);
    // The settings file read: ExporterSettings.xml in the settings folder.
    static std::string SettingsFile();

private:
    PlainTextLogWriter logWriter_;
    std::unique_ptr<IAmLoggable> logger_;
};
