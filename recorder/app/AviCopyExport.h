#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IAmLoggable;
class QWidget;

// What the AVI copy export needs to know of the recording side; the main
// window answers it from its recording session.
class IFrameRecordingState {
public:
    virtual ~IFrameRecordingState() = default;
    virtual bool HasVirtualRecorder() const = 0;
    virtual bool IsFirstRecorderRecording() const = 0;
    // The first recorder's media folder (the job's "Recordings" folder).
    virtual std::string FirstRecorderMediaPath() const = 0;
    // The first recorder's virtual channels (the mix not counted); 0 without
    // a recorder.
    virtual int FirstRecorderChannelCount() const = 0;
};

// Copies today's AVI files of the first recorder (its folder
// "000/YYYYMMDD", searched recursively) into a folder the user picks (a
// missing one is made once the user agrees). Refused while recording and
// when the folder has less free space than the files need; a failed copy
// stops at that file (files copied before it stay). Every outcome is a
// message box; returns the files copied.
class AviCopyExport {
public:
    // Free bytes available to this user on the file system of a folder.
    using FreeSpaceProbe = std::function<bool(const std::string& folder, uint64_t* freeBytes)>;

    AviCopyExport(QWidget* parent, IAmLoggable* log);
    void SetFreeSpaceProbe(FreeSpaceProbe probe) { freeSpace_ = std::move(probe); }
    // dateCompact: today's local date "YYYYMMDD".
    std::vector<std::string> Run(const IFrameRecordingState* state, const std::string& dateCompact);

private:
    QWidget* parent_;
    IAmLoggable* log_;
    FreeSpaceProbe freeSpace_;
};
