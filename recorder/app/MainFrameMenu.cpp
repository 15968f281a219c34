/*
 * Builds the main window's menu bar, in which each entry does no more than hand its command id to
 * one callback. Help is filled at once; File is filled by FillFileMenu the first time it opens,
 * and until then it holds no actions for a search by id to find. Add makes every entry, so id and
 * callback are tied together in one place.
 */
#include "recorder/app/MainFrameMenu.h"

#include <QMenu>
#include <QMenuBar>

#include "recorder/app/RecorderCommands.h"

namespace {

// The id is stored twice: as the action's data, for code that looks at the action, and inside the
// lambda, for the call itself. The lambda keeps its own copy of the callback. With the menu as
// context object, the connection ends when the menu is destroyed.
void Add(QMenu* menu, const char* caption, int id, const std::function<void(int)>& onCommand) {
    QAction* action = menu->addAction(caption);
    action->setData(id);
    QObject::connect(action, &QAction::triggered, menu, [onCommand, id] { onCommand(id); });
}

// The File menu's entries and submenus.
void FillFileMenu(QMenu* file, const std::function<void(int)>& on) {
    // Entries appear in the order of these calls. An ampersand marks the letter that opens the
    // entry from the keyboard.
    Add(file, "Connect Live", cmd::kConnectLive, on);
    Add(file, "&Launch Player", cmd::kLaunchPlayer, on);
    QMenu* audio = file->addMenu("&Audio Processing");
    Add(audio, "Unlock Digital Gain Controls", cmd::kUnlockGain, on);
    Add(audio, "Lock Digital Gain Controls", cmd::kLockGain, on);
    QMenu* options = file->addMenu("Runtime &Options");
    QMenu* gui = options->addMenu("Graphical Interface");
    QMenu* borders = gui->addMenu("Control Borders");
    Add(borders, "On", cmd::kBordersOn, on);
    Add(borders, "Off", cmd::kBordersOff, on);
    QMenu* videoStamp = gui->addMenu("Video Timestamp Overlay");
    Add(videoStamp, "On", cmd::kVideoStampOn, on);
    Add(videoStamp, "Off", cmd::kVideoStampOff, on);
    QMenu* audioStamp = gui->addMenu("Audio Timestamp Overlay");
    Add(audioStamp, "On", cmd::kAudioStampOn, on);
    Add(audioStamp, "Off", cmd::kAudioStampOff, on);
    Add(gui, "Show ASIO Status Window", cmd::kShowStatusWindow, on);
    Add(gui, "Show Annotations Window", cmd::kShowAnnotations, on);
    QMenu* video = options->addMenu("Video");
    Add(video, "Enable Recording", cmd::kVideoRecordingOn, on);
    Add(video, "Disable Recording", cmd::kVideoRecordingOff, on);
    QMenu* codec = video->addMenu("Video Compressor/Decompressor");
    Add(codec, "Increase Quality Index", cmd::kQualityUp, on);
    Add(codec, "Decrease Quality Index", cmd::kQualityDown, on);
    QMenu* recording = options->addMenu("Audio Recording");
    Add(recording, "Audio Capture Device", cmd::kCaptureDevice, on);
    Add(options, "Hotkeys", cmd::kHotkeys, on);
    Add(file, "Configuration", cmd::kConfiguration, on);
    file->addSeparator();
    QMenu* exportMenu = file->addMenu("Export");
    Add(exportMenu, "All audio channels with video", cmd::kExportAllChannels, on);
    Add(exportMenu, "A single audio channel mix with video", cmd::kExportMixdown, on);
    file->addSeparator();
    Add(file, "E&xit", cmd::kAppExit, on);
}

}  // namespace

void BuildMainFrameMenu(QMenuBar* bar, const std::function<void(int)>& on) {
    QMenu* file = bar->addMenu("&File");
    // Its dozen submenus are made when it first opens, not with the window.
    QObject::connect(file, &QMenu::aboutToShow, file, [file, on] {
        // aboutToShow comes at every opening; without this check each one would add all the
        // entries again.
        if (file->isEmpty()) FillFileMenu(file, on);
    });
    QMenu* help = bar->addMenu("&Help");
    Add(help, "&About Ostravel...", cmd::kAppAbout, on);
}
