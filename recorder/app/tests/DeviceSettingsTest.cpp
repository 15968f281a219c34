// The device side of the recorder's configuration: the wave-input driver's
// registry values, the device collection files, and the capture device
// dialog with what its choice writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "platform/messages/qt_target.h"
#include "platform/registry/registry.h"
#include "platform/messages/tests/spin_events.h"
#include "platform/sync/event.h"
#include "recorder/devices/AudioCaptureDeviceChoice.h"
#include "recorder/app/AudioCaptureDeviceDialog.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/DriverRegistryValues.h"
#include "recorder/app/RecorderCommands.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/build_tree.h"

namespace {

namespace fs = std::filesystem;
using plat::registry::Key;
using plat::registry::Result;
using plat::registry::Root;

// Qt allows one QApplication at a time and widgets cannot exist without it, so the suite makes it
// once and its tests share it. The temporary folder is a member of the fixture and therefore new
// for each test.
class DeviceSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to be set before the QApplication is constructed, because Qt picks its platform
        // plugin there. With "offscreen" the dialogs can be shown and grabbed without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication takes argc by reference and goes on using argv, so both must live as long
        // as it does. Locals of this function would be gone once the set-up returns.
        static int argc = 1;
        static char name[] = "recorder_app_devices_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }

    void SetUp() override {
        // A private settings folder and registry store per test.
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        fs::create_directories(dir_.file("data"));
    }
    // The driver's key as its registration leaves it.
    static Key DriverKey() {
        // Calling this makes the key exist, so a test that wants to see the behaviour without a
        // key has to do those checks first.
        Key key;
        EXPECT_EQ(Key::Create(Root::LocalMachine, driverregistry::kKeyPath, &key), Result::Ok);
        return key;
    }
    // Picks the names by their prefix and keeps the order in which the registry lists them; the
    // comparison with {"Wave Device01", "Wave Device02"} depends on that order.
    static std::vector<std::string> WaveValues(const Key& key) {
        std::vector<std::string> names, waves;
        key.ListValueNames(&names);
        for (const std::string& name : names)
            if (name.rfind("Wave Device", 0) == 0) waves.push_back(name);
        return waves;
    }
    // The device collections lie beside the main configuration file, so their folder is derived
    // from DefaultPath and follows the PROGRAMDATA set for the test.
    std::string SettingsFile(const char* name) const {
        return (fs::path(corerecorderconfigfile::DefaultPath()).parent_path() / name).string();
    }
    // Runs act on the capture device dialog once it is shown modally.
    static void WhenDialogShows(std::function<void(AudioCaptureDeviceDialog*)> act) {
        // A modal dialog holds its caller in an event loop of its own, so the action must be armed
        // before the command that opens the dialog. The timer ticks inside that loop too, and
        // polls until the dialog is the active modal widget.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto* dialog = dynamic_cast<AudioCaptureDeviceDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            // Stopped before act runs, so that a tick during act cannot start it a second time on
            // the same dialog. The timer is deleted later because this lambda runs inside the
            // timer's own signal, and deleting the sender here would pull it away beneath the
            // call.
            timer->stop();
            timer->deleteLater();
            act(dialog);
        });
        timer->start(10);
    }

    // Reads and saves on the window's configuration worker and waits for the
    // result; true when it was saved.
    static bool LoadAndWait(CMainFrmVantor& frame) {
        // The order matters: when LoadConfig refuses, there is nothing to wait for, and
        // LastConfigurationSaved is read after the worker has gone idle, so that it speaks of this
        // load and not of an earlier one.
        return frame.LoadConfig() && testsupport::SpinEventsUntil([&] { return !frame.IsConfigurationBusy(); }) &&
               frame.LastConfigurationSaved();
    }

    static inline QApplication* app_ = nullptr;
    testsupport::TempDir dir_;
};

