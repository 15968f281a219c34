// "Record Session Settings" over a configuration file: each way through
// the confirm writes exactly its fields, and every other field (a second
// recorder's included) stays as read. The device lists come from a lister
// over fixed lists, on its own thread as in the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"
#include "platform/gui/message_box.h"
#include "platform/messages/tests/spin_events.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "utilities/quillop/AudioCaptureSummaryDialog.h"
#include "utilities/quillop/CQuillopDlg.h"

namespace {

// Stands in for the sound system: the lister calls it with a driver type's stored name. A type
// other than ASIO or WASAPI gets an empty list. The two ASIO names differ on purpose, since the
// cases below expect six channels from input 2 for "MicroCone USB" but four from input 0 for
// "Tessaly".
CaptureDeviceList FixedLists(const std::string& kind) {
    CaptureDeviceList list;
    if (kind == "ASIO") list.devices = {"MicroCone USB", "Tessaly"};
    if (kind == "WASAPI") {
        list.devices = {"Bench_Microphone"};
        list.loopbacks = {"Hall_Speakers", "Booth_Speakers"};
    }
    return list;
}

// A configuration as a recorder of the court leaves it: two recorders with
// channels of their own, and fields the dialog does not show.
void FillCourtConfig(CCoreRecorderConfig* config, const std::string& kind, const std::string& device) {
    config->InputDeviceType = kind;
    config->InputDevice = device;
    config->SamplingRate = 48000;
    // The two channels and the recorded rate of 22050 differ from what several cases expect the
    // dialog to write. A recorded rate of 16000 in the file can therefore only come from the
    // dialog, not from the fixture.
    config->DeviceChannelCount = 2;
    config->SampleBlockSize = 576;
    config->outputSamplingRate = 22050;
    config->encoderBitRate = 64;
    config->ConnectionPort = 19999;
    config->MachineName = "COURT-PC";
    config->WaveDevice = "Mic|Line";
    for (const char* location : {"Court1", "Court2"}) {
        auto recorder = std::make_unique<CRecorderConfig>();
        recorder->Location = location;
        recorder->AudioPath = std::string("/srv/") + location;
        recorder->Quality = 55;
        for (int c = 0; c < 2; ++c) {
            auto* channel = new ChxVirtualChannel();
            // The index and the description mark a channel as read from the file. Channels the
            // dialog builds anew have index 0 and no description, so a rewritten set can be told
            // from a kept one even when the count is still two.
            channel->channelIndex = c + 1;
            channel->description = "Judge " + std::to_string(c);
            channel->AddMap(c);
            recorder->AddChannel(channel);
        }
        // The configuration takes the recorder over here, and the release below gives up the
        // pointer only after that succeeded. A failed assertion returns from this helper alone,
        // with the recorder freed by its unique_ptr, and the calling test goes on.
        ASSERT_TRUE(config->AddVirtualRecorderConfiguration(recorder.get()));
        recorder.release();
    }
}

class QuillopSettingsTest : public ::testing::Test {
protected:
    // Widgets need one QApplication, and the platform must be set before it is made, so that no
    // display is needed. Qt keeps references to argc and argv for the application's life, which is
    // why they are static. The alias further down names a second suite over this fixture, so this
    // pair runs again for it.
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "quillop_settings_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }

