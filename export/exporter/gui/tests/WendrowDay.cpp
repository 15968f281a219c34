#include "export/exporter/gui/tests/WendrowDay.h"

#include <gtest/gtest.h>

#include "CommonLibrary/audioVideo/hxv/tests/HxvTestFiles.h"
#include "CommonLibrary/audioVideo/tests/EngineChannelFile.h"

namespace wendrowtest {

std::vector<std::vector<std::string>> RecordDay(const std::string& root, const std::string& label, double start) {
    std::vector<std::vector<std::string>> files;
    mediatest::EngineRecording recording(root, label, 2, false);
    for (const Recording& day : kDay) {
        const Recording r{day.start - kStart + start, day.seconds};
        EXPECT_TRUE(recording.Start(r.start));
        EXPECT_TRUE(recording.Append(r.seconds));
        EXPECT_TRUE(recording.Stop());
        files.push_back(recording.Paths());
        WriteRecorderVideo(root, r.start, 10.0, static_cast<int>(r.seconds * 10),
                           [](int i) { return PlainJpeg(160, 120, (i * 8) % 256); }, label);
    }
    return files;
}

}  // namespace wendrowtest
