// Splitting one media file at the edges of a time range: which case it is,
// where it is cut, the cut itself by the media library, the check that the
// pieces hold the original exactly, and what becomes of each piece.
#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <vector>

#include "CommonLibrary/audioVideo/CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/CompressedVideoFile.h"
#include "CommonLibrary/audioVideo/KelVorakMp3CompressedAudioFile.h"
#include "CommonLibrary/audioVideo/MediaWriteCallback.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "sealing/KelVorakEncryptedMediaFile.h"
#include "sealing/KelVorakSealingSession.h"
#include "sealing/PieceVerification.h"
#include "sealing/SealingFileSteps.h"
#include "sealing/SealingPartFiles.h"

namespace {

// Cases by where the file lies against [start - 2 s, end + 2 s].
enum class SplitCase { WhollyInside, FirstPortion, FinalPortion, RangeWithin };

// Times within this of each other are one instant (frame times are stored to
// the microsecond).
constexpr double kSameInstant = 1e-6;

// The cuts of the range rounded outwards to frame boundaries: startCut the
// boundary at or before start, endCut the one at or after end; a cut at the
// file's start or end (or beyond) is no cut. For MP3 the boundary found by
// positioning is stepped one frame outwards when it lies inside the range.
struct Cuts {
    bool atStart = false;
    bool atEnd = false;
    double startCut = 0.0;
    double endCut = 0.0;
};

Cuts AudioCuts(CompressedAudioFile* file, double fs, double fe, double start, double end) {
    Cuts cuts;
    const double frame = file->getFrameDuration();
    double t = 0.0;
    if (start > fs + kSameInstant && file->setPositionByEpochTime(start, KelVorakSealingSession::kSplitTolerance, &t)) {
        if (t > start + kSameInstant) t -= frame;
        cuts.atStart = t > fs + kSameInstant;
        cuts.startCut = t;
    }
    if (end < fe - kSameInstant && file->setPositionByEpochTime(end, KelVorakSealingSession::kSplitTolerance, &t)) {
        if (t < end - kSameInstant) t += frame;
        cuts.atEnd = t < fe - kSameInstant;
        cuts.endCut = t;
    }
    return cuts;
}

Cuts VideoCuts(const sealing::VideoFrames& frames, double start, double end, bool* ok) {
    Cuts cuts;
    const std::vector<double>& times = frames.times;
    *ok = !times.empty();
    if (!*ok) return cuts;
    // The frame on screen at start is the last at or before it.
    for (double t : times)
        if (t <= start + kSameInstant) cuts.startCut = t;
    cuts.atStart = cuts.startCut > times.front() + kSameInstant;
    for (double t : times) {
        if (t >= end - kSameInstant) {
            cuts.endCut = t;
            cuts.atEnd = true;
            break;
        }
    }
    return cuts;
}

// The pieces of one split, owned until the plan takes their paths.
template <typename File>
struct Pieces {
    std::unique_ptr<File> before, middle, after;
};

std::string BaseName(const std::string& path) {
    const std::string name = plat::path::FileName(path);
    return plat::path::ReplaceExtension(name, "");
}

// The record of the inside piece spans from its first frame to where the
// part after it starts (a video's last frame stays on screen until then).
template <typename File>
bool FinishSplit(File* file, Pieces<File>& pieces, const std::string& targetFolder, const char* sealedExtension,
                 const Cuts& cuts, SplitPlan* plan) {
    File* inside = pieces.middle ? pieces.middle.get() : file;
    inside->closeFile();
    if (pieces.before) pieces.before->closeFile();
    if (pieces.after) pieces.after->closeFile();
    const std::string originalFolder = plat::path::Parent(file->getPath());
    const std::string insidePath = inside->getPath();
    auto record = std::make_unique<KelVorakEncryptedMediaFile>();
    record->setOutputLocation(targetFolder, BaseName(insidePath) + "." + sealedExtension);
    record->setInputLocation(plat::path::Parent(insidePath), plat::path::FileName(insidePath));
    record->setOriginalLocation(originalFolder, plat::path::FileName(insidePath));
    record->setStartTime(inside->getStartTime());
    record->setEndTime(pieces.after || (pieces.middle && cuts.atEnd) ? std::max(inside->getEndTime(), cuts.endCut)
                                                                      : inside->getEndTime());
    plan->records.push_back(std::move(record));
    if (pieces.before) plan->partsToMove.push_back({pieces.before->getPath(), originalFolder, 0, {}});
    if (pieces.after) plan->partsToMove.push_back({pieces.after->getPath(), originalFolder, 0, {}});
    plan->filesToDelete.push_back(file->getPath());
    if (inside != file) plan->filesToDelete.push_back(insidePath);
    return true;
}

// The case of a file, narrowed by the cuts that really exist.
SplitCase CaseOf(double fs, double fe, double start, double end, const Cuts& cuts) {
    const bool startsInside = fs >= start - KelVorakSealingSession::kEdgeTolerance || !cuts.atStart;
    const bool endsInside = fe <= end + KelVorakSealingSession::kEdgeTolerance || !cuts.atEnd;
    if (startsInside) return endsInside ? SplitCase::WhollyInside : SplitCase::FirstPortion;
    return endsInside ? SplitCase::FinalPortion : SplitCase::RangeWithin;
}

const char* CaseLine(SplitCase c) {
    switch (c) {
        case SplitCase::WhollyInside: return "     - Entire file is in range, no split required.";
        case SplitCase::FirstPortion: return "     - First portion of file is in range, single split required.";
        case SplitCase::FinalPortion: return "     - Final portion of file is in range, single split required.";
        case SplitCase::RangeWithin: return "     - Range is entirely within file, double split required.";
    }
    return "";
}

// Runs the split of case c; the parts written are in pieces.
// With parts given, the split hands its parts' bytes to them (written, not
// flushed); without, the media library writes and flushes each part itself.
template <typename File>
bool RunSplit(File* file, SplitCase c, const Cuts& cuts, const std::string& folder, bool inRangeOnly,
              Pieces<File>* pieces, sealing::PartFiles* parts = nullptr) {
    const MediaWriteCallback callback = parts ? sealing::PartFiles::Receive : nullptr;
    File* before = nullptr;
    File* middle = nullptr;
    File* after = nullptr;
    bool ok = true;
    const float tolerance = KelVorakSealingSession::kSplitTolerance;
    if (c != SplitCase::WhollyInside) sealing::FileStep("split file", file->getPath());
    switch (c) {
        case SplitCase::WhollyInside: return true;
        case SplitCase::FirstPortion:
            ok = file->copyAndSplitAtEpochTime(cuts.endCut, folder, &middle, &after, tolerance, callback, parts,
                                               inRangeOnly ? kSplitFirstPart : kSplitAllParts);
            break;
        case SplitCase::FinalPortion:
            ok = file->copyAndSplitAtEpochTime(cuts.startCut, folder, &before, &middle, tolerance, callback, parts,
                                               inRangeOnly ? kSplitLastPart : kSplitAllParts);
            break;
        case SplitCase::RangeWithin:
            ok = file->copyAndSplitAtEpochTime(cuts.startCut, cuts.endCut, folder, &before, &middle, &after, tolerance,
                                               callback, parts, inRangeOnly ? kSplitMiddlePart : kSplitAllParts);
            break;
    }
    pieces->before.reset(ok ? before : nullptr);
    pieces->middle.reset(ok ? middle : nullptr);
    pieces->after.reset(ok ? after : nullptr);
    return ok;
}

template <typename File>
std::vector<std::string> WrittenPaths(const Pieces<File>& pieces) {
    std::vector<std::string> paths;
    for (const auto* piece : {pieces.before.get(), pieces.middle.get(), pieces.after.get()})
        if (piece) paths.push_back(piece->getPath());
    return paths;
}

template <typename File>
void RemoveWritten(Pieces<File>& pieces) {
    for (const std::string& path : WrittenPaths(pieces)) {
        sealing::FileStep("remove failed part", path);
        plat::fs::RemoveFile(path);
    }
    pieces = Pieces<File>();
}

// A seal of an MP3 file that a range edge cuts: only the parts outside the
// range are written (one single-cut split for each, its part handed to
// parts), checked against the original's bytes and recorded to go back; the
// inside piece is never written as a file: its record seals the original's
// bytes [insideStart, insideEnd) straight from the original, under the name
// the split would have given it. Nothing of the file lies in the range when
// *inside is false.
bool SplitAroundRange(KelVorakMp3CompressedAudioFile* file, const Cuts& cuts, const std::string& folder,
                      sealing::PartFiles* parts, SplitPlan* plan, bool* inside, std::string* reason) {
    const float tolerance = KelVorakSealingSession::kSplitTolerance;
    const std::string path = file->getPath();
    uint64_t size = 0;
    if (!plat::fs::FileSize(path, &size)) {
        *reason = "it cannot be read";
        return false;
    }
    sealing::FileStep("split file", path);
    std::unique_ptr<CompressedAudioFile> before, after;
    double insideTime = file->getStartTime();
    if (cuts.atStart) {
        CompressedAudioFile *first = nullptr, *last = nullptr;
        if (!file->copyAndSplitAtOffset(cuts.startCut, &insideTime, "", "", tolerance, nullptr, nullptr,
                                        kSplitAllParts, true) ||
            !file->copyAndSplitAtEpochTime(cuts.startCut, folder, &first, &last, tolerance,
                                           sealing::PartFiles::Receive, parts, kSplitFirstPart)) {
            delete first;
            delete last;
            *reason = file->getLastErrorText();
            return false;
        }
        before.reset(first);
        delete last;
    }
    if (cuts.atEnd) {
        CompressedAudioFile *first = nullptr, *last = nullptr;
        if (!file->copyAndSplitAtEpochTime(cuts.endCut, folder, &first, &last, tolerance, sealing::PartFiles::Receive,
                                           parts, kSplitLastPart)) {
            delete first;
            delete last;
            *reason = file->getLastErrorText();
            return false;
        }
        after.reset(last);
        delete first;
    }
    const uint64_t insideStart = before ? parts->bytesOf(before->getPath()) : 0;
    const uint64_t afterBytes = after ? parts->bytesOf(after->getPath()) : 0;
    const uint64_t insideEnd = size >= afterBytes ? size - afterBytes : 0;
    if ((cuts.atStart && !before) || (cuts.atEnd && !after) || insideEnd < insideStart) {
        *reason = "the split wrote no part outside the range";
        return false;
    }
    *inside = insideEnd > insideStart;
    if (!*inside) return true;
    // Each part that goes back holds the original's bytes where it stood.
    std::vector<SplitPartToMove> back;
    const std::string originalFolder = plat::path::Parent(path);
    for (const auto& [part, offset, length] : {std::tuple{before.get(), uint64_t{0}, insideStart},
                                                std::tuple{after.get(), insideEnd, afterBytes}}) {
        if (!part) continue;
        SplitPartToMove move{part->getPath(), originalFolder, length, {}};
        std::string why;
        if (!sealing::VerifyMp3Range(path, offset, length, move.partPath, &move.sha256, &why)) {
            *reason = "the split parts do not hold the original (" + why + ")";
            return false;
        }
        back.push_back(std::move(move));
    }
    for (const auto& part : {before.get(), after.get()})
        if (part) part->closeFile();
    const std::string extension = plat::path::Extension(path).substr(plat::path::Extension(path).empty() ? 0 : 1);
    const std::string insidePath =
        KelVorakMp3CompressedAudioFile::buildFileName(folder, file->getPrefix(), insideTime, file->getUtcOffsetFromName(),
                                                      static_cast<unsigned>(file->getFolderIndex()), file->getChannel(),
                                                      extension);
    // Its times as the piece's own name and bytes would give them.
    double insideStartTime = insideTime;
    std::string prefix;
    int utcOffset = 0, folderIndex = 0, channel = 0;
    KelVorakMp3CompressedAudioFile::parseFileName(insidePath, &prefix, &insideStartTime, &utcOffset, &folderIndex,
                                                  &channel);
    const MpegFrameHeader& header = file->getMpegFile().getFirstFrameHeader();
    const double insideSeconds =
        header.bitrateKbps ? static_cast<double>(insideEnd - insideStart) * 8.0 / (header.bitrateKbps * 1000.0) : 0.0;
    auto record = std::make_unique<KelVorakEncryptedMediaFile>();
    record->setOutputLocation(folder, BaseName(insidePath) + "." + KelVorakSealingSession::sealedExtensionOf(path));
    record->setInputLocation(originalFolder, plat::path::FileName(path));
    record->setInputRange(insideStart, insideEnd - insideStart);
    record->setOriginalLocation(originalFolder, plat::path::FileName(insidePath));
    record->setStartTime(insideStartTime);
    record->setEndTime(after ? std::max(insideStartTime + insideSeconds, cuts.endCut) : insideStartTime + insideSeconds);
    plan->records.push_back(std::move(record));
    for (SplitPartToMove& move : back) plan->partsToMove.push_back(std::move(move));
    plan->filesToDelete.push_back(path);
    return true;
}

}  // namespace

