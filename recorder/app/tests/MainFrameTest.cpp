/*
 * Drives the recorder's main window offscreen without starting the recording system, checking its
 * menus, layout, key handling, annotation intake, shutdown over the bus and About box. One
 * application and one private session bus are shared by the whole suite, while the tests of the
 * main window build their own frame. There the order is fixed: switch off the system start, load
 * the frame, then show it or create the panel as the test needs. Checks on focus and bus traffic
 * spin the event loop until the state arrives, since those results come through events.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <set>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/bus/tests/private_session_bus.h"
#include "platform/messages/tests/spin_events.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CAboutDlg.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/StatusBox_CWnd.h"
#include "recorder/app/tests/RecorderStopListener.h"
#include "tools/testsupport/build_tree.h"

namespace {

// Holds what the tests share, the bus and the application, in static members, because a process
// can have just one QApplication at a time.
class MainFrameTest : public ::testing::Test {
protected:
    // Runs once before the first test. The platform variable has to be set before QApplication is
    // constructed, because Qt picks its platform plugin there; set later, it would have no effect
    // and the tests would need a display.
    static void SetUpTestSuite() {
        bus_ = new testsupport::PrivateSessionBus();
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Static because QApplication keeps a reference to argc and uses argv for as long as it
        // lives, which is beyond the end of this method.
        static int argc = 1;
        static char name[] = "recorder_app_frame_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
        QDir().mkpath(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)));
    }
    // Takes things down in the reverse order of their creation, so the bus is still there while
    // the application is destroyed.
    static void TearDownTestSuite() {
        delete app_;
        delete bus_;
    }
    // Renders the widget itself rather than the screen, so it works offscreen. A failed save fails
    // the test but does not end it; the folder was made in SetUpTestSuite.
    static void Save(QWidget* widget, const char* name) {
        EXPECT_TRUE(widget->grab().save(QString::fromStdString(testsupport::BuildTreeFile(SCREENSHOT_FOLDER)) + "/" + name)) << name;
    }
    static bool SpinUntil(const std::function<bool()>& done) { return testsupport::SpinEventsUntil(done); }
    static inline testsupport::PrivateSessionBus* bus_ = nullptr;
    static inline QApplication* app_ = nullptr;
};

// Collects the ids recursively: an entry with a submenu contributes the ids below it, not one of
// its own. An entry that carries no number yields 0, which the expected set lacks, so a forgotten
// id shows up as a difference.
std::set<int> MenuIds(QMenu* menu) {
    std::set<int> ids;
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            for (int id : MenuIds(action->menu())) ids.insert(id);
        } else if (!action->isSeparator()) {
            ids.insert(action->data().toInt());
        }
    }
    return ids;
}

TEST_F(MainFrameTest, TitleAndMenuCarryEveryCommandId) {
    CMainFrmVantor frame("/srv/Recordings", "Hearing 12");
    // Has to come before LoadFrame, so that the setting is in place when the frame is created.
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    EXPECT_EQ(frame.windowTitle().toStdString(), "zaDivoruzi");
    // The folder was given without a closing slash and comes back with one.
    EXPECT_EQ(frame.GetRootFolder(), "/srv/Recordings/");
    EXPECT_EQ(frame.GetJobDescription(), "Hearing 12");
    const QList<QAction*> top = frame.menuBar()->actions();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]->text(), "&File");
    EXPECT_EQ(top[1]->text(), "&Help");
    // The File menu fills as it opens, once however often it opens.
    frame.show();
    for (int opened = 0; opened < 2; ++opened) {
        // popup() returns at once, where exec() would wait for a user; the events processed next
        // let the menu be drawn before the picture is taken.
        top[0]->menu()->popup(frame.mapToGlobal(QPoint(0, frame.menuBar()->height())));
        QApplication::processEvents();
        if (opened == 0) Save(top[0]->menu(), "recorder-file-menu.png");
        top[0]->menu()->hide();
    }
    std::set<int> ids = MenuIds(top[0]->menu());
    for (int id : MenuIds(top[1]->menu())) ids.insert(id);
    const std::set<int> expected = {32807, 32782, 32773, 32774, 32778, 32779, 32790, 32791, 32793,
                                    32794, 32771, 32781, 32784, 32785, 32801, 32802, 32787, 32788,
                                    32780, 32799, 32803, 57665, 57664};
    // Compares whole sets, so a missing id fails as much as an extra one. A set hides duplicates;
    // the caption list below is what would show entries added again by the second opening.
    EXPECT_EQ(ids, expected);
    // Separators stand before "Export" and before "E&xit".
    const QList<QAction*> file = top[0]->menu()->actions();
    std::vector<std::string> captions;
    for (QAction* a : file) captions.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Connect Live", "&Launch Player", "&Audio Processing",
                                                  "Runtime &Options", "Configuration", "-", "Export", "-",
                                                  "E&xit"}));
    // Commands without a menu entry are known too; others are not.
    EXPECT_TRUE(frame.OnCommand(cmd::kExportAvi));
    EXPECT_TRUE(frame.OnCommand(cmd::kLaunchAsr));
    // The return value tells whether the id is known, not whether the command achieved anything.
    EXPECT_FALSE(frame.OnCommand(12345));
}

TEST_F(MainFrameTest, LayoutFollowsThePanelAndTheChildrenShownBelowIt) {
    CMainFrmVantor frame("/srv/Recordings/", "Hearing 12");
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    GUI_VirtualRecorder_CWnd* panel = frame.CreateRecorderPanel(nullptr);
    ASSERT_TRUE(panel->HasPicture()) << "artwork missing in " << testsupport::BuildTreeFile(GRAPHICS_FOLDER);
    // Asked for by hand after creating the panel. The later steps make no such call, so showing or
    // hiding a child has to bring the layout up to date by itself.
    frame.RecalcFrameLayout();
    EXPECT_EQ(frame.GetClientArea()->size(), panel->size());
    EXPECT_EQ(panel->pos(), QPoint(0, 0));
    // The panel's rounded corners are outside its shape.
    EXPECT_FALSE(panel->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(panel->mask().contains(QPoint(panel->width() / 2, panel->height() / 2)));

    frame.ShowAnnotationsWindow(true);
    AnnotateDialog* strip = frame.GetAnnotationWindow();
    EXPECT_TRUE(strip->isVisible());
    // Rows count from 0, so a panel 300 high fills rows 0 to 299 and the strip starts at 300, with
    // no gap or overlap.
    EXPECT_EQ(strip->y(), panel->height());
    EXPECT_EQ(frame.GetClientArea()->height(), panel->height() + strip->height());

    ASSERT_TRUE(frame.OnCommand(cmd::kShowStatusWindow));
    StatusBox_CWnd* status = frame.GetStatusBox();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->y(), panel->height() + strip->height());
    EXPECT_EQ(frame.GetClientArea()->height(), panel->height() + strip->height() + status->height());
    Save(&frame, "main-window.png");

    ASSERT_TRUE(frame.OnCommand(cmd::kShowAnnotations));  // hides the strip
    EXPECT_FALSE(strip->isVisible());
    // The status box stays and the strip's height drops out of the sum, so no hole is left where
    // the strip was.
    EXPECT_EQ(frame.GetClientArea()->height(), panel->height() + status->height());
    ASSERT_TRUE(frame.OnCommand(cmd::kShowStatusWindow));
    EXPECT_EQ(frame.GetClientArea()->height(), panel->height());
}

TEST_F(MainFrameTest, KeysReachTheAnnotationStripFirstAndAreThenProcessedNormally) {
    CMainFrmVantor frame("/srv/Recordings/", "Hearing 12");
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    frame.CreateRecorderPanel(nullptr);
    frame.ShowAnnotationsWindow(true);
    // Offscreen there is no window manager to activate the window, and without an active window
    // focusWidget() would not become the field.
    QApplication::setActiveWindow(&frame);
    auto* speaker = frame.GetAnnotationWindow()->findChild<QWidget*>("1004");
    ASSERT_NE(speaker, nullptr);
    speaker->setFocus();
    ASSERT_TRUE(SpinUntil([&] { return QApplication::focusWidget() == speaker; }));
    QTest::keyClick(speaker, Qt::Key_K);
    // A reference to the strip's own list, not a copy, so the F5 press further down shows up in it
    // without asking again.
    const auto& seen = frame.GetAnnotationWindow()->SeenKeys();
    ASSERT_EQ(seen.size(), 2u);  // down and up, once each
    EXPECT_EQ(seen[0].message, 256u);
    EXPECT_EQ(seen[0].vk, 'K');
    EXPECT_EQ(seen[1].message, 257u);
    // The recorded key code is the capital 'K' while the field receives a small "k": the strip
    // notes the key, the field gets the character. The cast is unchecked, so the widget named
    // "1004" must be a QLineEdit.
    EXPECT_EQ(static_cast<QLineEdit*>(speaker)->text(), "k");  // dispatched as usual

    // With the panel focused the strip still sees the key first.
    GUI_VirtualRecorder_CWnd* panel = frame.GetRecorderPanel();
    panel->setFocusPolicy(Qt::StrongFocus);
    panel->setFocus();
    ASSERT_TRUE(SpinUntil([&] { return QApplication::focusWidget() == panel; }));
    // Press and release are sent separately here, so the count of 3 is the two earlier entries
    // plus this press alone.
    QTest::keyPress(panel, Qt::Key_F5);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back().vk, 116);
    QTest::keyRelease(panel, Qt::Key_F5);
}

// Kinds other than one are answered true and change nothing; an annotation
// the recorder cannot take is answered false with the reason.
TEST_F(MainFrameTest, CopyDataTakesKindOneAndRefusesWhatItCannotStoreWithTheReason) {
    CMainFrmVantor frame("/srv/Recordings/", "Hearing 12");
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    // The document as another program of the suite writes it.
    ChxAnnotation written("3", "Speaker", "Judge", "Opening", "Hearing 12", 1700000000.25);
    KelvorakAnnotationsPacker packer("annotation");
    ASSERT_TRUE(written.Serialize(&packer));
    std::unique_ptr<RawMessage> buffer(packer.SaveToBuffer());
    ASSERT_NE(buffer, nullptr);
    // Built with an explicit length, so the bytes need no terminating zero.
    const std::string annotation(reinterpret_cast<const char*>(buffer->GetData()),
                                 static_cast<size_t>(buffer->GetLength()));
    // The same valid annotation is sent as kind 2 and then as kind 1, so the kind alone explains
    // why the count stays 0 and then becomes 1.
    EXPECT_TRUE(frame.OnCopyData(2, annotation));
    EXPECT_EQ(frame.GetForwardedAnnotationCount(), 0);
    EXPECT_TRUE(frame.OnCopyData(1, annotation));
    EXPECT_EQ(frame.GetForwardedAnnotationCount(), 1);
    // One row for each ground of refusal: a size one byte over the limit, text that is cut off,
    // and a well-formed document without all its fields. The reason is matched as a part of the
    // message, so the wording around it may change.
    const struct {
        std::string bytes;
        const char* reason;
    } refused[] = {
        {std::string(CMainFrmVantor::kMaxCopyDataBytes + 1, 'x'), "more than the 65536 the recorder takes"},
        {"<annotation", "no annotation document"},
        {"<annotation user=\"3\">only a user</annotation>", "the annotation lacks some of its fields"},
    };
    for (const auto& r : refused) {
        std::string reason;
        EXPECT_FALSE(frame.OnCopyData(1, r.bytes, &reason)) << r.reason;
        EXPECT_NE(reason.find(r.reason), std::string::npos) << reason;
    }
    // Still the one from before: none of the refused documents was counted as forwarded.
    EXPECT_EQ(frame.GetForwardedAnnotationCount(), 1);
}

TEST_F(MainFrameTest, StopServicesOverTheBusClosesTheWindowAndTellsTheOtherPrograms) {
    ASSERT_TRUE(bus_->Ok());
    RecorderStopListener listener;
    // Connected before the frame exists, so no announcement by the window can come too early to be
    // heard.
    ASSERT_TRUE(listener.Connect());

    CMainFrmVantor frame("/srv/Recordings/", "Hearing 12");
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    frame.show();
    // The window listens once its first events are handled.
    ASSERT_TRUE(SpinUntil([&] { return frame.IsServingOnBus(); }));
    // Sent only once the window is serving, as a broadcast made earlier would find nobody to act
    // on it and the wait below would run out.
    ASSERT_TRUE(listener.Broadcast(plat::bus::kStopServices));
    // Both conditions share one wait because the test does not fix which of them comes first.
    ASSERT_TRUE(SpinUntil([&] { return !frame.isVisible() && listener.Stopped() == 1; }));
}

TEST_F(MainFrameTest, AboutBoxShowsItsCaptionAndIsSavedForALook) {
    CAboutDlg about;
    // Shown with show() rather than exec(), which would block here until somebody closed the box.
    about.show();
    EXPECT_EQ(about.windowTitle().toStdString(), "About Ostravel");
    Save(&about, "about-box.png");
}

}  // namespace