    std::string Path() const { return corerecorderconfigfile::DefaultPath(); }
    // Replaces the file with the same court configuration, differing only in driver type and
    // device, so a case never starts from what the previous one saved.
    void WriteFixture(const std::string& kind, const std::string& device) {
        CCoreRecorderConfig config;
        FillCourtConfig(&config, kind, device);
        ASSERT_TRUE(corerecorderconfigfile::Save(Path(), &config, nullptr));
    }
    // EXPECT is used because ASSERT cannot return from a function with a value. After a failed
    // load the test goes on with whatever the loader left in the configuration.
    std::unique_ptr<CCoreRecorderConfig> Read() const {
        auto config = std::make_unique<CCoreRecorderConfig>();
        EXPECT_EQ(corerecorderconfigfile::Load(Path(), config.get(), nullptr), corerecorderconfigfile::LoadResult::kLoaded);
        return config;
    }
    // What the file must hold: the fixture as read, with change made.
    std::string Expected(const std::function<void(CCoreRecorderConfig&)>& change) {
        // Both this file and the dialog's are written by the same kind of load and save, so they
        // can be compared as whole text, and a field changed without being asked for shows up too.
        // Call it after WriteFixture and before the dialog saves, as it starts from the file on
        // disk.
        std::unique_ptr<CCoreRecorderConfig> config = Read();
        change(*config);
        const std::string path = dir_.file("expected.xml");
        EXPECT_TRUE(corerecorderconfigfile::Save(path, config.get(), nullptr));
        return testsupport::ReadWholeFile(path);
    }
    // Answers the next device picker with the row named picked, once listed.
    static void AnswerPicker(const std::string& picked, bool* answered) {
        *answered = false;
        // The timer is started before the picker opens because the picker holds its caller in a
        // modal loop, and only events running inside that loop can answer it. The flag must
        // outlive the answer, since the timer writes to it through the pointer.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, picked, answered] {
            auto* picker = dynamic_cast<CQuillopDlg*>(QApplication::activeModalWidget());
            // Tries again at the next tick until the picker is the active modal window and has
            // rows. The list is filled from another thread, so an open picker can still be empty.
            if (!picker || picker->List()->topLevelItemCount() == 0) return;
            timer->stop();
            // Deleting the timer at once would destroy the lambda that is running, so deletion
            // waits for the event loop. Stopping it first keeps a second tick from answering
            // another picker.
            timer->deleteLater();
            // The name must match a whole row. If none does, the picker is accepted with the
            // selection it already has, and the case then fails on what was written.
            const auto rows = picker->List()->findItems(QString::fromStdString(picked), Qt::MatchExactly);
            if (!rows.isEmpty()) rows.front()->setSelected(true);
            picker->accept();
            *answered = true;
        });
        timer->start(5);
    }

    static inline QApplication* app_ = nullptr;
    testsupport::TempDir dir_;
};

// Sets the channels of the first recorder: input first + i each, index 0,
// no description.
void ExpectChannels(CCoreRecorderConfig& c, int count, int first) {
    CRecorderConfig* recorder = c.GetVirtualRecorderConfiguration(0);
    recorder->RemoveAllChannels();
    for (int i = 0; i < count; ++i) {
        auto* channel = new ChxVirtualChannel();
        // With count 6 and first 2, the channels take inputs 2, 3, 4, 5, 6 and 7, one each.
        channel->AddMap(first + i);
        recorder->AddChannel(channel);
    }
    // This is the number of channels, not the highest input plus one: the six channels on inputs 2
    // to 7 still give 6.
    c.DeviceChannelCount = count;
}

