/*
 * Plays a sorted list of files as one stream. The iterator current marks the file being read:
 * getNextFrame moves it on at a file's end, setPositionByWallClockTime moves it to the file
 * holding a time, and removing the files puts it back to the list's end, which stands for no file.
 * Inserting leaves it in place, as list iterators survive insertion. The set of paths mirrors the
 * list to catch duplicates. Methods call one another while holding the lock, so the mutex has to
 * be recursive.
 */
#include "CommonLibrary/audioVideo/hxv/VideoDecoder.h"

#include <iterator>

#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/WallClockTime.h"

VideoDecoder::VideoDecoder() : VideoDecoder([] { return WallClockTime().ToDouble(); }) {}

// The header declares files before current, so the list exists when its end is taken here.
VideoDecoder::VideoDecoder(Clock clock) : current(files.end()), clock(std::move(clock)) {}

VideoDecoder::~VideoDecoder() { removeAllFilesFromDecodeList(); }

void VideoDecoder::addFileToDecodeList(CompressedVideoFile* file) {
    plat::MutexLock lock(mutex);
    CHECK_POINTER(file);
    if (!paths.insert(file->getPath()).second) {
        delete file;
        return;
    }
    // Before the files that start at the same time or later. Files mostly
    // come in start order, so the place is sought from the end.
    const double start = file->getStartTime();
    auto at = files.end();
    while (at != files.begin() && (*std::prev(at))->getStartTime() >= start) --at;
    files.insert(at, file);
    // A file later inserted ahead of current is not reached by getNextFrame, which moves forward;
    // positioning by time can still select it.
    if (files.size() == 1 && current == files.end()) current = files.begin();
}

bool VideoDecoder::fileNameIsInDecodeList(const std::string& path) {
    plat::MutexLock lock(mutex);
    return paths.count(path) != 0;
}

bool VideoDecoder::moveToNextFile() {
    plat::MutexLock lock(mutex);
    if (current == files.end() || std::next(current) == files.end()) return false;
    ++current;
    return true;
}

VideoSegmentFrame* VideoDecoder::getNextFrame(bool* endOfData, bool compressed) {
    plat::MutexLock lock(mutex);
    bool ended = false;
    VideoSegmentFrame* frame = nullptr;
    if (current == files.end()) {
        ended = true;
    } else {
        for (;;) {
            CHECK_POINTER(*current, nullptr);
            bool fileEnd = false;
            frame = nullptr;
            if ((*current)->getNextFrame(&frame, &fileEnd, compressed)) break;
            if (!moveToNextFile()) {
                ended = true;
                break;
            }
            // The file may have been read or positioned earlier, so it is wound back to its first
            // frame.
            float actual = 0.0f;
            (*current)->setPositionByTimeOffsetFromStart(0.0f, 1.0f, &actual);
        }
    }
    if (endOfData) *endOfData = ended;
    return frame;
}

bool VideoDecoder::setPositionByWallClockTime(double epochTime, float tolerance) {
    plat::MutexLock lock(mutex);
    for (auto it = files.begin(); it != files.end(); ++it) {
        CHECK_POINTER(*it, false);
        const double start = (*it)->getStartTime();
        // Both ends count: with files covering 100 to 110 and 110 to 120, time 110 picks the
        // first. If that file fails to position, later ones are not tried and current stays.
        if (start <= epochTime && epochTime <= start + static_cast<double>((*it)->getDuration())) {
            double actual = 0.0;
            const bool result = (*it)->setPositionByEpochTime(epochTime, tolerance, &actual);
            if (result) current = it;
            return result;
        }
    }
    return false;
}

bool VideoDecoder::getAllFilesInTimeRange(double start, double end, std::list<CompressedVideoFile*>* out,
                                          bool containedOnly) {
    plat::MutexLock lock(mutex);
    CHECK_POINTER(out, false);
    bool any = false;
    for (CompressedVideoFile* file : files) {
        CHECK_POINTER(file, false);
        if (file->overlapsTimeRange(start, end, containedOnly)) {
            out->push_back(file);
            any = true;
        }
    }
    return any;
}

bool VideoDecoder::refreshAllFileInformation(double windowSeconds) {
    plat::MutexLock lock(mutex);
    const double now = clock();
    bool result = true;
    for (CompressedVideoFile* file : files) {
        CHECK_POINTER(file, false);
        // openForReading stands first in the && so that it runs even after another file failed.
        // With a window of 60 and the clock at 1000, a file started at 950 is re-read and one
        // started at 940 is not.
        if (now - file->getStartTime() < windowSeconds) result = file->openForReading() && result;
    }
    return closeAllFilesExceptCurrent() && result;
}

void VideoDecoder::removeAllFilesFromDecodeList() {
    plat::MutexLock lock(mutex);
    for (CompressedVideoFile* file : files) delete file;
    files.clear();
    paths.clear();
    current = files.end();
}

bool VideoDecoder::closeAllFilesExceptCurrent() {
    plat::MutexLock lock(mutex);
    bool result = true;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it != current) result = (*it)->closeFile() && result;
    return result;
}

int VideoDecoder::getFileCount() {
    plat::MutexLock lock(mutex);
    return static_cast<int>(files.size());
}
