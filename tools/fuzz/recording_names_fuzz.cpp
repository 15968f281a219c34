// Fuzz target: the readers of recorded media file names and paths, which
// meet every name found in a recordings folder.
#include <cmath>
#include <cstdint>
#include <string>

#include "CommonLibrary/RecordingFileNames.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "tools/fuzz/support/FuzzSupport.h"

// The same text goes to several readers in turn, and they share the output variables, so a later
// call can start with values an earlier one left behind. Results are checked only after a reader
// returns true.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // Built with an explicit length, so NUL bytes inside the input stay part of the name.
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string extension, prefix, root, fileName, recordings;
    int folderIndex = 0, streamCode = 0, utcOffset = 0, year = 0, month = 0, day = 0;
    double startTime = 0.0;
    bool hasMilliseconds = false;
    if (ParseMediaFileName(text, extension, prefix, folderIndex, streamCode, utcOffset, startTime, hasMilliseconds))
        fuzz::Check(std::isfinite(startTime), "a file name gives a start time that is not finite");
    // The result is ignored on purpose: a refusal is fine here, and the call only has to survive
    // the text.
    ParseRecordingFileName(text, fileName, year, month, day, prefix, folderIndex, recordings, root);
    if (ParseRecordingFilePath(text, root, fileName, extension, year, month, day, prefix, folderIndex, recordings,
                               streamCode, utcOffset, startTime, hasMilliseconds)) {
        fuzz::Check(std::isfinite(startTime), "a path gives a start time that is not finite");
        // Root and recordings folder are pieces of the input, so neither may outgrow it.
        fuzz::Check(root.size() <= text.size() && recordings.size() <= text.size(),
                    "a path's parts are longer than the path");
    }

    // A channel file's path or name that the ciphers take is one the lenient
    // reader reads alike, with every field a writer writes.
    ChannelFilePath channelPath;
    if (ReadChannelFilePath(text, &channelPath)) {
        MediaFileNameFields lenient;
        fuzz::Check(ReadMediaFileName(channelPath.fileName, &lenient), "a channel file name the reader refuses");
        // The start times are compared exactly, without a tolerance, so both readers must arrive
        // at the same double; a NaN would fail too, since it never equals itself.
        fuzz::Check(lenient.startTime == channelPath.name.startTime && lenient.prefix == channelPath.name.prefix &&
                        lenient.streamCode == channelPath.name.streamCode,
                    "a channel file name read two ways");
        // A strict name has a prefix and five or six fields, and its milliseconds stop at 999.
        fuzz::Check(!channelPath.name.prefix.empty() && channelPath.name.fieldCount >= 5 &&
                        channelPath.name.fieldCount <= 6 && channelPath.name.milliseconds <= 999,
                    "a channel file name without its fields");
        // The day folder is exactly eight characters long, the channel folder three or more.
        fuzz::Check(channelPath.dayFolder.size() == 8 && channelPath.channelFolder.size() >= 3,
                    "a channel file path without its folders");
    }
    MediaFileNameFields channelName;
    if (ReadChannelFileName(text, &channelName))
        fuzz::Check(std::isfinite(channelName.startTime), "a channel file name gives a start time that is not finite");

    double channelStart = 0.0;
    int channel = 0;
    if (KelVorakMp3CompressedAudioFile::parseFileName(text, &prefix, &channelStart, &utcOffset, &folderIndex,
                                                       &channel))
        fuzz::Check(std::isfinite(channelStart), "a channel file name gives a start time that is not finite");
    return 0;
}