// A disk that stalls every replacement of the settings file until the test
// lets it go (the worker thread waits in it).
class StalledSettingsDisk {
public:
    // The hook is a static function without an object to reach, so the state it uses is static as
    // well and outlives an instance. Both flags are put back before the hook is installed,
    // otherwise a second instance would start out released and already stalled. Two instances at
    // once would share this state.
    StalledSettingsDisk() {
        released_ = false;
        stalled_.Reset();
        plat::fs::SetFileOperationHookForTesting(Hook);
    }
    // Releases first, so that a worker still waiting in Hook goes on even when a failed ASSERT has
    // left the test early. The wait in Hook has no time limit of its own.
    ~StalledSettingsDisk() {
        Release();
        plat::fs::SetFileOperationHookForTesting(nullptr);
    }
    // Blocks the calling thread until the worker has reached the rename. The limit makes a save
    // that never gets there fail the test instead of hanging it.
    static bool Stalled() { return stalled_.Wait(60000); }
    // The flag changes under the mutex, so a worker that has just checked it and is about to sleep
    // cannot miss the notification. It stays true, so later renames pass without stopping and a
    // second call, as from the destructor, does no harm.
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }

private:
    // Holds back one operation, the rename onto CoreRecorderConfig.xml; everything else returns 0
    // at once. The same 0 is returned after the wait, so the stall delays the save without
    // reporting an error.
    static int Hook(plat::fs::FileOperation operation, const std::string&, const std::string& target) {
        if (operation != plat::fs::FileOperation::Rename || fs::path(target).filename() != "CoreRecorderConfig.xml")
            return 0;
        // Set before the wait begins. The test calls Release after Stalled has returned, so
        // signalling after the wait would leave both sides waiting for each other.
        stalled_.Set();
        std::unique_lock lock(mutex_);
        // The predicate covers spurious wake-ups and a release that came before the worker got
        // here; in that case it does not sleep at all.
        wake_.wait(lock, [] { return released_; });
        return 0;
    }
    static inline std::mutex mutex_;
    static inline std::condition_variable wake_;
    static inline bool released_ = false;
    static inline plat::Event stalled_{plat::EventReset::Manual};
};