TEST_F(QuillopSettingsTest, EachWayThroughTheConfirmWritesExactlyItsFields) {
    using Dialog = AudioCaptureSummaryDialog;
    // Fields are addressed by control id: 1003 is the device, 1004 the sampling rate, 1009 the
    // channel count and 1014 the recorded rate.
    auto edit = [](Dialog& d, int id, const char* text) { d.Edit(id)->setText(text); };
    BITMAPINFOHEADER mjpg{};
    ASSERT_TRUE(MakeFrameFormatHeader("MJPG", 640, 480, &mjpg));
    // act works the open dialog as a user would, up to but not including the confirm. expect makes
    // the same change on a configuration read from the fixture, so a field it does not name must
    // come out unchanged.
    struct Case {
        const char* name;
        std::string kind, device;  // of the file
        std::function<void(Dialog&)> act;
        std::function<void(CCoreRecorderConfig&)> expect;
    };
    const std::vector<Case> cases = {
        {"ASIO, an ordinary driver: four channels from input 0 at 44100/16000", "WASAPI", "Bench_Microphone",
         [](Dialog& d) {
             bool answered = false;
             AnswerPicker("Tessaly", &answered);
             d.TypeBox()->setCurrentText("ASIO");  // opens the picker
             // Waits with events running, so it holds whether the picker opens during the type
             // change or after it. The button handlers below return only once their picker is
             // answered, so those cases check the flag directly.
             ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return answered; }));
         },
         [](CCoreRecorderConfig& c) {
             c.InputDeviceType = "ASIO";
             c.InputDevice = "Tessaly";
             c.SamplingRate = 44100;
             c.outputSamplingRate = 16000;
             ExpectChannels(c, 4, 0);
         }},
        {"ASIO, a MicroCone: six channels from input 2 at 48000", "ASIO", "Tessaly",
         [](Dialog& d) {
             bool answered = false;
             AnswerPicker("MicroCone USB", &answered);
             d.OnBnClickedSelectCaptureDriver();
             ASSERT_TRUE(answered);
         },
         [](CCoreRecorderConfig& c) {
             c.InputDevice = "MicroCone USB";
             // The fixture already has 48000, but an ordinary ASIO driver would have turned it
             // into 44100, as in the case above.
             c.SamplingRate = 48000;
             c.outputSamplingRate = 16000;
             ExpectChannels(c, 6, 2);
         }},
        {"WASAPI without a loopback: one channel", "ASIO", "Tessaly",
         [](Dialog& d) {
             bool answered = false;
             AnswerPicker("Bench_Microphone", &answered);
             d.TypeBox()->setCurrentText("WASAPI");
             ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return answered; }));
         },
         [](CCoreRecorderConfig& c) {
             c.InputDeviceType = "WASAPI";
             c.InputDevice = "Bench_Microphone";
             // No rate is named here: choosing a WASAPI device leaves the fixture's 48000 and
             // 22050 alone, unlike choosing an ASIO driver.
             ExpectChannels(c, 1, 0);
         }},
        {"WASAPI with a loopback: two channels", "WASAPI", "Bench_Microphone",
         [](Dialog& d) {
             bool answered = false;
             AnswerPicker("Hall_Speakers", &answered);
             d.OnBnClickedSelectLoopbackDevice();
             ASSERT_TRUE(answered);
         },
         [](CCoreRecorderConfig& c) {
             c.LoopbackDevice = "Hall_Speakers";
             ExpectChannels(c, 2, 0);
         }},
        {"\"none\" as the device: none", "WASAPI", "Bench_Microphone",
         [](Dialog& d) {
             bool answered = false;
             // "none" is not among the fixed lists, yet the picker offers it as a row. Picking it
             // empties the device field, and the channel count falls from the fixture's 2 to 1.
             AnswerPicker("none", &answered);
             d.OnBnClickedSelectCaptureDriver();
             ASSERT_TRUE(answered);
             EXPECT_EQ(d.Edit(1003)->text(), "");
             // WASAPI with an empty device is refused at the confirm, so the case moves to
             // Streaming, which may be saved without one.
             d.TypeBox()->setCurrentText("Streaming");  // saved without a device
         },
         [](CCoreRecorderConfig& c) {
             c.InputDeviceType = "Streaming";
             c.InputDevice = "";
             ExpectChannels(c, 1, 0);
         }},
        {"Streaming without a device at rate 0", "ASIO", "Tessaly",
         [edit](Dialog& d) {
             d.TypeBox()->setCurrentText("Streaming");  // no picker
             edit(d, 1004, "0");
         },
         [](CCoreRecorderConfig& c) {
             c.InputDeviceType = "Streaming";
             c.InputDevice = "";
             c.SamplingRate = 0;
             // The count stays 2, but the first recorder's channels are still built anew and lose
             // their index and description. The second recorder keeps its own.
             ExpectChannels(c, 2, 0);
         }},
        {"the device already shown picked again keeps what was typed", "ASIO", "Tessaly",
         [edit](Dialog& d) {
             // The values are typed before the pick, because the check is that picking the same
             // device does not reset them. Another driver would have set 44100, four channels and
             // 16000.
             edit(d, 1004, "22050");
             edit(d, 1009, "3");
             edit(d, 1014, "8000");
             bool answered = false;
             AnswerPicker("Tessaly", &answered);
             d.OnBnClickedSelectCaptureDriver();
             ASSERT_TRUE(answered);
         },
         [](CCoreRecorderConfig& c) {
             c.SamplingRate = 22050;
             c.outputSamplingRate = 8000;
             ExpectChannels(c, 3, 0);
         }},
        {"a recorded rate left empty is 16000", "ASIO", "Tessaly", [edit](Dialog& d) { edit(d, 1014, ""); },
         [](CCoreRecorderConfig& c) {
             c.outputSamplingRate = 16000;
             ExpectChannels(c, 2, 0);
         }},
        {"a recorded rate of 0 is 16000", "ASIO", "Tessaly", [edit](Dialog& d) { edit(d, 1014, "0"); },
         [](CCoreRecorderConfig& c) {
             c.outputSamplingRate = 16000;
             ExpectChannels(c, 2, 0);
         }},
        {"an MJPG camera: quality left to the driver, frame rate 20, video on", "ASIO", "Tessaly",
         [mjpg](Dialog& d) {
             d.findChild<QCheckBox*>("1012")->setChecked(true);
             d.findChild<QCheckBox*>("1019")->setChecked(true);
             // Hands over the camera's name and format directly, so no camera or video picker is
             // needed. MJPG is compressed already, hence the disabled slider and the quality going
             // from 55 to 0.
             d.TakeVideoDevice("Tamberlo Test Pattern", &mjpg);
             EXPECT_FALSE(d.QualitySlider()->isEnabled());
             EXPECT_EQ(d.Edit(1017)->text(), "( Compressed image quality handled by driver )");
             EXPECT_EQ(d.Edit(1011)->text(), "640 x 480, Input Format : MJPG");
         },
         [mjpg](CCoreRecorderConfig& c) {
             c.topMostWindow = true;
             CRecorderConfig* r = c.GetVirtualRecorderConfiguration(0);
             r->SelectedVideoName = "Tamberlo Test Pattern";
             r->SelectedVideoFormat = mjpg;
             r->EnableVideo = true;
             r->EnableVideoRecorder = true;
             r->FrameRate = 20;
             r->Quality = 0;
             ExpectChannels(c, 2, 0);
         }},
        {"the recorder's test device confirmed as read: the file stays as it was", "Tone", "", [](Dialog& d) {
             // The box holds the three usual types and Tone as the fourth. Confirming without a
             // change must not rebuild the channels, so their indexes and descriptions survive
             // here, unlike in the cases above.
             EXPECT_EQ(d.TypeBox()->currentText(), "Tone");
             EXPECT_EQ(d.TypeBox()->count(), 4);
         },
         [](CCoreRecorderConfig&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFixture(c.kind, c.device);
        const std::string before = testsupport::ReadWholeFile(Path());
        const std::string expected = Expected(c.expect);
        // The lister is declared before the dialog that uses it, so it is destroyed after it. The
        // same order holds for the scripted message boxes, which record a message instead of
        // waiting for a user.
        CaptureDeviceLister lister(FixedLists);
        plat::gui::ScriptedDialogs messages;
        AudioCaptureSummaryDialog dialog(Read(), Path(), &lister);
        // -1 means not finished yet, as it is neither Accepted (1) nor Rejected (0).
        int result = -1;
        QObject::connect(&dialog, &QDialog::finished, [&result](int r) { result = r; });
        dialog.show();
        c.act(dialog);
        dialog.OnBnClickedOk();
        // The confirm only starts the save, and the dialog finishes later through the event loop.
        // Reading the file before that could find the old contents.
        ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return result != -1; }));
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_TRUE(messages.Messages().empty()) << messages.Messages().front().text;
        EXPECT_EQ(testsupport::ReadWholeFile(Path()), expected);
        // The expected text has itself been through a load and a save, so a field lost on that way
        // would be missing from both sides. Comparing with the untouched fixture catches it.
        if (c.kind == "Tone") {
            EXPECT_EQ(testsupport::ReadWholeFile(Path()), before);
        }
        // What the recorder reads back.
        std::unique_ptr<CCoreRecorderConfig> written = Read();
        // Asserted, not just expected, because the next lines reach into the second recorder.
        ASSERT_EQ(written->GetVirtualRecorderConfigurationCount(), 2);
        EXPECT_EQ(written->GetVirtualRecorderConfiguration(1)->GetChannel(1)->description, "Judge 1");
        EXPECT_EQ(written->GetVirtualRecorderConfiguration(0)->Location, "Court1");
    }
}

