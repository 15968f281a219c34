#pragma once
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommonLibrary/BackgroundOperation.h"
#include "platform/messages/qt_target.h"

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
// when the folder has less free space than the files need.
//
// The search, the space check and the copies run on a worker of their own;
// the window shows a progress dialog meanwhile and keeps answering. Its
// Cancel stops the copy: the files copied before stay, the file being
// copied never appears at its destination (a copy is written under a
// temporary name). A failed copy stops at that file, names it and keeps the
// files copied before. Every outcome ends in a message box.
class AviCopyExport {
public:
    // Free bytes available to this user on the file system of a folder
    // (asked on the worker).
    using FreeSpaceProbe = std::function<bool(const std::string& folder, uint64_t* freeBytes)>;

    struct Outcome {
        enum class End { Copied, NotEnoughSpace, Failed, Cancelled };
        End end = End::Copied;
        std::string folder;
        std::vector<std::string> copied;
        // Failed, Cancelled: the file being copied.
        std::string stoppedAt;
        uint64_t needed = 0, available = 0;
    };

    AviCopyExport(QWidget* parent, IAmLoggable* log);
    // A copy still running is cancelled and waited for (one piece at most).
    ~AviCopyExport();
    AviCopyExport(const AviCopyExport&) = delete;
    AviCopyExport& operator=(const AviCopyExport&) = delete;

    void SetFreeSpaceProbe(FreeSpaceProbe probe) { freeSpace_ = std::move(probe); }
    // Called on the worker after every piece of a file is written (tests
    // hold the copy there). Set while no copy runs.
    void SetPieceHookForTesting(std::function<void(const std::string& file, uint64_t copied)> hook) {
        pieceHook_ = std::move(hook);
    }

    // dateCompact: today's local date "YYYYMMDD". True when the copy
    // started; its end arrives later. While a copy runs, a second export
    // only brings its dialog to the front.
    bool Run(const IFrameRecordingState* state, const std::string& dateCompact);
    bool Running() const { return operation_.Running(); }
    // What the progress dialog's Cancel does.
    void Cancel();
    // The progress dialog of the copy under way (null otherwise).
    QProgressDialog* GetProgressDialog() const { return dialog_.data(); }
    // Exports ended, and how the last one ended (null before the first).
    int GetEndedCount() const { return ended_; }
    const Outcome* GetLastOutcome() const { return last_.get(); }

    static constexpr const char* kTitle = "Export AVI";

private:
    struct Progress;
    void OnProgress(const Progress& progress);
    void OnEnded();
    void Report(const Outcome& outcome);

    QWidget* parent_;
    IAmLoggable* log_;
    FreeSpaceProbe freeSpace_;
    std::function<void(const std::string&, uint64_t)> pieceHook_;
    plat::msg::QtTarget target_;
    QPointer<QProgressDialog> dialog_;
    std::atomic<bool> cancel_{false};
    // A progress message is on its way: no second one is posted until it
    // was handled, so a fast copy does not flood the window.
    std::atomic<bool> progressPending_{false};
    // OnProgress is setting the bar (see the ended message's handler).
    bool inProgress_ = false;
    std::shared_ptr<Outcome> running_;
    std::unique_ptr<Outcome> last_;
    int ended_ = 0;
    // Declared last: destroyed first, so a worker still running ends before
    // what it uses goes.
    BackgroundOperation operation_;
};