TEST_F(DeviceSettingsTest, DriverValuesAreReadUpToTheFirstMissingWaveDeviceAndWrittenAsExactlyTheListGiven) {
    CCoreRecorderConfig config;
    std::vector<std::string> notes;
    // No key: nothing read, nothing written, and the key is not made.
    config.WaveDevice = "kept";
    // Both calls report the absent key through their return value. The "kept" put into WaveDevice
    // shows that a failed read leaves the configuration as it was.
    EXPECT_FALSE(driverregistry::ReadValues(&config, &notes));
    EXPECT_FALSE(driverregistry::WriteValues(config, &notes));
    EXPECT_EQ(config.WaveDevice, "kept");
    EXPECT_FALSE(plat::registry::KeyExists(Root::LocalMachine, driverregistry::kKeyPath));

    Key key = DriverKey();
    ASSERT_EQ(key.SetDword("Buffer Count", 24), Result::Ok);
    ASSERT_EQ(key.SetDword("Diagnostic Level", 5), Result::Ok);
    ASSERT_EQ(key.SetDword("Sample Block Size", 576), Result::Ok);
    ASSERT_EQ(key.SetString("Priority Class", "HIGH"), Result::Ok);
    ASSERT_EQ(key.SetString("CLSID", "{ABC}"), Result::Ok);
    ASSERT_EQ(key.SetString("Description", "Tessaly"), Result::Ok);
    // A short name, a longer one, a gap, and one past the gap.
    ASSERT_EQ(key.SetString("Wave Device01", "Mic"), Result::Ok);
    ASSERT_EQ(key.SetString("Wave Device02", "Line In (Rear Panel)"), Result::Ok);
    ASSERT_EQ(key.SetString("Wave Device04", "Unreached"), Result::Ok);
    ASSERT_TRUE(driverregistry::ReadValues(&config, &notes));
    EXPECT_EQ(config.BufferCount, 24);
    EXPECT_EQ(config.DiagnosticLevel, 5);
    EXPECT_EQ(config.SampleBlockSize, 576);
    EXPECT_EQ(config.PriorityClass, "HIGH");
    EXPECT_EQ(config.CLSID, "{ABC}");
    EXPECT_EQ(config.Description, "Tessaly");
    // The names are joined with '|' in the order of their numbers. 03 does not exist, so reading
    // ends after 02 and the name under 04 is left out.
    EXPECT_EQ(config.WaveDevice, "Mic|Line In (Rear Panel)");

    // A value too long for the reading buffer is not read: the list ends there.
    ASSERT_EQ(key.SetString("Wave Device02", std::string(255, 'x')), Result::Ok);
    ASSERT_TRUE(driverregistry::ReadValues(&config, &notes));
    EXPECT_EQ(config.WaveDevice, "Mic");

    // Five values replaced by a list of two leaves exactly those two; CLSID
    // and Description are the driver's and stay.
    for (int n = 1; n <= 5; ++n) ASSERT_EQ(key.SetString(driverregistry::WaveDeviceValueName(n), "old"), Result::Ok);
    config.WaveDevice = "A|B";
    config.BufferCount = 30;
    config.PriorityClass = "NORMAL";
    // Changed in the configuration but not in the key, so that the check below can tell a CLSID
    // that was written from one that was left alone.
    config.CLSID = "{changed}";
    // The calls above were given the same vector; emptied here, it shows what this one write has
    // to report.
    notes.clear();
    EXPECT_TRUE(driverregistry::WriteValues(config, &notes));
    EXPECT_TRUE(notes.empty());
    // The values 03 to 05 have to be gone, not just unused. Reading goes on to the first missing
    // number, so leftovers would come back as "A|B|old|old|old".
    EXPECT_EQ(WaveValues(key), (std::vector<std::string>{"Wave Device01", "Wave Device02"}));
    std::string text;
    uint32_t number = 0;
    EXPECT_EQ(key.GetString("Wave Device01", &text), Result::Ok);
    EXPECT_EQ(text, "A");
    EXPECT_EQ(key.GetString("Wave Device02", &text), Result::Ok);
    EXPECT_EQ(text, "B");
    EXPECT_EQ(key.GetDword("Buffer Count", &number), Result::Ok);
    EXPECT_EQ(number, 30u);
    EXPECT_EQ(key.GetString("Priority Class", &text), Result::Ok);
    EXPECT_EQ(text, "NORMAL");
    EXPECT_EQ(key.GetString("CLSID", &text), Result::Ok);
    EXPECT_EQ(text, "{ABC}");

    // An empty list writes none; numbers past 99 take three digits.
    config.WaveDevice.clear();
    EXPECT_TRUE(driverregistry::WriteValues(config, &notes));
    EXPECT_TRUE(WaveValues(key).empty());
    EXPECT_EQ(driverregistry::WaveDeviceValueName(100), "Wave Device100");
}

