// What other programs and peers hand the recorder program, and a day
// database another program damaged: a damaged day file is kept byte for
// byte while the recorder's own entries wait in the journal, the window says
// where, and they are stored once the file is mended or set aside; an
// annotation past the bus's limit is answered false with the reason; text
// that is no UTF-8 or holds control characters, sent over the bus or
// written as a remote configuration over TCP, is stored so that a standard
// XML reader (python3's expat) reads both files.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/bus/suite_bus.h"
#include "platform/bus/suite_messages.h"
#include "platform/fmt/c_format.h"
#include "platform/proc/process.h"
#include "platform/registry/registry.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/tests/DayDatabaseFile.h"
#include "recorder/app/tests/InstalledProgram.h"
#include "recorder/app/tests/RecorderTestSetup.h"
#include "recorder/engine/virtual/AnnotationQueue.h"
#include "recorder/network/NetworkMessages.h"
#include "recorder/network/NetworkSettings.h"
#include "recorder/network/tests/PacketClient.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"
#include "utilities/quillop/tests/XvfbDisplay.h"

namespace {

namespace fs = std::filesystem;
using testsupport::EndsChild;
using Installed = testsupport::InstalledRecorder;

const std::string kReplacement = "\xEF\xBF\xBD";
constexpr const char* kPython = "/usr/bin/python3";

class AnnotationsBetweenPrograms : public testsupport::ProgramBusTest {
protected:
    void SetUp() override {
        ProgramBusTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(bus_->Ok());
        ASSERT_EQ(setenv("PROGRAMDATA", dir_.file("data").c_str(), 1), 0);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    static std::string DayDatabase(const std::string& root) {
        int day = 0, month = 0, year = 0;
        WallClockTime().GetDate(&day, &month, &year);
        return root + plat::Format("/Hearing/Databases/Hearing~%04d%02d%02d.xml", year, month, day);
    }
    static std::string Journal(const std::string& root) {
        return AnnotationQueue::JournalPathFor(root + "/Hearing/Databases/", "Hearing");
    }
    static size_t Count(const std::string& database, const std::string& event) {
        size_t n = 0;
        for (const auto& entry : testsupport::ReadDayDatabase(database)) n += entry.text == event ? 1 : 0;
        return n;
    }
    // The printed annotation document of another program of the suite.
    static std::string Document(ChxAnnotation annotation) {
        KelvorakAnnotationsPacker packer("annotation");
        EXPECT_TRUE(annotation.Serialize(&packer));
        std::unique_ptr<RawMessage> buffer(packer.SaveToBuffer());
        return std::string(reinterpret_cast<const char*>(buffer->GetData()), static_cast<size_t>(buffer->GetLength()));
    }
    static std::string Replaced(std::string text, const std::string& marker, const std::string& with) {
        const size_t at = text.find(marker);
        EXPECT_NE(at, std::string::npos) << marker;
        if (at != std::string::npos) text.replace(at, marker.size(), with);
        return text;
    }
    // What python3's expat makes of the file: the values the path finds
    // (ElementTree's findall; "@name" after it reads that attribute), as
    // UTF-8, or nothing when the file is no well-formed XML.
    static std::optional<std::vector<std::string>> ReadWithExpat(const std::string& file, const std::string& path,
                                                                 const std::string& attribute = "") {
        QProcess python;
        python.start(kPython, {"-c",
                               "import sys, xml.etree.ElementTree as E\n"
                               "for e in E.parse(sys.argv[1]).getroot().iterfind(sys.argv[2]):\n"
                               "    v = e.get(sys.argv[3]) if sys.argv[3] else e.text\n"
                               "    print((v or '').encode('utf-8').hex())\n",
                               QString::fromStdString(file), QString::fromStdString(path),
                               QString::fromStdString(attribute)});
        if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
            ADD_FAILURE() << file << " is no XML for expat: " << python.readAllStandardError().toStdString();
            return std::nullopt;
        }
        std::vector<std::string> values;
        for (const QByteArray& line : python.readAllStandardOutput().split('\n'))
            if (!line.isEmpty()) values.push_back(QByteArray::fromHex(line).toStdString());
        return values;
    }
    // Starts the recorder on the tone device and waits for its start.
    void Start(const Installed& installed, plat::proc::ChildProcess& program, const std::string& root) {
        ASSERT_TRUE(StartInside(program, installed.Program(), {root + "/~Hearing"}));
        ASSERT_TRUE(testsupport::WaitForRecorderStart(installed.LogFile()));
    }
    static void StopAndWait(plat::proc::ChildProcess& program) {
        StopAll();
        ASSERT_TRUE(program.Wait(60000)) << "the recorder did not end";
        EXPECT_EQ(program.ExitCode(), 0);
    }
};

// A day file another program left unreadable: the recording goes on, the
// file stays byte for byte, the recorder's entries wait in the journal and
// the strip says where; they are stored, once each, once the file is mended
// (while the recorder runs) or set aside (at the next start).
TEST_F(AnnotationsBetweenPrograms, ADamagedDayFileKeepsTheRecordersEntriesInTheJournalAndSaysWhereTheyWait) {
    testsupport::XvfbDisplay display(dir_.path());
    if (!display.Ok()) GTEST_SKIP() << display.Why();
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    const std::string damaged = "<database><annotations><annotation user=\"clerk\" ts=\"1\">cut off";
    for (const bool mendWhileRunning : {true, false}) {
        SCOPED_TRACE(mendWhileRunning ? "mended while the recorder runs" : "set aside after it ended");
        const std::string root = dir_.file(mendWhileRunning ? "Mended" : "SetAside");
        const std::string database = DayDatabase(root);
        fs::create_directories(fs::path(database).parent_path());
        ASSERT_TRUE(testsupport::WriteWholeFile(database, damaged));
        Installed installed(dir_, mendWhileRunning ? "m" : "s");
        plat::proc::ChildProcess program;
        EndsChild end{program};
        Start(installed, program, root);
        ASSERT_TRUE(testsupport::PressKeyIn("^zaDivoruzi$", "ctrl+r"));
        const std::string said = " * Annotations: The day database " + database + " cannot be read; 1 annotation is kept in " +
                                 Journal(root) + " and will be stored once the file is mended or set aside.";
        ASSERT_TRUE(testsupport::WaitForLog(installed.LogFile(), said));
        if (mendWhileRunning)
            display.SaveScreen(testsupport::BuildTreeFile(SCREENSHOT_FOLDER) + "/recorder-day-file-damaged.png");
        EXPECT_EQ(testsupport::ReadWholeFile(database), damaged);
        EXPECT_NE(testsupport::ReadWholeFile(Journal(root)).find(">Recording Started<"), std::string::npos);

        if (mendWhileRunning) {
            ASSERT_TRUE(testsupport::WriteWholeFile(database, "<database><annotations></annotations></database>"));
            ASSERT_TRUE(testsupport::WaitUntil([&] { return Count(database, "Recording Started") == 1; }));
            StopAndWait(program);
        } else {
            StopAndWait(program);
            EXPECT_EQ(testsupport::ReadWholeFile(database), damaged);
            const std::string journal = testsupport::ReadWholeFile(Journal(root));
            EXPECT_NE(journal.find(">Recording Started<"), std::string::npos) << journal;
            EXPECT_NE(journal.find(">Recording Stopped<"), std::string::npos) << journal;
            fs::rename(database, database + ".damaged");
            plat::proc::ChildProcess again;
            EndsChild endAgain{again};
            Start(installed, again, root);
            ASSERT_TRUE(testsupport::WaitUntil([&] { return !fs::exists(Journal(root)); }));
            StopAndWait(again);
            EXPECT_EQ(testsupport::ReadWholeFile(database + ".damaged"), damaged);
        }
        EXPECT_EQ(Count(database, "Recording Started"), 1u);
        EXPECT_EQ(Count(database, "Recording Stopped"), 1u);
        EXPECT_FALSE(fs::exists(Journal(root)));
    }
}

// Past the 64-KiB limit an annotation is answered false with the reason,
// and stored nowhere; so is a document that is no annotation. One within
// the limit is answered true and stored once.
TEST_F(AnnotationsBetweenPrograms, ABusAnnotationPastTheLimitIsAnsweredFalseWithTheReason) {
    ASSERT_TRUE(testsupport::WriteRecorderConfig("Tone", "", 2, 2));
    const std::string root = dir_.file("Rec");
    Installed installed(dir_, "b");
    plat::proc::ChildProcess program;
    EndsChild end{program};
    Start(installed, program, root);
    const double now = WallClockTime().ToDouble();
    const struct {
        const char* name;
        std::string document;
        bool taken;
        const char* reason;
    } sent[] = {
        {"past the limit",
         Document(ChxAnnotation("clerk", "speaker", "Judge",
                                std::string(CMainFrmVantor::kMaxCopyDataBytes, 'x'), "Hearing", now)),
         false, "more than the 65536 the recorder takes"},
        {"no annotation", "<annotation user=\"clerk\">no time, no label</annotation>", false,
         "the annotation lacks some of its fields"},
        {"within the limit", Document(ChxAnnotation("clerk", "speaker", "Judge", "Sustained", "Hearing", now)), true,
         ""},
    };
    for (const auto& s : sent) {
        SCOPED_TRACE(s.name);
        std::string reason;
        EXPECT_EQ(plat::bus::SuiteBus::SendCopyData(plat::bus::kCopyDataAnnotation, s.document, 25000, &reason),
                  std::optional<bool>(s.taken));
        EXPECT_NE(reason.find(s.reason), std::string::npos) << reason;
        if (!s.taken) {
            // The log is written behind the reply, by the program's log thread.
            const std::string line = " * OnCopyData, annotation refused: " + reason;
            EXPECT_TRUE(testsupport::WaitUntil(
                [&] { return testsupport::Contains(testsupport::LogMessages(installed.LogFile()), line); }));
        }
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Count(DayDatabase(root), "Sustained") == 1; }));
    StopAndWait(program);
    const auto entries = testsupport::ReadDayDatabase(DayDatabase(root));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "Sustained");
}

