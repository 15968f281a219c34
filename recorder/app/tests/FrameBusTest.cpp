// The main window's registered messages and copy-data, sent by other
// processes (the bus test peer, dbus-send) over a private session bus.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <functional>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/messages/tests/spin_events.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/tests/OffscreenBusTest.h"
#include "recorder/app/tests/DayDatabaseFile.h"
#include "CommonLibrary/AnnotationStore.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// Serves as the folder SetUp makes, the job the frame opens and a field of the annotations sent,
// so the three agree.
constexpr const char* kJob = "Hearing 12";

class FrameBusTest : public OffscreenBusTest {
protected:
    // The job folder has to exist before a test writes Hotkeys.dat into it. root_ ends in a slash
    // because names are appended to it directly.
    void SetUp() override {
        ASSERT_TRUE(bus_->Ok());
        root_ = dir_.path() + "/";
        ASSERT_EQ(::mkdir((root_ + kJob).c_str(), 0700), 0);
    }
    // Runs dbus-send with args, spinning the event loop (the frame answers on
    // this thread) until it ends; its standard output.
    static std::string DbusSend(const QStringList& args) {
        QProcess process;
        process.start("dbus-send", QStringList{"--session"} + args);
        EXPECT_TRUE(process.waitForStarted());
        // Waiting with waitForFinished would block this thread, so the frame could not reply and
        // dbus-send would hang until its own timeout.
        EXPECT_TRUE(testsupport::SpinEventsUntil([&] { return process.state() == QProcess::NotRunning; }));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput().toStdString();
    }
    // Another program of the suite broadcasts name; it stays running until
    // the message was seen (the receiver checks the sender's user).
    static void Broadcast(const char* name, const std::function<bool()>& seen) {
        QProcess peer;
        peer.start(QString::fromStdString(testsupport::BuildTreeFile(BUS_PEER)), QStringList{"--broadcast", name});
        ASSERT_TRUE(peer.waitForStarted());
        EXPECT_TRUE(testsupport::SpinEventsUntil(seen));
        peer.kill();
        // Waits for the killed peer to end, since a QProcess must not be destroyed while its
        // program still runs.
        peer.waitForFinished();
    }
    // Spells the bytes as decimal numbers, the form dbus-send takes for a byte array: "<a" becomes
    // array:byte:60,97. The loop variable is unsigned because a signed char would turn bytes from
    // 128 up into negative numbers.
    static std::string CopyData(uint32_t dwData, const std::string& bytes) {
        QStringList list;
        for (unsigned char c : bytes) list << QString::number(c);
        return DbusSend({"--print-reply", QString("--dest=") + plat::bus::SuiteBus::kRecorderService,
                         plat::bus::SuiteBus::kPath, QString(plat::bus::SuiteBus::kInterface) + ".CopyData",
                         "uint32:" + QString::number(dwData), "array:byte:" + list.join(',')});
    }
    // Packs the annotation and copies the bytes out by length before the buffer is freed. The
    // const_cast is needed because Serialize is not a const method.
    static std::string Document(const ChxAnnotation& annotation) {
        KelvorakAnnotationsPacker packer("annotation");
        EXPECT_TRUE(const_cast<ChxAnnotation&>(annotation).Serialize(&packer));
        std::unique_ptr<RawMessage> buffer(packer.SaveToBuffer());
        return std::string(reinterpret_cast<const char*>(buffer->GetData()), static_cast<size_t>(buffer->GetLength()));
    }

    testsupport::TempDir dir_;
    std::string root_;
};

