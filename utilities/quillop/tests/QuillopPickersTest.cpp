// The pickers over the devices of a real system: a private sound server
// with two outputs and one input, the registry store with the wave-input
// driver registered, and the test pattern camera. Screenshots of the
// summary dialog and each picker are saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <mutex>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/frames/BitmapInfoHeader.h"
#include "platform/audio/tests/pulse_test_daemon.h"
#include "platform/com/activation.h"
#include "platform/messages/tests/spin_events.h"
#include "platform/sync/event.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "tools/testsupport/build_tree.h"
#include "utilities/quillop/AudioCaptureSummaryDialog.h"
#include "utilities/quillop/CQuillopDlg.h"
#include "utilities/quillop/CSelectSamplingRateDialog.h"
#include "utilities/quillop/VideoDialogs.h"

namespace {

// Shares one QApplication among the tests of the suite, because Qt allows a single instance per
// process and widgets need it to exist first.
class QuillopPickersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to precede the QApplication, which chooses its platform plugin when constructed. The
        // last argument replaces a value already in the environment, so the tests run without a
        // display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv, so these are static and outlive this
        // function.
        static int argc = 1;
        static char name[] = "quillop_pickers_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() { delete app_; }
    static void Shot(QWidget& widget, const std::string& name) {
        const std::string folder = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
        std::filesystem::create_directories(folder);
        // grab() renders the widget into a pixmap, so it works with the offscreen platform too.
        widget.grab().save(QString::fromStdString(folder + "/" + name + ".png"));
    }
    static inline QApplication* app_ = nullptr;
};

