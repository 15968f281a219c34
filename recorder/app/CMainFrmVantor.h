#pragma once
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/IAmLoggable.h"
#include "platform/bus/suite_bus.h"
#include "platform/gui/background_worker.h"
#include "platform/gui/started_programs.h"
#include "platform/gui/virtual_keys.h"
#include "platform/messages/qt_target.h"
#include "platform/proc/process.h"
#include "recorder/app/StatusBox_CWnd.h"
#include "recorder/network/CopyDataAnnotation.h"

class AnnotateDialog;
class FrameRemoteConfigurationHost;
class RecorderNetworkServices;
class HeadlessRecorderApplication;
class RecordingSession;
struct RecordingSessionStatus;
struct RecordingSessionSettings;
struct NetworkSettings;
class IFrameRecordingState;
class ChxAnnotation;
class XmlPacker;
class CRecorderConfig;
class GUI_VirtualRecorder_CWnd;
class StatusBox_CWnd;
class VideoDisplayWindow;
class SessionRecordingState;
class CVirtualRecorder;
class CQAudioElement;
class QTimer;
namespace plat::gui {
class ChildExitWatcher;
}
class CaptureDeviceLister;
struct FrameLiveState;
class PackableObjectCollection;
class LostAudioBanner;
class LostAudioNotice;
class BackgroundOperation;
class AviCopyExport;
class QLabel;
struct FrameConfigurationJob;

// The recorder's only top-level window and the owner of its children (the
// recorder panel, the annotation strip, the status box, the video window).
//
// Posted messages reach it through its message target (Target()) on the GUI
// thread; menu commands go through one table (OnCommand) by id; key events
// of every window of the program reach the annotation strip first and are
// then dispatched as usual. Registered messages and copy-data calls arrive
// over the suite bus. Everything runs on the GUI thread.
//
// Recording itself goes through the engine's recording session: SystemStart
// loads the configuration and opens the session on the session's engine
// thread; the record and stop commands ask it to start and stop; its
// completions arrive as posted messages. The GUI thread never waits for the
// device or the disk. A close while recording stops the session first and
// closes once every file is complete; the session's teardown then runs on
// the close worker while the window shows "Closing ...".
class CMainFrmVantor : public QMainWindow, public IAmLoggable {
public:
    CMainFrmVantor(std::string root, std::string jobDescription);
    ~CMainFrmVantor() override;

    // Title, icon and menu, then the children (OnCreate). True when built.
    bool LoadFrame();

    std::string GetJobDescription() const { return jobDescription_; }
    std::string GetRootFolder() const { return root_; }
    const std::string& GetStartupErrorText() const { return startupErrorText_; }
    plat::msg::TargetId Target() const { return target_.Id(); }

    void ShowAnnotationsWindow(bool show);
    void RecalcFrameLayout();
    // Where a frame (with a window of besideWidth docked on its right) stands
    // wholly inside a screen's area, moved as little as it can be.
    static QPoint FitOnScreen(const QRect& frame, int besideWidth, const QRect& area);
    // A panel for a recorder, stacked below the panels made before it.
    GUI_VirtualRecorder_CWnd* CreateRecorderPanel(const CRecorderConfig* recorderConfig);
    void ApplyWindowPlacement();