TEST_F(FrameBusTest, HotkeysUpdatedFromAnotherProgramReloadsTheHotkeys) {
    CMainFrmVantor frame(root_, kJob);
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    // A broadcast is not kept for later listeners, so nothing may be sent before the frame is on
    // the bus.
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return frame.IsServingOnBus(); }));
    AnnotateDialog* strip = frame.GetAnnotationWindow();
    EXPECT_EQ(strip->GetHotkeys().GetCount(), 0);
    const std::string file = root_ + kJob + "/Hotkeys.dat";
    // Entries are separated by a bar and fields by a tilde; the sixth field is the speaker text.
    // The file is written after the count of 0 was seen, so a count of 2 can only come from a
    // reload.
    ASSERT_TRUE(testsupport::WriteWholeFile(file, "0~1~0~1~112~THE COURT~~|0~0~0~0~113~WITNESS~~"));
    Broadcast(plat::bus::kHotkeysUpdated, [&] { return strip->GetHotkeys().GetCount() == 2; });

    // A hotkey deleted in the editor is gone after the next message.
    ASSERT_TRUE(testsupport::WriteWholeFile(file, "0~0~0~0~113~THE WITNESS~~"));
    // The count falling from 2 to 1 shows that a reload replaces the list instead of adding to it,
    // and the changed text shows that the remaining entry was read anew.
    Broadcast(plat::bus::kHotkeysUpdated, [&] {
        return strip->GetHotkeys().GetCount() == 1 && strip->GetHotkeys().GetHotkey(0)->_sSpeakerText == "THE WITNESS";
    });
}

TEST_F(FrameBusTest, CopyDataFromAnotherProgramLandsInTheDayDatabase) {
    CMainFrmVantor frame(root_, kJob);
    frame.SetStartSystemOnCreate(false);
    ASSERT_TRUE(frame.LoadFrame());
    ASSERT_TRUE(testsupport::SpinEventsUntil([&] { return frame.IsServingOnBus(); }));
    const double now = WallClockTime().ToDouble();
    const ChxAnnotation sent("clerk", "speaker", "Judge", "Opening", kJob, now);

    // With 2 as the number the call is answered with true, yet nothing is stored, so the reply
    // alone does not prove an entry. The wait comes first so that an entry still in the queue
    // would be seen.
    EXPECT_NE(CopyData(2, Document(sent)).find("boolean true"), std::string::npos);
    ASSERT_TRUE(frame.GetAnnotationWindow()->WaitUntilStored(60000));
    EXPECT_TRUE(frame.GetAnnotationWindow()->HasNoAnnotations());

    // The same document sent with 1 is stored, so the number alone decides between the two
    // outcomes.
    EXPECT_NE(CopyData(1, Document(sent)).find("boolean true"), std::string::npos);
    ASSERT_TRUE(frame.GetAnnotationWindow()->WaitUntilStored(60000));
    const auto entries =
        testsupport::ReadDayDatabase(frame.GetAnnotationWindow()->GetStore()->GetDatabase().BuildFilePath());
    ASSERT_EQ(entries.size(), 1u);
    const std::vector<std::string> order = {"user",     "labeltitle", "labeldata", "displaytime", "displaytimemilitary",
                                            "displaydate", "location", "index",     "ts"};
    EXPECT_EQ(entries[0].AttributeNames(), order);
    EXPECT_EQ(entries[0].Attribute("user"), "clerk");
    EXPECT_EQ(entries[0].Attribute("labeldata"), "Judge");
    EXPECT_EQ(entries[0].text, "Opening");

    // With the streaming device the sender's channel number becomes the user.
    frame.GetConfig().InputDeviceType = "Streaming";
    // The user is left empty and "3" stands where "Judge" stood before, so a user of "3" in the
    // day database must have been taken from there.
    const ChxAnnotation streamed("", "speaker", "3", "Question", kJob, now + 1);
    EXPECT_NE(CopyData(1, Document(streamed)).find("boolean true"), std::string::npos);
    ASSERT_TRUE(frame.GetAnnotationWindow()->WaitUntilStored(60000));
    const auto after =
        testsupport::ReadDayDatabase(frame.GetAnnotationWindow()->GetStore()->GetDatabase().BuildFilePath());
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].Attribute("user"), "3");
    EXPECT_EQ(after[1].text, "Question");

}

}  // namespace