TEST_F(DeviceSettingsTest, TheDialogShowsTheCurrentValuesInItsFieldsAndStaysOpenOnAValueItCannotUse) {
    // The values are kind, device, channels, rate, buffer and loopback. "My Driver" is
    // deliberately absent from the list set next, like a device that is configured but not found.
    AudioCaptureDeviceChoice choice({"ASIO", "My Driver", 2, 44100, 576, ""});
    choice.SetDevices("ASIO", {"Tessaly", "Alpha"});
    AudioCaptureDeviceDialog dialog(choice);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Audio Capture Device");
    EXPECT_EQ(dialog.RateBox()->currentText().toStdString(), "44100");
    // An index of -1 means that the rate stands in the field as text, with no list item selected.
    EXPECT_EQ(dialog.RateBox()->currentIndex(), -1);
    // Lowest first, as numbers.
    EXPECT_EQ(dialog.RateBox()->itemText(0).toStdString(), "8000");
    // Sorted as text, "11025" would come before "8000".
    EXPECT_EQ(dialog.RateBox()->itemText(1).toStdString(), "11025");
    EXPECT_EQ(dialog.DeviceBox()->currentText().toStdString(), "My Driver");
    // The configured "My Driver" is shown in the field but not added to the list, so the count
    // stays at the two devices given. They were passed as Tessaly, Alpha and appear sorted.
    ASSERT_EQ(dialog.DeviceBox()->count(), 2);
    EXPECT_EQ(dialog.DeviceBox()->itemText(0).toStdString(), "Alpha");
    // A kind without a list offers nothing but what is typed.
    dialog.KindBox()->setCurrentText("Streaming");
    EXPECT_EQ(dialog.DeviceBox()->count(), 0);
    dialog.KindBox()->setCurrentText("ASIO");
    EXPECT_EQ(dialog.DeviceBox()->currentText().toStdString(), "My Driver");

    // Has to exist before accept() is called with the unusable rate: it records the message, which
    // the checks then read.
    plat::gui::ScriptedDialogs dialogs;
    dialog.show();
    dialog.RateBox()->setEditText("letters");
    dialog.accept();
    ASSERT_EQ(dialogs.Messages().size(), 1u);
    EXPECT_NE(dialogs.Messages()[0].text.find("sample rate"), std::string::npos);
    EXPECT_TRUE(dialog.isVisible());
    // The refused text has not replaced the last usable rate, although the field still shows
    // "letters".
    EXPECT_EQ(dialog.GetSelectedSamplingRate(), 44100);

    dialog.RateBox()->setEditText("24000");
    dialog.DeviceBox()->setEditText("Typed Driver");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSelectedDevice(), "Typed Driver");
    EXPECT_EQ(dialog.GetSelectedSamplingRate(), 24000);
    // Nobody touched the buffer field, so the 576 the dialog opened with comes through accept()
    // unchanged.
    EXPECT_EQ(dialog.GetSelection().buffer, 576);
    fs::create_directories(testsupport::BuildTreeFile(SCREENSHOT_FOLDER));
    // accept() has hidden the dialog, so it is shown again for the picture.
    dialog.show();
    dialog.grab().save(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER) + "/capture-device-dialog.png"));
}

TEST_F(DeviceSettingsTest, AConfigurationWithoutARateOpensOnOneTheDialogAccepts) {
    plat::gui::ScriptedDialogs dialogs;
    // The two zeros are rate and buffer. The rate is replaced by 44100 when the dialog opens,
    // while the buffer's 0 is accepted as it is, so OK works without a single edit.
    AudioCaptureDeviceDialog dialog(AudioCaptureDeviceChoice({"ASIO", "Tessaly", 2, 0, 0, ""}));
    EXPECT_EQ(dialog.RateBox()->currentText().toStdString(), "44100");
    dialog.show();
    dialog.accept();
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSelectedSamplingRate(), 44100);
}