// Follows a user's path through the pickers with one lister: inputs, outputs, ASIO drivers,
// sampling rate, camera, format, and finally the summary that takes over the camera.
TEST_F(QuillopPickersTest, ThePickersShowTheSystemsDevicesAsTheyArriveFromTheLister) {
    // Declared before the lister and the dialogs, so it is destroyed after them and the server
    // stays up while they can still ask it.
    testsupport::PulseTestDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.Start(testsupport::TwoOutputsAndOneInputModules(), &error))
        << error;
    // Registers the driver before the ASIO picker asks for its list, where "Tessaly" is expected.
    ASSERT_EQ(plat::com::CallServerRegistration(testsupport::BuildTreeFile(TESSALY_LIBRARY), false, &error), 0) << error;
    CaptureDeviceLister lister([](const std::string& kind) { return CaptureDeviceLister::ListSystemDevices(kind); });

    auto config = std::make_unique<CCoreRecorderConfig>();
    config->InputDeviceType = "WASAPI";
    config->InputDevice = "Bench_Microphone";
    AudioCaptureSummaryDialog summary(std::move(config), "", &lister);
    summary.show();
    EXPECT_EQ(summary.windowTitle(), "Record Session Settings");
    EXPECT_EQ(summary.TypeBox()->objectName(), "1018");
    EXPECT_EQ(summary.Edit(1004)->text(), "44100");  // no rate in the file: the default
    // This and the recorded rate below are kDefaultChannels and kDefaultRecordedRate, as the test
    // set neither.
    EXPECT_EQ(summary.Edit(1009)->text(), "4");
    EXPECT_EQ(summary.Edit(1014)->text(), "16000");
    for (int id : {1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017, 1018,
                   1019, 1, 2})
        EXPECT_NE(summary.Control(id), nullptr) << id;
    Shot(summary, "quillop_summary");

    // Nothing is listed until a picker asks; then the input, then "none".
    CQuillopDlg capture("WASAPI", false, &lister, &summary);
    capture.show();
    // Waits for rows, not for IsListing() to turn false: the refresh is posted, so the flag is
    // still false right after show() and such a wait could end before the list was asked for.
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return capture.List()->topLevelItemCount() > 0; }));
    EXPECT_EQ(capture.Names(), (std::vector<std::string>{"Bench_Microphone", "none"}));
    EXPECT_EQ(capture.List()->headerItem()->text(0), "WASAPI Device Name");
    EXPECT_EQ(capture.StatusText(), "");
    capture.List()->topLevelItem(0)->setSelected(true);
    Shot(capture, "quillop_audio_device");

    CQuillopDlg loopback("WASAPI", true, &lister, &summary);
    loopback.show();
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return loopback.List()->topLevelItemCount() > 0; }));
    // Loopback mode lists what the server plays to, so the two outputs take the place of the
    // microphone.
    EXPECT_EQ(loopback.Names(), (std::vector<std::string>{"Hall_Speakers", "Booth_Speakers", "none"}));
    EXPECT_EQ(loopback.List()->headerItem()->text(0), "WASAPI Loopback Device Name");
    Shot(loopback, "quillop_loopback_device");

    CQuillopDlg asio("ASIO", false, &lister, &summary);
    asio.show();
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return asio.List()->topLevelItemCount() > 0; }));
    // No "none" here: that row belongs to the WASAPI lists.
    EXPECT_EQ(asio.Names(), std::vector<std::string>{"Tessaly"});
    EXPECT_EQ(asio.List()->headerItem()->text(0), "ASIO Device Name");
    // "Refresh" asks again and gets the same.
    asio.Refresh();
    // Waiting on the flag works here because Refresh() was called directly and has set it. Waiting
    // for rows could be satisfied by those of the first listing.
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !asio.IsListing(); }));
    EXPECT_EQ(asio.Names(), std::vector<std::string>{"Tessaly"});

    CSelectSamplingRateDialog rates(44100, &summary);
    rates.show();
    EXPECT_EQ(rates.RateBox()->currentText(), "44100");
    EXPECT_EQ(rates.RateBox()->itemText(0), "8000");
    // Showing the current rate only sets the edit text, so the count stays at the eight built-in
    // rates.
    EXPECT_EQ(rates.RateBox()->count(), 8);
    Shot(rates, "quillop_sampling_rate");
    // A rate outside the list shows that accept() reads the typed text and not the selected item.
    rates.RateBox()->setEditText("12345");
    rates.accept();
    EXPECT_EQ(rates.Rate(), 12345);

    VideoDriverDialog drivers(&lister, &summary);
    drivers.show();
    // This dialog sends its request in the constructor, so the flag is already true before the
    // wait begins.
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !drivers.IsListing(); }));
    // At least one and not exactly one, since real cameras of the machine may be listed beside the
    // test pattern.
    ASSERT_GE(drivers.DriverBox()->count(), 1);
    EXPECT_NE(drivers.DriverBox()->findText(plat::video::kTestPatternName), -1);
    EXPECT_EQ(drivers.DriverBox()->currentIndex(), -1);
    // Selecting the item puts its name in the edit field, which is what accept() stores.
    drivers.DriverBox()->setCurrentIndex(drivers.DriverBox()->findText(plat::video::kTestPatternName));
    Shot(drivers, "quillop_video_driver");
    drivers.accept();

    chxVideoDeviceInfo device;
    device.SetDescription(drivers.Selected());
    // Works on the camera list the dialog received, formats included, so the lister is not asked a
    // second time.
    EnumerateVideoCaptureFormats(drivers.Cameras(), &device);
    VideoResolutionDialog formats(&device, &summary);
    formats.show();
    ASSERT_EQ(formats.Formats()->rowCount(), 12);
    ASSERT_EQ(formats.Formats()->columnCount(), 8);
    EXPECT_EQ(formats.Formats()->horizontalHeaderItem(3)->text(), "Compression");
    EXPECT_EQ(formats.Formats()->columnWidth(7), 100);
    // Finds the row by its compression and width texts, so the test does not depend on the order
    // of the formats; -1 means no row matched.
    int yuy2 = -1;
    for (int r = 0; r < formats.Formats()->rowCount(); ++r)
        if (formats.Formats()->item(r, 3)->text() == "YUY2" && formats.Formats()->item(r, 1)->text() == "640") yuy2 = r;
    ASSERT_GE(yuy2, 0);
    EXPECT_EQ(formats.Formats()->item(yuy2, 0)->text(), "16");
    // YUY2 has 16 bits, or 2 bytes, per pixel: 640 * 480 * 2 = 614400.
    EXPECT_EQ(formats.Formats()->item(yuy2, 7)->text(), QString::number(640 * 480 * 2));
    // accept() reads the table's selected range, so the row has to be selected and not just found.
    formats.Formats()->selectRow(yuy2);
    Shot(formats, "quillop_video_format");
    formats.accept();
    EXPECT_EQ(formats.Selected().biCompression, kFourCC_YUY2);
    EXPECT_EQ(formats.Selected().biWidth, 640);

    summary.TakeVideoDevice(drivers.Selected(), &formats.Selected());
    EXPECT_EQ(summary.Edit(1011)->text(), "640 x 480, Input Format : YUY2");
    // YUY2 is not MJPG, so the quality is shown as a percentage, here the default of 80.
    EXPECT_EQ(summary.Edit(1017)->text(), "Compressed Image Quality = 80 %");
    Shot(summary, "quillop_summary_with_camera");
}