bool KelVorakSealingSession::processSplittingForOneAudioFile(CompressedAudioFile* file, double start, double end,
                                                             const std::string& targetFolder, SplitPlan* plan,
                                                             bool inRangeOnly) {
    if (!file || !plan) return false;
    status("   Processing splits for file : \"" + file->getPath() + "\" ...\n");
    const double fs = file->getStartTime();
    const double fe = file->getEndTime();
    const Cuts cuts = AudioCuts(file, fs, fe, start, end);
    const SplitCase c = CaseOf(fs, fe, start, end, cuts);
    status(CaseLine(c));
    auto* mp3 = dynamic_cast<KelVorakMp3CompressedAudioFile*>(file);
    if (!inRangeOnly && mp3 && c != SplitCase::WhollyInside) {
        sealing::PartFiles parts;
        bool inside = false;
        std::string reason;
        // Cut only where the range's edges lie inside the file.
        Cuts edges = cuts;
        edges.atStart = c == SplitCase::FinalPortion || c == SplitCase::RangeWithin;
        edges.atEnd = c == SplitCase::FirstPortion || c == SplitCase::RangeWithin;
        if (!SplitAroundRange(mp3, edges, targetFolder, &parts, plan, &inside, &reason)) {
            parts.removeAll();
            status("FAILED! " + file->getPath() + (reason.empty() ? "" : ": " + reason));
            return false;
        }
        if (!inside) parts.removeAll();  // nothing of the file lies in the range
        return true;
    }
    Pieces<CompressedAudioFile> pieces;
    if (!RunSplit(file, c, cuts, targetFolder, inRangeOnly, &pieces)) {
        RemoveWritten(pieces);
        status("FAILED! " + file->getPath() + (file->getLastErrorText().empty() ? "" : ": " + file->getLastErrorText()));
        return false;
    }
    if (c != SplitCase::WhollyInside && !pieces.middle) {  // nothing of the file lies in the range
        RemoveWritten(pieces);
        return true;
    }
    std::string reason;
    if (c != SplitCase::WhollyInside && !sealing::VerifyMp3Pieces(file->getPath(), WrittenPaths(pieces), !inRangeOnly,
                                                                  &reason)) {
        RemoveWritten(pieces);
        status("FAILED! " + file->getPath() + ": the split parts do not hold the original (" + reason + ")");
        return false;
    }
    return FinishSplit(file, pieces, targetFolder, sealedExtensionOf(file->getPath()), cuts, plan);
}