TEST_F(DeviceSettingsTest, TheDialogListsTheDevicesOfTheKindShownOffTheWindowsThreadAndKeepsWhatWasTyped) {
    // The sound server answers only when the test lets it.
    plat::Event serverAnswers(plat::EventReset::Manual);
    // Guards asked and onWindowThread, which the listing callback writes on another thread and the
    // test reads at its end.
    std::mutex mutex;
    std::vector<std::string> asked;
    bool onWindowThread = false;
    const std::thread::id window = std::this_thread::get_id();
    // The callback captures the event, the mutex and the results by reference, so they are
    // declared before the lister and outlive it. The dialog holds a pointer to the lister and is
    // declared after it for the same reason.
    CaptureDeviceLister lister([&](const std::string& kind) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(kind);
            // Keeps a true once it is set, so that a single call on the window's thread is still
            // seen after later calls on other threads.
            onWindowThread = onWindowThread || std::this_thread::get_id() == window;
        }
        CaptureDeviceList list;
        if (kind == "WASAPI") {
            // The block above has already given the mutex back, so nothing is locked while this
            // list is held up.
            serverAnswers.Wait();
            list.devices = {"USB Microphone", "Line In"};
            list.loopbacks = {"Speakers", "Headset"};
        } else {
            list.devices = {"Tessaly"};
        }
        return list;
    });
    AudioCaptureDeviceChoice choice({"WASAPI", "Old Microphone", 2, 48000, 0, ""});
    AudioCaptureDeviceDialog dialog(choice, &lister);
    dialog.show();
    // Meanwhile the saved name stands, an empty field shows that the list
    // is coming, and the window goes on.
    EXPECT_TRUE(dialog.IsListing());
    EXPECT_TRUE(dialog.IsLoopbackShown());
    EXPECT_EQ(dialog.DeviceBox()->currentText().toStdString(), "Old Microphone");
    EXPECT_EQ(dialog.LoopbackBox()->currentText().toStdString(), "");
    EXPECT_EQ(dialog.LoopbackBox()->lineEdit()->placeholderText(), QString::fromUtf8("\u2026"));
    fs::create_directories(testsupport::BuildTreeFile(SCREENSHOT_FOLDER));
    const QString shots = QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER));
    dialog.grab().save(shots + "/capture-device-dialog-listing.png");
    // Typed while the list is still on its way: its arrival has to fill the drop-down without
    // touching this text, and the text is neither the saved name nor one of the listed ones.
    dialog.DeviceBox()->setEditText("Typed Microphone");

    serverAnswers.Set();
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !dialog.IsListing(); }));
    ASSERT_EQ(dialog.DeviceBox()->count(), 2);
    EXPECT_EQ(dialog.DeviceBox()->itemText(0).toStdString(), "Line In");
    EXPECT_EQ(dialog.DeviceBox()->currentText().toStdString(), "Typed Microphone");
    ASSERT_EQ(dialog.LoopbackBox()->count(), 2);
    EXPECT_EQ(dialog.LoopbackBox()->itemText(0).toStdString(), "Headset");
    EXPECT_EQ(dialog.DeviceBox()->lineEdit()->placeholderText(), QString());
    // The list is sorted, so index 1 is "Speakers", although the callback named it first.
    dialog.LoopbackBox()->setCurrentIndex(1);
    dialog.grab().save(shots + "/capture-device-dialog-wasapi.png");

    // Each kind is listed once, when it is first shown; the loopback row is
    // WASAPI's alone.
    dialog.KindBox()->setCurrentText("ASIO");
    EXPECT_FALSE(dialog.IsLoopbackShown());
    // The ASIO list also comes from the lister's thread, so its one device appears after events
    // have been handled, not right after the switch.
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return dialog.DeviceBox()->count() == 1; }));
    dialog.grab().save(shots + "/capture-device-dialog-asio.png");
    // These two kinds are not passed to the lister: the dialog is not listing after the switch,
    // and neither name turns up in asked at the end.
    for (const char* kind : {"Streaming", "Tone"}) {
        dialog.KindBox()->setCurrentText(kind);
        EXPECT_FALSE(dialog.IsLoopbackShown()) << kind;
        EXPECT_FALSE(dialog.IsListing()) << kind;
        dialog.grab().save(shots + "/capture-device-dialog-" + QString(kind).toLower() + ".png");
    }
    dialog.KindBox()->setCurrentText("WASAPI");
    // No spinning is needed here. The two devices come from the first answer, and asked holds
    // WASAPI once despite this second visit.
    EXPECT_FALSE(dialog.IsListing());
    EXPECT_EQ(dialog.DeviceBox()->count(), 2);
    dialog.DeviceBox()->setEditText("USB Microphone");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetSelection().device, "USB Microphone");
    // Picked before the tour through the other kinds, whose dialogs hide the loopback row, and
    // still there on the return to WASAPI.
    EXPECT_EQ(dialog.GetSelection().loopback, "Speakers");
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(asked, (std::vector<std::string>{"WASAPI", "ASIO"}));
        EXPECT_FALSE(onWindowThread);
    }

    // A kind without a loopback keeps the one saved.
    AudioCaptureDeviceChoice asio({"WASAPI", "Mic", 2, 48000, 0, "Speakers"});
    std::string error;
    // "ignored" is the loopback argument. ASIO has none, so the argument is dropped and the saved
    // "Speakers" stays for a later return to WASAPI.
    ASSERT_TRUE(asio.Accept("ASIO", "Tessaly", "ignored", "2", "48000", "0", &error)) << error;
    EXPECT_EQ(asio.Chosen().loopback, "Speakers");
    // For WASAPI an empty loopback is a choice of its own, so it clears the saved name instead of
    // keeping it.
    ASSERT_TRUE(asio.Accept("WASAPI", "Mic", "", "2", "48000", "0", &error)) << error;
    EXPECT_EQ(asio.Chosen().loopback, "");
}