    // The orderly close without asking about an active recording: recordings
    // are stopped, the system stopped and the other programs told.
    void CloseWithoutQuestion();
    // The close has begun and not yet ended (the services end off the GUI
    // thread meanwhile); the notice the window shows then (null before).
    bool IsClosing() const { return closing_ && !closed_; }
    QLabel* GetClosingNotice() const { return closingNotice_; }
    static constexpr const char* kClosingText = "Closing ...";
    // Called once the window has closed (the program ends its event loop
    // there; a hidden window's close would not end it by itself).
    void SetOnClosed(std::function<void()> closed) { onClosed_ = std::move(closed); }
    // Runs the command; false for an id the window does not know.
    bool OnCommand(int id);
    // The copy-data message. Kinds other than an annotation are answered
    // true and change nothing; an annotation is answered true once queued
    // for the day database, false with the reason (in *reason, when given)
    // when it is not taken: larger than kMaxCopyDataBytes, no annotation
    // document, or no annotation window to store it. Its texts are stored
    // as the foundation's rule for outside text has them (xmltext::Storable).
    bool OnCopyData(uint32_t dwData, const std::string& bytes, std::string* reason = nullptr);
    // The machine configuration (CoreRecorderConfig.xml in the settings
    // folder): read with its corrections, written back atomically. A load
    // also rewrites the three device collection files beside it and takes the
    // wave-input driver's settings from its registry key; a save writes them
    // back there. LoadConfig reads and saves on the configuration worker and
    // takes the result on the GUI thread (false: the job could not be
    // queued); SaveConfig writes at once and runs off the GUI thread only
    // (the session's engine thread). False when the file could not be written.
    bool LoadConfig();
    bool SaveConfig();
    // A configuration read or save is under way; whether the last one that
    // came back reached the disk.
    bool IsConfigurationBusy() const { return configurationJobs_ > 0; }
    bool LastConfigurationSaved() const { return configurationSaved_; }
    CCoreRecorderConfig& GetConfig() { return config_; }
    // The session's snapshot (Closed before the session opened).
    RecordingSessionStatus GetSessionStatus() const;
    bool IsSessionOpen() const { return sessionOpen_; }
    // Whether the window answers copy-data calls on the bus; asks the bus
    // daemon and waits for it (tests).
    bool IsServingOnBus() const { return bus_ && bus_->IsServing(); }
    // Recordings stopped in this run; the snapshot of the last one's session
    // as its stop completed (null before the first stop). After each stop
    // the device is opened again for the next recording.
    int GetStoppedRecordingCount() const { return recordingsStopped_; }
    const RecordingSessionStatus* GetLastStoppedStatus() const { return lastStopStatus_.get(); }
    // The network services started with the system (null before or after).
    RecorderNetworkServices* GetNetworkServices() const { return netServices_.get(); }
    // The other programs of the suite, started by absolute path from this
    // program's folder. False (logged) when the program or its settings
    // document could not be written or started; the recorder goes on.
    bool LaunchMediaExporter(const std::string& mediaFolder, const std::string& recorderName, int year, int month,
                             int day, bool includeVideo, bool mixAudioChannels, int framesPerSecond);
    bool LaunchPlayer(const std::string& root, const std::string& location, int year, int month, int day);
    // One speech-recognition process per channel on the channel's day folder
    // of the job's asr tree; how many started. Ended once each on close.
    int LaunchAsrProcessor(const std::string& root, const std::string& location, int channels, int year, int month,
                           int day);
    int GetAsrProcessCount() const { return static_cast<int>(asrProcesses_.Count()); }
    size_t GetStartedProgramCount() const { return startedPrograms_.Count(); }
    // Called for the About command (the application's About box).
    void SetAboutHandler(std::function<void()> handler) { aboutHandler_ = std::move(handler); }

    AnnotateDialog* GetAnnotationWindow() const { return annotationWindow_; }
    // The status box once built (it is built when first shown), and the
    // status box, built now if it is not yet (nullptr before LoadFrame).
    StatusBox_CWnd* GetStatusBox() const { return statusBox_; }
    StatusBox_CWnd* MakeStatusBox();
    VideoDisplayWindow* GetVideoWindow() const { return videoWindow_; }
    // The first recorder's panel, and every recorder's in recorder order.
    GUI_VirtualRecorder_CWnd* GetRecorderPanel() const { return recorderPanel_; }
    const std::vector<GUI_VirtualRecorder_CWnd*>& GetRecorderPanels() const { return recorderPanels_; }
    QWidget* GetClientArea() const { return client_; }
    const plat::gui::KeyboardState& GetKeyboardState() const { return keyboard_; }
    // Annotations handed on by copy-data since start.
    int GetForwardedAnnotationCount() const { return forwardedAnnotations_; }
    // What the recording commands ask of the recording side (not owned; null:
    // no virtual recorder).
    void SetRecordingState(const IFrameRecordingState* state) { recordingState_ = state; }
    // The AVI copy export (command 32795; null before its first use).
    AviCopyExport* GetAviExport() const { return aviExport_.get(); }
    // Replaces how the AVI export reads a folder's free space (tests).
    void SetAviFreeSpaceProbe(std::function<bool(const std::string&, uint64_t*)> probe) {
        aviFreeSpaceProbe_ = std::move(probe);
    }