// A lister held until the test lets it answer: while it lists, the line
// under each list says so; an answer with nothing to choose says why.
TEST_F(QuillopPickersTest, EachListIsHeadedForItsKindShowsItIsListingAndSaysWhyItIsEmpty) {
    // Manual reset keeps the gate open once set, until the next case closes it with Reset().
    plat::Event answer(plat::EventReset::Manual);
    CaptureDeviceList next;
    std::mutex lock;
    // Blocks until the test opens the gate, which holds the dialogs in their listing state for as
    // long as the checks need. The answer is copied under the lock because the test writes next
    // from its own thread.
    CaptureDeviceLister lister([&](const std::string& kind) {
        answer.Wait();
        std::lock_guard<std::mutex> guard(lock);
        CaptureDeviceList list = next;
        // The cases fill next without a kind, so the one asked for is stamped on the copy.
        list.kind = kind;
        return list;
    });
    // One expected answer per row: listed and error are what the lister returns; heading, why and
    // names are what the dialog must show. A WASAPI list keeps its "none" row even when listing
    // failed, while an ASIO list is then empty.
    struct Case {
        const char* kind;
        bool loopback;
        bool listed;
        const char* error;
        const char* heading;
        const char* why;
        std::vector<std::string> names;
    } cases[] = {
        {"WASAPI", false, true, "", "WASAPI Device Name",
         "The sound server has no input (no microphone or line in is connected or enabled).", {"none"}},
        {"WASAPI", true, true, "", "WASAPI Loopback Device Name",
         "The sound server has no output whose sound could be recorded.", {"none"}},
        {"WASAPI", false, false, "the sound server did not answer within 2 s", "WASAPI Device Name",
         "The sound server could not be asked for its devices: the sound server did not answer within 2 s", {"none"}},
        {"ASIO", false, true, "", "ASIO Device Name", "No ASIO driver is installed.", {}},
        {"ASIO", false, false, "the driver list cannot be read", "ASIO Device Name",
         "The installed ASIO drivers could not be listed: the driver list cannot be read", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.loopback ? " loopback " : " ") + c.why);
        // Closed before the dialog exists; a gate left open by the previous case would let the
        // answer arrive before the listing state could be checked.
        answer.Reset();
        {
            std::lock_guard<std::mutex> guard(lock);
            next = CaptureDeviceList{};
            next.listed = c.listed;
            next.error = c.error;
        }
        CQuillopDlg dialog(c.kind, c.loopback, &lister);
        dialog.show();
        // The refresh is posted after the dialog is shown, so events must run before the flag
        // turns true.
        ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return dialog.IsListing(); }));
        EXPECT_EQ(dialog.List()->headerItem()->text(0).toStdString(), c.heading);
        EXPECT_EQ(dialog.StatusText().toStdString(), "Listing the devices\u2026");
        // c refers to an element of cases, so its address tells which case is running.
        if (&c == &cases[0]) Shot(dialog, "quillop_audio_device_listing");
        // From here the lister can answer; next was filled earlier, so it returns this case's
        // values.
        answer.Set();
        ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !dialog.IsListing(); }));
        EXPECT_EQ(dialog.StatusText().toStdString(), c.why);
        EXPECT_EQ(dialog.Names(), c.names);
        if (&c == &cases[0]) Shot(dialog, "quillop_audio_device_no_input");
        if (&c == &cases[3]) Shot(dialog, "quillop_asio_none_installed");
    }

    answer.Reset();
    {
        std::lock_guard<std::mutex> guard(lock);
        // A default list has no cameras and no error. The text expected below is the one for a
        // list that did arrive, so listed must be true by default.
        next = CaptureDeviceList{};
    }
    VideoDriverDialog drivers(&lister);
    drivers.show();
    // Needs no event loop, unlike the device picker above, because the constructor has already
    // sent the request.
    ASSERT_TRUE(drivers.IsListing());
    EXPECT_EQ(drivers.StatusText().toStdString(), "Looking for cameras\u2026");
    Shot(drivers, "quillop_video_driver_listing");
    answer.Set();
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return !drivers.IsListing(); }));
    // Also shows that the answer replaced the "Looking for cameras" text.
    EXPECT_EQ(drivers.StatusText().toStdString(), "No camera was found. A camera's name can still be typed.");
    Shot(drivers, "quillop_video_driver_none");
}

}  // namespace