TEST_F(DeviceSettingsTest, EveryLoadKeepsTheDeviceCollectionsCurrentAndTakesTheDriversValues) {
    Key key = DriverKey();
    ASSERT_EQ(key.SetString("Wave Device01", "Speech"), Result::Ok);
    ASSERT_EQ(key.SetString("Wave Device02", "Tone"), Result::Ok);
    ASSERT_EQ(key.SetDword("Buffer Count", 12), Result::Ok);
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(LoadAndWait(frame));
    EXPECT_EQ(frame.GetConfig().WaveDevice, "Speech|Tone");
    EXPECT_EQ(frame.GetConfig().BufferCount, 12);
    // The values read are saved with the configuration.
    CCoreRecorderConfig saved;
    IAmLoggable logger("test");
    ASSERT_EQ(corerecorderconfigfile::Load(corerecorderconfigfile::DefaultPath(), &saved, &logger),
              corerecorderconfigfile::LoadResult::kLoaded);
    EXPECT_EQ(saved.WaveDevice, "Speech|Tone");
    ASSERT_EQ(saved.GetVirtualRecorderConfigurationCount(), 1);

    const struct {
        const char* file;
        const char* root;
    } collections[] = {{"AsioDeviceCollection.xml", "<ASIODevices"},
                       {"WaveInDeviceCollection.xml", "<WAVEDevices"},
                       {"VideoDeviceCollection.xml", "<VideoDevices"}};
    struct stat first[3] {};
    for (size_t i = 0; i < 3; ++i) {
        const std::string text = testsupport::ReadWholeFile(SettingsFile(collections[i].file));
        EXPECT_NE(text.find(collections[i].root), std::string::npos) << collections[i].file << ": " << text;
        EXPECT_NE(text.find("objectcollectioncount"), std::string::npos) << collections[i].file << ": " << text;
        ASSERT_EQ(stat(SettingsFile(collections[i].file).c_str(), &first[i]), 0);
    }
    // The next start finds the same devices: the files are left as they are.
    ASSERT_TRUE(LoadAndWait(frame));
    for (size_t i = 0; i < 3; ++i) {
        struct stat again {};
        ASSERT_EQ(stat(SettingsFile(collections[i].file).c_str(), &again), 0);
        // The inode and the time catch different things: a new file renamed into place has another
        // inode even when its content is the same, and writing into the old file changes its
        // modification time.
        EXPECT_EQ(again.st_ino, first[i].st_ino) << collections[i].file << " was replaced";
        EXPECT_EQ(again.st_mtim.tv_sec, first[i].st_mtim.tv_sec) << collections[i].file;
        EXPECT_EQ(again.st_mtim.tv_nsec, first[i].st_mtim.tv_nsec) << collections[i].file;
    }
    // A list that differs from the devices found, or is gone, is written again.
    const std::string stale = SettingsFile(collections[0].file);
    // Plants a list that parses but claims 7 devices and names none. The check after the load is
    // that this count is gone, and the removed second file has to be back with its root element.
    ASSERT_TRUE(testsupport::WriteWholeFile(stale, "<ASIODevices><objectcollectioncount>7</objectcollectioncount></ASIODevices>\n"));
    fs::remove(SettingsFile(collections[1].file));
    ASSERT_TRUE(LoadAndWait(frame));
    EXPECT_EQ(testsupport::ReadWholeFile(stale).find("<objectcollectioncount>7<"), std::string::npos)
        << testsupport::ReadWholeFile(stale);
    for (const auto& c : collections) {
        const std::string text = testsupport::ReadWholeFile(SettingsFile(c.file));
        EXPECT_NE(text.find(c.root), std::string::npos) << c.file << ": " << text;
    }
}