    // What the running recorder shows (CMainFrmVantorLive.cpp). The capture
    // thread's tap (OnCapturedAudio, user: the frame) counts each captured
    // block and wakes the worker "Core_AudioCaptureQueue" (AudioQueueProc)
    // at most once per meter update (not per block), which posts the
    // recorders' channel levels to the frame; GuiUpdateProc runs every 40 ms
    // on the GUI thread and feeds the panel's meters and clock, and once a
    // second the recorder status, the record button and the status box.
    static bool OnCapturedAudio(CQAudioElement* element, void* user);
    static constexpr int kGuiUpdateIntervalMs = 40;
    // The latest levels handed to recorder r's panel, the captured blocks
    // counted and the GUI updates run since the session opened (GUI thread).
    const std::vector<double>& GetPanelLevels(size_t r = 0) const;
    uint64_t GetCapturedBlockCount() const;
    uint64_t GetGuiUpdateCount() const;
    // The status box's rows: the open device kind's state (GUI thread).
    StatusBox_CWnd::CaptureStatus GetCaptureStatus();
    // The device side of the configuration (CMainFrmVantorDevices.cpp): the
    // installed ASIO drivers and the wave-input driver's capture devices as
    // device records; the wave-input driver's registry values written from a
    // configuration (its key is never created; false when a value could not
    // be written); the capture device dialog (command 32787), whose choice is
    // saved and takes effect at the next start.
    bool EnumerateASIODrivers(PackableObjectCollection* collection);
    bool EnumerateWaveInDrivers(PackableObjectCollection* collection);
    bool WriteValuesToRegistry(const CCoreRecorderConfig& config);
    void OnAudioCaptureDevice();

    static constexpr const char* kTitle = "zaDivoruzi";
    // Copy-data documents above this size are refused.
    static constexpr size_t kMaxCopyDataBytes = kMaxCopyDataAnnotationBytes;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the frame, when it must, wholly onto the screen it stands on.
    void KeepOnScreen();
    void RegisterMessageMap();
    void RegisterCommands();
    void RegisterRecordingCommands();
    void OnCreateClient();
    int OnCreate();
    void ConnectBus();
    bool PreTranslateMessage(QObject* watched, QEvent* event);

    intptr_t OnPostCreateProcessing();
    intptr_t OnGuiUpdateThreadClosed();
    intptr_t OnVideoWindowChanged();
    intptr_t OnStopServices();
    intptr_t OnHotkeysUpdated();
    void SystemStart();
    // False while a recording stops: the close comes back when it completes.
    // Otherwise starts the teardown on the close worker (true).
    bool SystemStop();
    void RegisterSessionMessages();
    // saved: the network services' copy of the configuration just saved.
    void StartNetworkServices(std::unique_ptr<CCoreRecorderConfig> saved, const NetworkSettings& settings,
                              const std::vector<std::string>& settingsNotes);
    intptr_t OnRemoteConfiguration();
    bool InitVirtualRecorders(int32_t inputs, int32_t rate, std::string* error);
    intptr_t OnSessionOpened(plat::msg::WParam ok, plat::msg::Payload& payload);
    intptr_t OnSessionStarted(plat::msg::WParam ok, plat::msg::Payload& payload);
    intptr_t OnSessionStopped(plat::msg::WParam closed, plat::msg::Payload& payload);
    void OnRecordCommand();
    void OnStopCommand();
    // Ctrl+T: "Stop Recording?" and, on Yes, the stop.
    void OnKeyboardStop();
    void SetPanelErrorText(const std::string& text);
    // (CMainFrmVantorRecording.cpp) Opens a new session on the saved
    // settings, replacing the one that stopped.
    void OpenSession();
    // The strip under the panel says whether the recordings folder can be
    // written (error empty: it can).
    void ShowRecordingsFolderState(const std::string& error);
    void RegisterProgramCommands();
    std::string SuiteProgramPath(const std::string& name) const;
    std::string AsrProgramPath() const;
    bool StartSuiteProgram(const std::string& path, const std::vector<std::string>& arguments);
    void OnConfiguration();
    void OnHotkeys();
    void OnLaunchAsrProcessor();
    void SetPanelRecordingState(bool recording);
    bool IsAnyRecording() const;
    // Queues a peer's annotation for the day database; the annotation
    // window must be there.
    bool ForwardAnnotation(const ChxAnnotation& annotation);
    void OnToggleStatusWindow();
    void StartLiveRouting();
    void StopLiveRouting();
    void PostLevels();
    void AudioQueueProc();
    void GuiUpdateProc();
    intptr_t OnLevelsPosted(plat::msg::Payload& payload);
    void ShowStatusBox();
    void ShowRecorderMeters();
    void RegisterDeviceCommands();
    void WriteDeviceCollections();
    void ReadValuesFromRegistry(CCoreRecorderConfig* config);

