#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"

namespace mediatest {

// Ends logging to the media debug log and returns what the file at path holds.
inline std::string FinishedDebugLog(const std::string& path) {
    AvDebugLogger::getInstance()->disableLoggingToFile();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace mediatest