// Bytes that are no UTF-8 and control characters, raw and as references,
// sent in an annotation over the bus and in a remote configuration over
// TCP: both files read with expat, and hold the text with the bad bytes
// replaced and the control characters dropped.
TEST_F(AnnotationsBetweenPrograms, TextFromOtherProgramsAndPeersIsStoredAsXmlAnyReaderTakes) {
    if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    plat::registry::Key network;
    ASSERT_EQ(plat::registry::Key::Create(plat::registry::Root::LocalMachine, NetworkSettings::kRegistryPath, &network),
              plat::registry::Result::Ok);
    ASSERT_EQ(network.SetString("ListenAddress", "127.0.0.1"), plat::registry::Result::Ok);
    const uint16_t port = nettest::PacketClient::FreeLoopbackPort();
    ASSERT_NE(port, 0);
    testsupport::RecorderConfigRecipe recipe = testsupport::OneInputPerChannel("Tone", "", 2, 2);
    recipe.adjustMachine = [port](CCoreRecorderConfig& config) { config.ConnectionPort = port; };
    ASSERT_TRUE(testsupport::WriteRecorderConfig(recipe));
    const std::string root = dir_.file("Rec");
    Installed installed(dir_, "u");
    plat::proc::ChildProcess program;
    EndsChild end{program};
    Start(installed, program, root);

    // Each hostile text as it stands in the document, and as it is stored.
    const std::string labelSent = "Judge&#x1;\x80";
    const std::string labelStored = "Judge" + kReplacement;
    const std::string eventSent = std::string("Objection\x01 \xC3(sustained)&#x7;\x1B[0m");
    const std::string eventStored = "Objection " + kReplacement + "(sustained)[0m";
    std::string annotation =
        Document(ChxAnnotation("clerk", "speaker", "LABEL", "EVENT", "Hearing", WallClockTime().ToDouble()));
    annotation = Replaced(Replaced(annotation, "LABEL", labelSent), ">EVENT<", ">" + eventSent + "<");
    EXPECT_EQ(plat::bus::SuiteBus::SendCopyData(plat::bus::kCopyDataAnnotation, annotation),
              std::optional<bool>(true));

    const std::string channelSent = "Witness\x02 \xC3(box)&#x1F;\x80";
    const std::string channelStored = "Witness " + kReplacement + "(box)" + kReplacement;
    CCoreRecorderConfig remote;
    ASSERT_TRUE(testsupport::MakeRecorderConfig(recipe, &remote));
    remote.GetVirtualRecorderConfiguration(0)->GetChannel(1)->description = "CHANNEL";
    XmlPacker out("CoreRecorderConfig");
    remote.Serialize(&out);
    std::unique_ptr<RawMessage> printed(out.SaveToBuffer());
    const std::string payload = Replaced(
        std::string(reinterpret_cast<const char*>(printed->GetData()), static_cast<size_t>(printed->GetLength())),
        ">CHANNEL<", ">" + channelSent + "<");
    std::unique_ptr<nettest::PacketClient> writer;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        writer = std::make_unique<nettest::PacketClient>();
        return writer->Connect(port, "127.0.0.1");
    }));
    ASSERT_TRUE(writer->SendPacket(RemoteConfigurationProtocol::kConfiguration, payload));
    const std::string settings = corerecorderconfigfile::DefaultPath();
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::ReadWholeFile(settings).find("Witness") != std::string::npos; }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !testsupport::ReadDayDatabase(DayDatabase(root)).empty(); }));
    StopAndWait(program);

    const auto events = ReadWithExpat(DayDatabase(root), "./annotations/annotation");
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(*events, (std::vector<std::string>{eventStored}));
    EXPECT_EQ(ReadWithExpat(DayDatabase(root), "./annotations/annotation", "labeldata"),
              (std::vector<std::string>{labelStored}));
    const auto descriptions = ReadWithExpat(settings, ".//description");
    ASSERT_TRUE(descriptions.has_value());
    EXPECT_NE(std::find(descriptions->begin(), descriptions->end(), channelStored), descriptions->end())
        << ::testing::PrintToString(*descriptions);
}

}  // namespace