TEST_F(DeviceSettingsTest, TheCaptureDeviceCommandSavesTheChoiceToTheFileAndTheDriversValues) {
    Key key = DriverKey();
    CMainFrmVantor frame(dir_.path(), "Hearing");
    ASSERT_TRUE(LoadAndWait(frame));
    plat::gui::ScriptedDialogs dialogs;

    // Cancel changes nothing.
    WhenDialogShows([](AudioCaptureDeviceDialog* dialog) { dialog->reject(); });
    ASSERT_TRUE(frame.OnCommand(cmd::kCaptureDevice));
    EXPECT_TRUE(dialogs.Messages().empty());
    EXPECT_EQ(frame.GetConfig().InputDevice, "");

    WhenDialogShows([](AudioCaptureDeviceDialog* dialog) {
        // The kind comes first because choosing it exchanges the device field's list; the name is
        // typed into the field that belongs to ASIO.
        dialog->KindBox()->setCurrentText("ASIO");
        dialog->DeviceBox()->setEditText("Tessaly");
        dialog->RateBox()->setEditText("32000");
        dialog->ChannelsEdit()->setText("4");
        dialog->BufferEdit()->setText("640");
        dialog->accept();
    });
    ASSERT_TRUE(frame.OnCommand(cmd::kCaptureDevice));
    // Saved on the configuration worker; the user is told when it is done.
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return dialogs.Messages().size() == 1; }));
    EXPECT_EQ(dialogs.Messages()[0].text,
              "Configuration options saved to disk. You must restart the recorder for changes to take effect.");
    CCoreRecorderConfig saved;
    IAmLoggable logger("test");
    ASSERT_EQ(corerecorderconfigfile::Load(corerecorderconfigfile::DefaultPath(), &saved, &logger),
              corerecorderconfigfile::LoadResult::kLoaded);
    EXPECT_EQ(saved.InputDeviceType, "ASIO");
    EXPECT_EQ(saved.InputDevice, "Tessaly");
    EXPECT_EQ(saved.SamplingRate, 32000);
    EXPECT_EQ(saved.DeviceChannelCount, 4);
    EXPECT_EQ(saved.SampleBlockSize, 640);
    // The one buffer field ends up in two places, SampleBlockSize in the settings file and this
    // value in the driver's key, and both must hold 640.
    uint32_t block = 0;
    EXPECT_EQ(key.GetDword("Sample Block Size", &block), Result::Ok);
    EXPECT_EQ(block, 640u);

    // A settings file that cannot be written: the running values stay as
    // they were on disk and the user is told.
    // (A file where its folder should be.)
    const fs::path folder = fs::path(corerecorderconfigfile::DefaultPath()).parent_path();
    // With a plain file at the folder's path nothing can be created below it, not even by root,
    // whom a read-only folder would not stop.
    fs::remove_all(folder);
    ASSERT_TRUE(testsupport::WriteWholeFile(folder.string(), "not a folder"));
    WhenDialogShows([](AudioCaptureDeviceDialog* dialog) {
        dialog->RateBox()->setEditText("48000");
        dialog->accept();
    });
    ASSERT_TRUE(frame.OnCommand(cmd::kCaptureDevice));
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return dialogs.Messages().size() == 2; }));
    EXPECT_NE(dialogs.Messages()[1].text.find("could not be saved"), std::string::npos);
    EXPECT_EQ(frame.GetConfig().SamplingRate, 32000);
}