TEST_F(QuillopSettingsTest, WhatCannotBeRecordedWithIsRefusedAndNothingIsWritten) {
    struct Case {
        const char* kind;
        const char *device, *rate, *channels, *recorded;
        const char* message;  // the start of the message
    };
    // Each row breaks one rule. ASIO and WASAPI need a device and a rate that is a number above 0,
    // with "letters" answered like 0. Streaming needs neither, so its row is refused only for its
    // 500 channels. A recorded rate out of range gets the same words as the sampling rate, with a
    // prefix naming the field.
    const Case cases[] = {
        {"ASIO", "", "44100", "2", "16000", "First select a valid ASIO or WASAPI driver or choose \"Cancel\""},
        {"WASAPI", "", "44100", "1", "16000", "First select a valid ASIO or WASAPI driver"},
        {"ASIO", "Tessaly", "0", "2", "16000", "First select a valid Sampling Rate or choose \"Cancel\""},
        {"ASIO", "Tessaly", "letters", "2", "16000", "First select a valid Sampling Rate"},
        {"ASIO", "Tessaly", "5000000", "2", "16000", "The sample rate must be"},
        {"ASIO", "Tessaly", "44100", "0", "16000", "The channel count must be"},
        {"Streaming", "", "0", "500", "16000", "The channel count must be"},
        {"ASIO", "Tessaly", "44100", "2", "3", "Recorded sampling rate: The sample rate must be"},
    };
    // Written once for all the rows: a refused confirm must leave the file alone, so a single
    // comparison after the loop covers them together.
    WriteFixture("ASIO", "Tessaly");
    const std::string before = testsupport::ReadWholeFile(Path());
    CaptureDeviceLister lister(FixedLists);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " '" + c.device + "' " + c.rate + " " + c.channels + " " + c.recorded);
        plat::gui::ScriptedDialogs messages;
        AudioCaptureSummaryDialog dialog(Read(), Path(), &lister);
        dialog.show();
        {
            // With its signals blocked the box changes without the dialog's reaction to it, which
            // for ASIO and WASAPI would open a modal picker that nobody answers here. The block
            // ends the scope, so the edits below send their signals as usual.
            const QSignalBlocker quiet(dialog.TypeBox());  // no picker
            dialog.TypeBox()->setCurrentText(c.kind);
        }
        dialog.Edit(1003)->setText(c.device);
        dialog.Edit(1004)->setText(c.rate);
        dialog.Edit(1009)->setText(c.channels);
        dialog.Edit(1014)->setText(c.recorded);
        dialog.OnBnClickedOk();
        ASSERT_EQ(messages.Messages().size(), 1u);
        // rfind from position 0 finds the text only at the very start, so the table needs just the
        // beginning of each message.
        EXPECT_EQ(messages.Messages()[0].text.rfind(c.message, 0), 0u) << messages.Messages()[0].text;
        // After a refusal the dialog stays open for correction, and no save has been started.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.IsSaving());
    }
    EXPECT_EQ(testsupport::ReadWholeFile(Path()), before);

    // The loopback is WASAPI's only.
    plat::gui::ScriptedDialogs messages;
    // The file is still the ASIO fixture, so the loopback button must answer with a message and
    // open no picker.
    AudioCaptureSummaryDialog dialog(Read(), Path(), &lister);
    dialog.OnBnClickedSelectLoopbackDevice();
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Loopback capture is only valid when using WASAPI drivers.");
}

