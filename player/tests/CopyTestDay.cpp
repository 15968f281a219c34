/*
 * Writes a small archive of one day to disk and reads such an archive back, so that a copy can be
 * held against its source. WriteCopyDay lays down the database, then the recordings, then the
 * sealed files, whose names are derived from the recordings already there. CopyEntries and
 * DecodeSession read the same day under whatever root they are given, source or copy, and
 * CompareDecoded takes two results of DecodeSession. They lean on the constants of the header,
 * where kT0 and the year, month and day have to name the same date.
 */
#include "player/tests/CopyTestDay.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <list>

#include "CommonLibrary/audioVideo/AudioDecoder.h"
#include "CommonLibrary/audioVideo/DecodedAudioChunk.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "CommonLibrary/audioVideo/session/AudioDecoderGroup.h"
#include "CommonLibrary/audioVideo/session/InterleavedAudioVideoDecoder.h"
#include "CommonLibrary/audioVideo/tests/Mp3Fixtures.h"
#include "platform/fmt/c_format.h"
#include "player/PlayerSession.h"
#include "player/tests/PlayerDay.h"
#include "tools/testsupport/temp_dir.h"

namespace copytest {

namespace {

player::ChxAnnotation* RecorderEntry(double utc, const std::string& text) {
    player::ChxAnnotation* a = playertest::MakeAnnotation(utc, 0, "Recorder", text);
    a->user = "Recorder";
    return a;
}

// Every channel's file at kT0 gets a sealed neighbour at kT0 + 40 named the
// same way ("<location>~<hex start>~...").
bool WriteSealedRecording(const std::string& recordings) {
    // The start second as eight hex digits: kT0 gives 6626a6ea and kT0 + 40 gives 6626a712. Both
    // have the same length, so the swap below leaves the rest of the name as it is.
    const std::string hex = plat::Format("%08x", static_cast<unsigned>(kT0));
    const std::string sealedHex = plat::Format("%08x", static_cast<unsigned>(kT0 + 40.0));
    int written = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(recordings)) {
        const std::string name = e.path().filename().string();
        // Recordings that start at kT0 + 20 do not match and get no neighbour. A sealed file
        // written during the walk is skipped as well, should the iterator reach it.
        if (e.path().extension() != ".mp3" || name.find("~" + hex + "~") == std::string::npos) continue;
        std::string sealedName = name;
        sealedName.replace(sealedName.find(hex), hex.size(), sealedHex);
        // Kept with its .mp3 ending, because WriteSealedFile takes this name besides the path
        // ending in .sealedAudio.
        const std::string original = sealedName;
        sealedName.replace(sealedName.size() - 4, 4, ".sealedAudio");
        if (!mediatest::WriteSealedFile((e.path().parent_path() / sealedName).string(), original, kT0 + 40.0,
                                        kT0 + 44.0, 4000))
            return false;
        ++written;
    }
    // A walk that matched nothing counts as a failure, or the day would silently lack its sealed
    // files.
    return written > 0;
}

}  // namespace

bool WriteCopyDay(const std::string& root) {
    if (!playertest::WriteDatabase(root, kLocation, kYear, kMonth, kDay,
                                   {playertest::MakeAnnotation(kT0 - 5.0, 0, "Clerk", "Before"),
                                    playertest::MakeAnnotation(kT0 + 1.0, 0, "Judge", "Opened"),
                                    playertest::MakeAnnotation(kT0 + 10.0, 0, "Clerk", "Recess"),
                                    RecorderEntry(kT0 + 21.0, "Recording Resumed"),
                                    playertest::MakeAnnotation(kT0 + 30.0, 0, "Clerk", "Later")}))
        return false;
    playertest::DaySpec day;
    day.root = root;
    day.location = kLocation;
    day.starts = {kT0, kT0 + 20.0};
    day.seconds = 4.0;
    day.withVideo = true;
    if (!playertest::WriteDay(day)) return false;
    return WriteSealedRecording(root + "/Recordings");
}

// A database that does not load gives an empty list, just like one without entries, so callers
// check the count. The strings are copied into the pairs and outlive the session loaded here.
std::vector<std::pair<std::string, std::string>> CopyEntries(const std::string& copyRoot) {
    std::vector<std::pair<std::string, std::string>> entries;
    player::ChxSession session;
    if (!player::ChxSession::LoadFromFolder(copyRoot + "/Databases", kLocation, kYear, kMonth, kDay, &session))
        return entries;
    for (int i = 0; i < session.GetAnnotationCount(); ++i) {
        const player::ChxAnnotation* a = session.GetAnnotation(i);
        entries.emplace_back(a->user, a->event);
    }
    return entries;
}