bool KelVorakSealingSession::processSplittingForOneVideoFile(CompressedVideoFile* file, double start, double end,
                                                             const std::string& targetFolder, SplitPlan* plan,
                                                             bool inRangeOnly) {
    if (!file || !plan) return false;
    status("   Processing any splits for file : \"" + file->getPath() + "\" ...\n");
    const double fs = file->getStartTime();
    const double fe = file->getEndTime();
    bool readable = false;
    sealing::VideoFrames frames;
    const Cuts cuts = sealing::ReadVideoFrames(file, &frames) ? VideoCuts(frames, start, end, &readable) : Cuts();
    const SplitCase c = CaseOf(fs, fe, start, end, cuts);
    Pieces<CompressedVideoFile> pieces;
    // A seal's parts are written unflushed, and made durable together.
    sealing::PartFiles parts;
    // What the split wrote goes once: through parts where they hold it.
    const auto removeWritten = [&] {
        if (inRangeOnly) {
            RemoveWritten(pieces);
        } else {
            parts.removeAll();
            pieces = {};
        }
    };
    std::string reason;
    bool ok = readable;
    if (ok) {
        status(CaseLine(c));
        ok = RunSplit(file, c, cuts, targetFolder, inRangeOnly, &pieces, inRangeOnly ? nullptr : &parts);
        if (!ok) reason = file->getLastErrorText();
    } else {
        reason = "its frames cannot be read";
    }
    if (ok && c != SplitCase::WhollyInside && !pieces.middle) {  // nothing of the file lies in the range
        removeWritten();
        return true;
    }
    if (ok && c != SplitCase::WhollyInside) {
        std::vector<CompressedVideoFile*> written;
        for (auto* piece : {pieces.before.get(), pieces.middle.get(), pieces.after.get()})
            if (piece) written.push_back(piece);
        ok = sealing::VerifyVideoPieces(frames, written, !inRangeOnly, &reason);
        if (!ok) reason = "the split parts do not hold the original (" + reason + ")";
    }
    if (!ok) {
        removeWritten();
        status("   Splitting for file FAILED! \"" + file->getPath() + "\"" + (reason.empty() ? "" : ": " + reason));
        status("   Splitting for file FAILED!");
        return false;
    }
    return FinishSplit(file, pieces, targetFolder, "sealedVideo", cuts, plan);
}