    std::string root_;
    std::string jobDescription_;
    std::string startupErrorText_;
    std::string captureStatusText_;
    CCoreRecorderConfig config_;
    double elementDuration_ = 0.1;
    bool firstAudio_ = true;
    std::unique_ptr<std::mutex> clientListLock_;
    // Programs started and not waited for, each reaped as it ends; the
    // speech-recognition programs are ended when the recorder closes.
    plat::gui::StartedPrograms asrProcesses_;
    plat::gui::StartedPrograms startedPrograms_;

    plat::msg::QtTarget target_;
    // Made once the session bus's connection is (SuiteBus::WhenConnected),
    // so that the window's start does not wait for the bus daemon.
    std::unique_ptr<plat::bus::SuiteBus> bus_;
    std::map<int, std::function<void()>> commands_;
    std::function<void()> aboutHandler_;
    std::function<void()> onClosed_;
    plat::gui::KeyboardState keyboard_;

    QWidget* client_ = nullptr;
    AnnotateDialog* annotationWindow_ = nullptr;
    StatusBox_CWnd* statusBox_ = nullptr;
    VideoDisplayWindow* videoWindow_ = nullptr;
    GUI_VirtualRecorder_CWnd* recorderPanel_ = nullptr;
    std::vector<GUI_VirtualRecorder_CWnd*> recorderPanels_;
    // The bottom edge below the last panel, and the widest panel's width
    // (the client's own when there is none); of the panels not hidden, so
    // that they stack before the frame is first shown.
    int PanelsBottom() const;
    int PanelsWidth() const;
    std::string graphicsFolder_;
    bool closing_ = false;
    std::unique_ptr<HeadlessRecorderApplication> engineApp_;
    std::unique_ptr<RecordingSession> session_;
    // The services call the host until they stop: the host is declared
    // first so that it is destroyed last.
    std::unique_ptr<FrameRemoteConfigurationHost> netHost_;
    std::unique_ptr<RecorderNetworkServices> netServices_;
    bool sessionOpen_ = false;
    std::unique_ptr<RecordingSessionSettings> sessionSettings_;
    int sessionsOpened_ = 0;
    int recordingsStopped_ = 0;
    double recordingStartedAt_ = 0.0;
    std::unique_ptr<RecordingSessionStatus> lastStopStatus_;
    bool closeAfterStop_ = false;
    bool askBeforeClose_ = true;
    int forwardedAnnotations_ = 0;
    const IFrameRecordingState* recordingState_ = nullptr;
    std::function<bool(const std::string&, uint64_t*)> aviFreeSpaceProbe_;
    std::unique_ptr<AviCopyExport> aviExport_;

    // The menu commands that act on the session's recorders and the programs
    // they start.
public:
    // The folder the suite's programs are started from (this program's
    // folder unless set; tests install stand-ins elsewhere).
    void SetSuiteProgramFolder(std::string folder) { suiteProgramFolder_ = std::move(folder); }
    // The job's recordings folder: root, job, "Recordings", ending in a separator.
    std::string RecordingsFolder() const;

private:
    // Runs on every recorder of the open session (none before it opened).
    void ForEachRecorder(const std::function<void(CVirtualRecorder&)>& action);
    // Tells the user (and the log) that a program could not be started.
    void ReportProgramNotStarted(const std::string& path, int error);
    bool SaveProgramSettings(XmlPacker& packer, const std::string& name, const std::string& program);
    void ReportSettingsNotWritten(const std::string& file, const std::string& program);
    std::unique_ptr<SessionRecordingState> sessionState_;
    std::string suiteProgramFolder_;
    // The live routing's queue, worker and timer (null before the system
    // starts and after it stops).
    std::unique_ptr<FrameLiveState> live_;
    // The close (CMainFrmVantorClose.cpp). TakeServices takes the network
    // services, the session and the engine out of the frame on the GUI
    // thread; ServicesToEnd::End ends them in order, on the close worker
    // (or inline in the destructor); EndTakenServices frees on the GUI thread
    // what the session's threads used until then. The end of each step
    // arrives as a message.
    struct ServicesToEnd;
    std::shared_ptr<ServicesToEnd> TakeServices();
    void EndTakenServices();
    void TearDownServices();
    void RegisterCloseMessages();
    intptr_t OnServicesEnded();
    intptr_t OnProgramsEnded();
    void ShowClosingNotice();
    // What the destructor ends when no close did: a close under way is
    // waited for, the services and the speech-recognition programs end.
    void EndServicesNow();
    std::unique_ptr<BackgroundOperation> closeWork_;
    QLabel* closingNotice_ = nullptr;
    bool closed_ = false;
    QTimer* guiUpdateTimer_ = nullptr;
    // Per recorder, in percent of full scale.
    std::vector<std::vector<double>> panelLevels_;
    uint64_t guiUpdates_ = 0;
    bool panelShowsRecording_ = false;