SessionRequest DayRequest(const std::string& root) {
    SessionRequest request;
    request.rootPath = root;
    request.location = kLocation;
    request.year = kYear;
    request.month = kMonth;
    request.day = kDay;
    return request;
}

// True means the position was set, not that anything was decoded: the maps may still be empty.
bool DecodeSession(const std::string& root, double from, double seconds, ChannelSamples* out) {
    const std::unique_ptr<PlayerSession> session = OpenPlayerSession(DayRequest(root));
    if (!session->info.opened || !session->decoder) return false;
    InterleavedAudioVideoDecoder* decoder = session->decoder.get();
    out->channels.assign(static_cast<size_t>(decoder->getAudioDecoderGroup()->getDecoderCount()), {});
    if (!decoder->setPositionByWallClockTime(from, AudioDecoder::kMoveForwardIntoNextFile, true)) return false;
    double reached = from;
    // Ends when the furthest chunk of any channel reaches from + seconds; the 400 calls bound a
    // decoder that keeps returning true without getting ahead.
    for (int call = 0; call < 400 && reached < from + seconds; ++call) {
        std::list<std::list<DecodedAudioChunk*>*> rounds;
        if (!decoder->getNextDecodedChunksAndFrames(1, &rounds, nullptr, true)) break;
        for (std::list<DecodedAudioChunk*>* round : rounds) {
            size_t channel = 0;
            for (DecodedAudioChunk* chunk : *round) {
                if (chunk && chunk->getBytesUsed() > 0 && channel < out->channels.size()) {
                    out->rate = chunk->getSampleRate();
                    const auto* samples = reinterpret_cast<const int16_t*>(chunk->getBuffer());
                    // The key of the chunk's first sample: 1713809130 s at 8000 Hz would give
                    // 13710473040000. Counting from the epoch lines up samples from files that
                    // were cut at different places.
                    const int64_t first = std::llround(chunk->getEpochTime() * chunk->getSampleRate());
                    const uint32_t count = chunk->getBytesUsed() / 2;
                    for (uint32_t i = 0; i < count; ++i) out->channels[channel][first + i] = samples[i];
                    reached = std::max(reached, chunk->getEpochTime() + chunk->getDuration());
                }
                // Counted for null and empty chunks too, so a silent channel does not shift the
                // ones behind it.
                ++channel;
            }
        }
        DeleteDecodedChunkRounds(&rounds);
    }
    return true;
}

// Looks up each sample of a in b, so the source belongs in a: a sample that only b has is not
// reported. The result is also "" when a has no sample in the range, which is why callers check
// *compared too.
std::string CompareDecoded(const ChannelSamples& a, const ChannelSamples& b, double from, double to,
                           int64_t* compared) {
    *compared = 0;
    if (a.channels.size() != b.channels.size())
        return plat::Format("%zu channels against %zu", a.channels.size(), b.channels.size());
    if (a.rate == 0 || a.rate != b.rate) return plat::Format("rates %u and %u", a.rate, b.rate);
    const double rate = a.rate;
    for (size_t c = 0; c < a.channels.size(); ++c) {
        for (const auto& [at, sample] : a.channels[c]) {
            // The bounds are rounded the same way as the keys, so a sample exactly at `from` is in
            // and one at `to` is out.
            if (at < std::llround(from * rate) || at >= std::llround(to * rate)) continue;
            const auto other = b.channels[c].find(at);
            if (other == b.channels[c].end())
                return plat::Format("channel %zu: sample at %.4f s missing", c, at / rate - kT0);
            if (other->second != sample)
                return plat::Format("channel %zu: at %.4f s %d against %d", c, at / rate - kT0, sample,
                                    other->second);
            ++*compared;
        }
    }
    return "";
}

bool WriteStandIn(const std::string& folder, const std::string& body) {
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/Drennick";
    if (!testsupport::WriteWholeFile(path, "#!/bin/sh\n" + body + "\n")) return false;
    // Without the execute permission the script could not be started as a program.
    return chmod(path.c_str(), 0755) == 0;
}

}  // namespace copytest
