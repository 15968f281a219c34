#pragma once
// A recorded day to copy in tests, and what tests read back from a copy.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "player/CopySegments.h"
#include "player/PlayerSession.h"

namespace copytest {

constexpr double kT0 = 1713809130.0;  // 2024-04-22 18:05:30 UTC
constexpr const char* kLocation = "Court 4";
constexpr int kYear = 2024, kMonth = 4, kDay = 22;
// Segment A lies in the first recording; segment B reaches from it across
// the gap into the second one.
constexpr CopySegment kSegmentA{kT0, kT0 + 2.0};
constexpr CopySegment kSegmentB{kT0 + 3.0, kT0 + 22.0};
// Where only sealed files lie (one per channel).
constexpr CopySegment kSealedOnly{kT0 + 39.0, kT0 + 45.0};

// The day under <root>: recordings of four channels with video at kT0 and
// kT0 + 20 (4 s each), every channel sealed at kT0 + 40; annotations of
// users at kT0 - 5, kT0 + 1, kT0 + 10 and kT0 + 30, and the recorder's own
// at kT0 + 21.
bool WriteCopyDay(const std::string& root);

// The day's session under root, as the player asks for it.
SessionRequest DayRequest(const std::string& root);

// The (user, event) of each entry of the copy's database, in order.
std::vector<std::pair<std::string, std::string>> CopyEntries(const std::string& copyRoot);

// Decoded samples of every channel of the session under root from `from`
// on for about `seconds`: per channel, the samples keyed by their time in
// whole samples (at the decoded rate) from the epoch.
struct ChannelSamples {
    uint32_t rate = 0;
    std::vector<std::map<int64_t, int16_t>> channels;
};
bool DecodeSession(const std::string& root, double from, double seconds, ChannelSamples* out);

// Compares what both decode over [from, to): the count of samples compared
// in *compared; "" when they agree, otherwise where they differ.
std::string CompareDecoded(const ChannelSamples& a, const ChannelSamples& b, double from, double to,
                           int64_t* compared);

// A stand-in mix-down program in folder: a script that runs body.
bool WriteStandIn(const std::string& folder, const std::string& body);

}  // namespace copytest
