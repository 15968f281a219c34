#pragma once
#include <string>
#include <vector>

class AudioDecoderGroup;

// How far a channel file's audio may run when a day is mixed: a file starts
// at the time in its name and holds no more than the time up to the next
// file of its channel; the last file of a channel, no more than the files the
// other channels began at the same time (within a second: the same
// recording) hold. A file whose frames claim more (a damaged file of
// repeated frame headers decodes to several times its length; a file holding
// its bytes twice) is read only that far. A second of slack is allowed
// before anything is cut.
//
// For the mix-down only, which reads the day as it stands: the sealer and
// the copy never limit a file (a split of a limited file would leave out
// its end).
namespace channelfileends {

inline constexpr double kSlackSeconds = 1.0;
// Files of two channels that start this close together are one recording.
inline constexpr double kSameRecordingSeconds = 1.0;

struct Cut {
    std::string path;
    double heldSeconds = 0.0;     // what the file's frames hold
    double allowedSeconds = 0.0;  // what its name and its neighbours allow
};

// Limits the readable files of every channel of group as above; what was cut.
std::vector<Cut> LimitToNeighbours(AudioDecoderGroup* group);

// The day's frames are 16 kHz mono, as the recorder writes them and the mix
// encodes them. A file of frames of another rate or of two channels would be
// decoded to samples the mix takes for 16 kHz mono ones: 44.1 kHz frames
// stretch their time nearly threefold. Such a file is read no further than
// its start (it adds nothing); each one left out, with its format.
struct OtherFormat {
    std::string path;
    std::string format;  // "44100 Hz stereo"
};
inline constexpr unsigned kDaySampleRate = 16000;
std::vector<OtherFormat> LeaveOutOtherFormats(AudioDecoderGroup* group);

// How much of the day the readable files of group cover together: the
// union of their spans, each from the time in its name for as long as its
// (limited) frames run, in seconds; the number of those files in *files.
// What the mix may hold, less the codecs' lead and rounding per file.
double CoveredSeconds(AudioDecoderGroup* group, size_t* files);

}  // namespace channelfileends