TEST_F(QuillopSettingsTest, ASaveThatFailsSaysSoWithTheFilesNameAndEndsTheDialogAsFailed) {
    CaptureDeviceLister lister(FixedLists);
    // A file where the settings folder should be.
    const std::string path = dir_.file("taken");
    // A plain file holds the folder's name, so nothing can be created below it and the save fails
    // whatever rights the test runs with.
    ASSERT_TRUE(testsupport::WriteWholeFile(path, "not a folder"));
    auto config = std::make_unique<CCoreRecorderConfig>();
    // The configuration is passed straight from memory, since there can be no file to read at this
    // path.
    FillCourtConfig(config.get(), "ASIO", "Tessaly");
    plat::gui::ScriptedDialogs messages;
    AudioCaptureSummaryDialog dialog(std::move(config), path + "/CoreRecorderConfig.xml", &lister);
    int result = -1;
    QObject::connect(&dialog, &QDialog::finished, [&result](int r) { result = r; });
    dialog.show();
    dialog.OnBnClickedOk();
    // These two checks must come before events run again: they see the dialog while its save is
    // under way, disabled so that nothing can be edited or confirmed twice.
    EXPECT_TRUE(dialog.IsSaving());
    EXPECT_FALSE(dialog.isEnabled());
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return result != -1; }));
    // Unlike a refused value, a failed save closes the dialog, with a result of its own that a
    // caller can tell from a confirm.
    EXPECT_EQ(result, AudioCaptureSummaryDialog::kSaveFailed);
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "ERROR: Configuration could not be saved to file: " + path +
                                               "/CoreRecorderConfig.xml. Check user access permissions, and that "
                                               "the configuration file is not read only.");
    EXPECT_EQ(testsupport::ReadWholeFile(path), "not a folder");
}