    // The start-up around the configuration program (CMainFrmVantorStartup.cpp).
    // SystemStart starts the configuration program Quillop from the suite's
    // folder and hides the frame; the program's exit descriptor wakes the GUI
    // thread, which posts kConfigurationProgramEnded, and the rest of the
    // start (LoadConfig onwards) runs from that message. A program that cannot
    // start is logged and the start goes on at once. A close during the wait
    // ends the wait; the configuration program keeps running on its own.
    // Without a capture device the start tells the user, opens the
    // configuration program, and closes the frame (the close broadcasts
    // "Kestrane2_DassielRecorderStopped"); nothing is saved over the settings.
public:
    static constexpr const char* kNoDeviceText =
        "There is currently no audio capture device selected for this recorder. A configuration window will now "
        "open and recorder must be restarted once settings are updated.";
    bool IsWaitingForConfigurationProgram() const { return configurationProgram_ != nullptr; }
    // Whether the created frame starts the recording system (true; tests of
    // the window alone turn it off before LoadFrame).
    void SetStartSystemOnCreate(bool start) { startSystemOnCreate_ = start; }

private:
    bool RunConfigurationProgram(bool wait);
    intptr_t OnConfigurationProgramEnded();
    void StopWaitingForConfigurationProgram();
    void EndConfigurationWatch();
    void ContinueSystemStart();
    void OnStartConfigurationLoaded(FrameConfigurationJob job);
    static bool HasNoCaptureDevice(const CCoreRecorderConfig& config);
    void EndStartWithoutDevice();
    // The configuration's disk work (CMainFrmVantorConfiguration.cpp), run on
    // the configuration worker in the order queued: work fills the job off the
    // GUI thread (touching only the log), done takes it on the GUI thread.
    bool RunConfigurationJob(std::function<void(FrameConfigurationJob&)> work,
                             std::function<void(FrameConfigurationJob)> done);
    // LoadConfig's read without the save, into config; false when the
    // settings could not be read (*problem says why).
    bool ReadConfigInto(CCoreRecorderConfig* config, std::string* problem);
    // Writes config; *saved (when given) receives a copy of what was written.
    bool SaveConfigFrom(CCoreRecorderConfig* config, std::unique_ptr<CCoreRecorderConfig>* saved);
    // The window's configuration becomes the job's (GUI thread).
    void TakeConfiguration(FrameConfigurationJob& job);
    std::unique_ptr<plat::gui::BackgroundWorker> configurationWorker_;
    int configurationJobs_ = 0;
    bool configurationSaved_ = false;
    // Why the last read could not use the settings file ("" when it could).
    std::string configProblem_;
    std::unique_ptr<plat::proc::ChildProcess> configurationProgram_;
    std::unique_ptr<plat::gui::ChildExitWatcher> configurationWatch_;
    bool startSystemOnCreate_ = true;
    // Lists the capture devices for the capture device dialog off the GUI
    // thread (made when the dialog is first opened).
    std::unique_ptr<CaptureDeviceLister> deviceLister_;

    // Lost audio (CMainFrmVantorLostAudio.cpp): the once-a-second snapshot
    // shows a gap under way, audio already lost or the recorder falling
    // behind in the strip under the panel (made on first need), and logs
    // each once.
public:
    LostAudioBanner* GetLostAudioBanner() const { return lostAudioBanner_; }

private:
    void ShowLostAudio(const RecordingSessionStatus& status);
    // Where the children under the panel begin: below the panel and the
    // lost-audio strip when they are shown.
    int BelowPanel() const;
    std::unique_ptr<LostAudioNotice> lostAudio_;
    LostAudioBanner* lostAudioBanner_ = nullptr;
};