// The settings file's disk stalls while it is written, at a load (the
// start-up's and a remote reload's read and save) and at the capture device
// dialog's save: the window goes on answering its events, and once the disk
// goes on the result lands: the values taken, the user told.
TEST_F(DeviceSettingsTest, AStalledSettingsDiskLeavesTheWindowAnsweringUntilTheResultLands) {
    struct Case {
        const char* name;
        // Has to return while the disk is still stalled, because the test waits for the stall
        // after this call. It may not wait for the result itself.
        std::function<void(CMainFrmVantor&)> start;
        // True once the result has landed.
        std::function<bool(CMainFrmVantor&, const plat::gui::ScriptedDialogs&)> landed;
    };
    const std::vector<Case> cases = {
        {"load",
         [](CMainFrmVantor& frame) { ASSERT_TRUE(frame.LoadConfig()); },
         [](CMainFrmVantor& frame, const plat::gui::ScriptedDialogs&) {
             return frame.GetConfig().WaveDevice == "Speech" && frame.LastConfigurationSaved();
         }},
        {"capture device dialog",
         [](CMainFrmVantor& frame) {
             WhenDialogShows([](AudioCaptureDeviceDialog* dialog) {
                 dialog->KindBox()->setCurrentText("ASIO");
                 dialog->DeviceBox()->setEditText("Tessaly");
                 dialog->RateBox()->setEditText("48000");
                 dialog->ChannelsEdit()->setText("2");
                 dialog->BufferEdit()->setText("512");
                 dialog->accept();
             });
             ASSERT_TRUE(frame.OnCommand(cmd::kCaptureDevice));
         },
         [](CMainFrmVantor&, const plat::gui::ScriptedDialogs& dialogs) {
             // Searching backwards from position 0 can match nowhere but at the start, so this
             // tests a prefix. The count of one also rules out a second message.
             return dialogs.Messages().size() == 1 &&
                    dialogs.Messages()[0].text.rfind("Configuration options saved to disk.", 0) == 0;
         }},
    };
    Key key = DriverKey();
    ASSERT_EQ(key.SetString("Wave Device01", "Speech"), Result::Ok);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMainFrmVantor frame(dir_.path(), "Hearing");
        // The dialog case needs a finished load to open on, done before the disk is stalled so
        // that this save goes through. In the load case the load itself is what gets stalled, so
        // nothing is loaded ahead.
        if (std::string(c.name) != "load") {
            ASSERT_TRUE(LoadAndWait(frame));
        }
        // New for each case, so the count of messages starts at zero, which the dialog case relies
        // on when it looks for exactly one.
        plat::gui::ScriptedDialogs dialogs;
        plat::msg::QtTarget window;
        int answered = 0;
        window.On(1, [&](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) -> intptr_t {
            return ++answered, 0;
        });
        // Declared after frame and therefore destroyed before it: when an ASSERT leaves the test
        // early, the worker is let go before the window it works for is torn down.
        StalledSettingsDisk disk;
        c.start(frame);
        ASSERT_TRUE(disk.Stalled()) << "the settings file was not written";
        // One message is posted per round and answered before the next, which takes the window
        // through its event loop ten separate times while the worker stands still. Ten posted at
        // once could be answered in a single pass.
        for (int round = 1; round <= 10; ++round) {
            ASSERT_TRUE(plat::msg::PostMessage(window.Id(), 1, 0, 0));
            ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return answered == round; })) << "round " << round;
        }
        EXPECT_TRUE(frame.IsConfigurationBusy());
        EXPECT_FALSE(c.landed(frame, dialogs)) << "landed before the disk went on";
        disk.Release();
        EXPECT_TRUE(testsupport::SpinEventsUntil([&] { return c.landed(frame, dialogs); }));
        // Asked without spinning again: when the result can be seen, the window must already count
        // as idle.
        EXPECT_FALSE(frame.IsConfigurationBusy());
    }
    // The cases run in the order given and share the settings folder, so the file now holds what
    // the second one chose in the dialog.
    CCoreRecorderConfig saved;
    IAmLoggable logger("test");
    ASSERT_EQ(corerecorderconfigfile::Load(corerecorderconfigfile::DefaultPath(), &saved, &logger),
              corerecorderconfigfile::LoadResult::kLoaded);
    EXPECT_EQ(saved.InputDevice, "Tessaly");
}

}  // namespace