// The driver types keep the names the configuration stores, and the dialog
// says what each records from on this system: under the type, and on each
// item of the list.
using NothingReplacedOrMisreported = QuillopSettingsTest;
TEST_F(NothingReplacedOrMisreported, QuillopSaysWhatEachDriverTypeRecordsFrom) {
    const std::string shots = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
    std::filesystem::create_directories(shots);
    const struct {
        const char* kind;
        const char* says;
    } cases[] = {
        {"WASAPI", "The sound server's inputs (microphones, line inputs), and as the loopback device what it plays."},
        {"ASIO", "A sound card's inputs through the Tessaly driver."},
        {"Streaming", "The audio a meeting application streams to the recorder."},
        {"Tone", "The recorder's test signal, for demonstrations and tests."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        WriteFixture(c.kind, "Bench_Microphone");
        CaptureDeviceLister lister(FixedLists);
        AudioCaptureSummaryDialog dialog(Read(), Path(), &lister);
        dialog.show();
        EXPECT_EQ(dialog.TypeBox()->currentText().toStdString(), c.kind);
        EXPECT_EQ(dialog.KindText()->text().toStdString(), c.says);
        // A child widget counts as visible only while its window is shown, so the dialog must be
        // shown before this.
        EXPECT_TRUE(dialog.KindText()->isVisible());
        for (int i = 0; i < dialog.TypeBox()->count(); ++i)
            EXPECT_FALSE(dialog.TypeBox()->itemData(i, Qt::ToolTipRole).toString().isEmpty())
                << dialog.TypeBox()->itemText(i).toStdString();
        // The picture is for looking at: nothing here compares it or checks that it was saved.
        dialog.grab().save(QString::fromStdString(shots + "/quillop_kind_" + c.kind + ".png"));
        // The list holds the stored names, in their order.
        EXPECT_EQ(dialog.TypeBox()->itemText(0), "WASAPI");
        EXPECT_EQ(dialog.TypeBox()->itemText(1), "ASIO");
        EXPECT_EQ(dialog.TypeBox()->itemText(2), "Streaming");
    }
    // Another type chosen: the words follow it (Streaming opens no picker).
    WriteFixture("ASIO", "Tessaly");
    // Starts from ASIO so that the choice of Streaming is a real change; setting the type already
    // shown would send no signal. The text is read without running events, so it must be updated
    // during the change itself.
    CaptureDeviceLister lister(FixedLists);
    AudioCaptureSummaryDialog dialog(Read(), Path(), &lister);
    dialog.show();
    dialog.TypeBox()->setCurrentText("Streaming");
    EXPECT_EQ(dialog.KindText()->text().toStdString(), "The audio a meeting application streams to the recorder.");
}

}  // namespace
