// The configuration records through the XML packer: the stored text of
// CoreRecorderConfig.xml byte for byte, the readers' handling of repeated and
// missing elements, and the file helper that never writes over a file it
// cannot read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CommonLibrary/AutoloadFile.h"
#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderStatus.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/DeviceInfo.h"
#include "CommonLibrary/ExporterSettingsFile.h"
#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/LogFileWriter.h"
#include "CommonLibrary/SimpleLogMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "tools/testsupport/logged_lines.h"
#include "tools/testsupport/no_umask.h"
#include "tools/testsupport/temp_dir.h"

namespace {

// What a record's checks say without a logger of their own: lines for the
// process log (plat::diag's sink), never the terminal.
using testsupport::LoggedLines;
// Short name for the mode in which terminal output is captured too, so a test can check that
// nothing was printed there.
constexpr LoggedLines::Terminal kCaptured = LoggedLines::Terminal::kCaptured;


using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

// Returns what the packer would store, as a string. SaveToBuffer hands over a message that the
// caller must delete, hence the unique_ptr; a null message reads as empty text.
std::string Text(ObjectPacker& packer) {
    std::unique_ptr<RawMessage> m(packer.SaveToBuffer());
    if (!m) return "";
    return std::string(reinterpret_cast<const char*>(m->GetData()),
                       static_cast<size_t>(m->GetLength()));
}

// Feeds text to a packer as if it came from a file. The message lives just for this call, so the
// packer must have finished with it when LoadFromBuffer returns.
void Load(XmlPacker* packer, const std::string& text) {
    RawMessage m(text.data(), static_cast<int32_t>(text.size()));
    packer->LoadFromBuffer(&m);
}

// Turns a written packer into a readable one by way of its text, so a test reads what was really
// stored and not state left in the writer. The new packer takes over the element name so that the
// root matches.
std::unique_ptr<XmlPacker> Reopen(XmlPacker& written) {
    auto p = std::make_unique<XmlPacker>(written.GetElementName());
    Load(p.get(), Text(written));
    return p;
}

// Builds a channel on the heap with its inputs in the order given. The tests pass the pointer
// straight to AddChannel and do not delete it themselves.
ChxVirtualChannel* Channel(int32_t index, const char* label, std::initializer_list<int32_t> map) {
    auto* c = new ChxVirtualChannel();
    c->channelIndex = index;
    c->description = label;
    for (int32_t m : map) c->AddMap(m);
    return c;
}

// Builds a heap recorder with just a location and a port; its other fields stay at their defaults.
// The pointer is meant to be passed on to a configuration.
CRecorderConfig* Recorder(const std::string& location, int32_t port) {
    auto* r = new CRecorderConfig();
    r->Location = location;
    r->ConnectionPort = port;
    return r;
}

// Keeps what the log thread hands it.
class KeptLog : public LogFileWriter {
public:
    KeptLog() : LogFileWriter("log") {}
    // Runs on the log thread while the test thread may be calling Lines, so both take the same
    // mutex. Type and text are copied because the record belongs to the caller.
    bool Write(const SimpleLogMessage* record) override {
        std::lock_guard<std::mutex> lock(m_);
        lines_.emplace_back(record->GetType(), record->GetMessage());
        return true;
    }
    void WriteHeader() override {}
    // Returns a copy made under the lock, so the caller can walk through it without holding up the
    // writer.
    std::vector<std::pair<int32_t, std::string>> Lines() {
        std::lock_guard<std::mutex> lock(m_);
        return lines_;
    }

private:
    std::mutex m_;
    std::vector<std::pair<int32_t, std::string>> lines_;
};

// The recorder's fields up to the channels, with the defaults of a new record
// on a machine whose home folder is /home/clerk. A nested record passes
// through its own printed text, so its empty texts come back as "<x />".
std::string RecorderHead(const std::string& indent, const std::string& location, int port) {
    const std::string i = indent;
    // The pre-record duration appears twice because the stored format repeats that element;
    // dropping one would break the byte comparison. AudioPath follows from the HOME that the
    // fixture sets, while the scheduler flag and the version match what Sample sets.
    return i + "<ArchiverAutoStart>0</ArchiverAutoStart>\n" + i + "<CRC>0</CRC>\n" + i +
           "<EnableScheduler>1</EnableScheduler>\n" + i + "<EnableVideo>0</EnableVideo>\n" + i +
           "<EnableVideoRecorder>0</EnableVideoRecorder>\n" + i +
           "<AnnotatorPort>19900</AnnotatorPort>\n" + i + "<ConnectionPort>" +
           std::to_string(port) + "</ConnectionPort>\n" + i + "<FrameRate>0</FrameRate>\n" + i +
           "<InputFormatIndex>0</InputFormatIndex>\n" + i +
           "<MultiVideoFrameRate>0</MultiVideoFrameRate>\n" + i +
           "<NetCommanderPort>0</NetCommanderPort>\n" + i +
           "<OutputFormatIndex>0</OutputFormatIndex>\n" + i + "<PlayerPort>19700</PlayerPort>\n" +
           i + "<VideoEncodingType>0</VideoEncodingType>\n" + i + "<MpegVersion>1</MpegVersion>\n" +
           i + "<Quality>3</Quality>\n" + i + "<AnnotatorIP />\n" + i + "<ArchivePath />\n" + i +
           "<AudioPath>/home/clerk/Recordings</AudioPath>\n" + i + "<Location>" + location +
           "</Location>\n" + i + "<NetCommanderIP />\n" + i + "<PlayerIP />\n" + i +
           "<RecorderVersion>4.2.0</RecorderVersion>\n" + i + "<SelectedVideoName />\n" + i +
           "<enabledVOX>0</enabledVOX>\n" + i +
           "<dwDefaultAudioTriggerDuration>30</dwDefaultAudioTriggerDuration>\n" + i +
           "<dwDefaultPreRecordDuration>100</dwDefaultPreRecordDuration>\n" + i +
           "<dwDefaultPreRecordDuration>100</dwDefaultPreRecordDuration>\n" + i +
           "<lDefaultAudioOffLevel>-65</lDefaultAudioOffLevel>\n" + i +
           "<lDefaultAudioOnLevel>-55</lDefaultAudioOnLevel>\n";
}

// The expected file for the record that Sample builds, so the two must be changed together. The
// element objectcollectioncount occurs at two levels: 1 at four spaces counts the recorders, 2 at
// eight spaces counts the channels. Empty texts at the top level are written as an open and close
// pair, unlike those in the nested recorder. Being a namespace constant built by a call, it has to
// stand below RecorderHead.
const std::string kGolden =
    "<CoreRecorderConfig>\n"
    "    <ConnectionPort>19888</ConnectionPort>\n"
    "    <DriverStatus>0</DriverStatus>\n"
    "    <InputDevice>Tessaly ASIO</InputDevice>\n"
    "    <LoopbackDevice></LoopbackDevice>\n"
    "    <InputDeviceType>ASIO</InputDeviceType>\n"
    "    <MachineName>DESK12</MachineName>\n"
    "    <SamplingRate>48000</SamplingRate>\n"
    "    <InputFormatIndex>0</InputFormatIndex>\n"
    "    <DeviceChannelCount>8</DeviceChannelCount>\n"
    "    <BufferCount>0</BufferCount>\n"
    "    <DiagnosticLevel>0</DiagnosticLevel>\n"
    "    <SampleBlockSize>0</SampleBlockSize>\n"
    "    <CLSID></CLSID>\n"
    "    <Description></Description>\n"
    "    <PriorityClass></PriorityClass>\n"
    "    <WaveDevice>Mic 1|Mic 2</WaveDevice>\n"
    "    <objectcollectioncount>1</objectcollectioncount>\n"
    "    <CRecorderConfig>\n" +
    RecorderHead("        ", "Courtroom 4", 19800) +
    "        <objectcollectioncount>2</objectcollectioncount>\n"
    "        <ChxVirtualChannel>\n"
    "            <channelIndex>0</channelIndex>\n"
    "            <description>Judge</description>\n"
    "            <channelMapCount>1</channelMapCount>\n"
    "            <channelMap>0</channelMap>\n"
    "        </ChxVirtualChannel>\n"
    "        <ChxVirtualChannel>\n"
    "            <channelIndex>1</channelIndex>\n"
    "            <description>Witness &amp; Counsel</description>\n"
    "            <channelMapCount>2</channelMapCount>\n"
    "            <channelMap>2</channelMap>\n"
    "            <channelMap>1</channelMap>\n"
    "        </ChxVirtualChannel>\n"
    "        <count>1</count>\n"
    "        <type>0</type>\n"
    "        <dayOfWeek>1</dayOfWeek>\n"
    "        <startTimeHour>9</startTimeHour>\n"
    "        <startTimeMinute>0</startTimeMinute>\n"
    "        <startTimeSecond>0</startTimeSecond>\n"
    "        <stopTimeHour>17</stopTimeHour>\n"
    "        <stopTimeMinute>0</stopTimeMinute>\n"
    "        <stopTimeSecond>0</stopTimeSecond>\n"
    "        <month>0</month>\n"
    "        <day>0</day>\n"
    "        <year>0</year>\n"
    "        <biSize>40</biSize>\n"
    "        <biWidth>640</biWidth>\n"
    "        <biHeight>480</biHeight>\n"
    "        <biPlanes>1</biPlanes>\n"
    "        <biBitCount>16</biBitCount>\n"
    "        <biCompression>844715353</biCompression>\n"
    "        <biSizeImage>614400</biSizeImage>\n"
    "        <biXPelsPerMeter>0</biXPelsPerMeter>\n"
    "        <biYPelsPerMeter>0</biYPelsPerMeter>\n"
    "        <biClrUsed>0</biClrUsed>\n"
    "        <biClrImportant>0</biClrImportant>\n"
    "    </CRecorderConfig>\n"
    "    <drawControlBorders>0</drawControlBorders>\n"
    "    <outputSamplingRate>16000</outputSamplingRate>\n"
    "    <encoderBitRate>32</encoderBitRate>\n"
    "    <topMostWindow>0</topMostWindow>\n"
    "</CoreRecorderConfig>\n";

// Fixes HOME for the length of a test, since a new recorder derives its audio path from it and
// kGolden contains the result. Sample supplies the matching record.
class ConfigXml : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        // Copied before setenv runs, because changing the variable may invalidate the pointer from
        // getenv.
        savedHome_ = home ? home : "";
        setenv("HOME", "/home/clerk", 1);
    }
    void TearDown() override { setenv("HOME", savedHome_.c_str(), 1); }

    // The configuration that kGolden holds.
    static std::unique_ptr<CCoreRecorderConfig> Sample() {
        // Sets the fields whose expected values differ from the defaults, plus a few that spell a
        // value out. What is not set here is expected in kGolden at its default, such as port
        // 19888 or bit rate 32.
        auto config = std::make_unique<CCoreRecorderConfig>();
        config->MachineName = "DESK12";
        config->InputDeviceType = "ASIO";
        config->InputDevice = "Tessaly ASIO";
        config->SamplingRate = 48000;
        config->DeviceChannelCount = 8;
        config->WaveDevice = "Mic 1|Mic 2";
        auto* recorder = new CRecorderConfig();
        recorder->Location = "Courtroom 4";
        recorder->RecorderVersion = "4.2.0";
        recorder->EnableScheduler = true;
        auto* judge = new ChxVirtualChannel();
        judge->description = "Judge";
        judge->AddMap(0);
        auto* witness = new ChxVirtualChannel();
        witness->channelIndex = 1;
        witness->description = "Witness & Counsel";
        // The inputs are added in descending order on purpose: a reader or writer that sorted them
        // would turn 2, 1 into 1, 2 and fail the tests.
        witness->AddMap(2);
        witness->AddMap(1);
        // The order of these two calls is the order of the ChxVirtualChannel elements in the file,
        // and also the position GetChannel uses later.
        recorder->AddChannel(judge);
        recorder->AddChannel(witness);
        auto* monday = new chxSchedule();
        monday->dayOfWeek = 1;
        monday->startTimeHour = 9;
        monday->stopTimeHour = 17;
        recorder->GetSchedules()->Add(monday);
        recorder->SelectedVideoFormat.biSize = 40;
        recorder->SelectedVideoFormat.biWidth = 640;
        recorder->SelectedVideoFormat.biHeight = 480;
        recorder->SelectedVideoFormat.biPlanes = 1;
        recorder->SelectedVideoFormat.biBitCount = 16;
        // The low byte is the first letter: 0x59 'Y', 0x55 'U', 0x59 'Y', 0x32 '2'. The file shows
        // the same number in decimal, 844715353.
        recorder->SelectedVideoFormat.biCompression = 0x32595559;  // 'YUY2'
        // 640 x 480 pixels at 16 bits, or 2 bytes, each give 614400 bytes.
        recorder->SelectedVideoFormat.biSizeImage = 614400;
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function
        // returning void and this one returns the record.
        EXPECT_TRUE(config->AddVirtualRecorderConfiguration(recorder));
        return config;
    }

    std::string savedHome_;
};

// Goes from record to text, from the fixed text to a second record, and from that to text again.
// Comparing the second text covers fields that have no check of their own below.
TEST_F(ConfigXml, CoreRecorderConfigIsWrittenByteExactAndReadBack) {
    auto config = Sample();
    XmlPacker packer("CoreRecorderConfig");
    ASSERT_TRUE(config->Serialize(&packer));
    ASSERT_EQ(Text(packer), kGolden);

    // Reads the constant and not the packer's own output, so reading is tested against the stored
    // format itself.
    XmlPacker reader("CoreRecorderConfig");
    Load(&reader, kGolden);
    CCoreRecorderConfig back;
    ASSERT_TRUE(back.Deserialize(&reader));
    XmlPacker again("CoreRecorderConfig");
    back.Serialize(&again);
    EXPECT_EQ(Text(again), kGolden);
    // Looks the recorder up by its location, which also proves that the nested record was read and
    // added under that name.
    CRecorderConfig* r = back.GetVirtualRecorderConfiguration("Courtroom 4");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->GetChannelCount(), 2);
    EXPECT_EQ(r->GetChannel(1)->GetMap(), (std::vector<int32_t>{2, 1}));
    // The file holds the name with an escaped ampersand; the reader must give back the plain
    // character.
    EXPECT_EQ(r->GetChannel(1)->description, "Witness & Counsel");
    EXPECT_EQ(r->GetSchedules()->GetAt(0)->stopTimeHour, 17);
    EXPECT_EQ(r->SelectedVideoFormat.biCompression, 0x32595559u);
}

// Covers the two ways a default can show: written out by a fresh record, and kept by a reader that
// does not find the element.
TEST_F(ConfigXml, DefaultsAndMissingElements) {
    CCoreRecorderConfig defaults;
    XmlPacker packer("CoreRecorderConfig");
    defaults.Serialize(&packer);
    const std::string text = Text(packer);
    for (const char* element : {"<ConnectionPort>19888</ConnectionPort>",
                                "<objectcollectioncount>0</objectcollectioncount>",
                                "<outputSamplingRate>16000</outputSamplingRate>",
                                "<encoderBitRate>32</encoderBitRate>"}) {
        EXPECT_NE(text.find(element), std::string::npos) << element;
    }

    // A file without "encoderBitRate" keeps 32; one without the recorders
    // reads none.
    XmlPacker reader("CoreRecorderConfig");
    // The element encoderBitRate2 starts with the wanted name but is a different one. A search by
    // prefix would read 64 here, where the default 32 must stay.
    Load(&reader,
         "<CoreRecorderConfig><encoderBitRate2>64</encoderBitRate2>"
         "<SamplingRate>44100</SamplingRate></CoreRecorderConfig>");
    CCoreRecorderConfig back;
    back.Deserialize(&reader);
    EXPECT_EQ(back.encoderBitRate, 32);
    EXPECT_EQ(back.SamplingRate, 44100);
    EXPECT_EQ(back.GetVirtualRecorderConfigurationCount(), 0);
}

// The duration is stored twice, and the last value present wins: 100 then 250 gives 250. A single
// 70 counts as well, and with no element the default 100 stays.
TEST_F(ConfigXml, RecorderReadsTheRepeatedPreRecordElement) {
    struct Case {
        const char* elements;
        int32_t expected;
    };
    const Case cases[] = {
        {"<dwDefaultPreRecordDuration>100</dwDefaultPreRecordDuration>"
         "<dwDefaultPreRecordDuration>250</dwDefaultPreRecordDuration>",
         250},
        {"<dwDefaultPreRecordDuration>70</dwDefaultPreRecordDuration>", 70},
        {"", 100},
    };
    for (const Case& c : cases) {
        XmlPacker reader("CRecorderConfig");
        Load(&reader, std::string("<CRecorderConfig>") + c.elements + "</CRecorderConfig>");
        CRecorderConfig r;
        ASSERT_TRUE(r.Deserialize(&reader));
        EXPECT_EQ(r.dwDefaultPreRecordDuration, c.expected) << c.elements;
    }
}

// Damages five values in an otherwise valid file and reads it. Each bad value must be replaced on
// its own, with the rest of the record still loaded and a log line naming the field.
TEST_F(ConfigXml, InvalidNumbersAndNamesFallBackWithALogLine) {
    std::string text = kGolden;
    auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        // A failed ASSERT inside the lambda leaves just the lambda, not the test. It shows that
        // kGolden no longer contains the text to be replaced.
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("<outputSamplingRate>16000<", "<outputSamplingRate>abc<");
    // The value is part of the search text because ConnectionPort also exists inside the recorder,
    // there with 19800. The trailing "<" makes sure that the whole number matches.
    replace("<ConnectionPort>19888<", "<ConnectionPort>0<");
    replace("<PlayerPort>19700<", "<PlayerPort>99999<");
    // The doubled backslashes are C++ escapes; the stored text is a parent path in Windows form.
    // The recorder test further down uses forward slashes, so both separators are covered.
    replace("<Location>Courtroom 4<", "<Location>..\\..\\Windows<");
    // This is the Judge channel's one input. Its channelMapCount still says 1, yet the channel
    // must end up with an empty map.
    replace("<channelMap>0<", "<channelMap>-1<");
    XmlPacker reader("CoreRecorderConfig");
    Load(&reader, text);
    CCoreRecorderConfig back;
    // Created after the text is loaded, so the captured lines come from Deserialize and its value
    // checks.
    LoggedLines logged(kCaptured);
    ASSERT_TRUE(logged.Installed());
    back.Deserialize(&reader);
    const std::string log = logged.Text();
    EXPECT_EQ(logged.Printed(), "") << "on the terminal";
    EXPECT_EQ(back.outputSamplingRate, 16000);
    EXPECT_EQ(back.ConnectionPort, 19888);
    CRecorderConfig* r = back.GetVirtualRecorderConfiguration(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->PlayerPort, 19700);
    EXPECT_EQ(r->Location, "");
    // The channel itself survives; just its invalid input is dropped.
    EXPECT_TRUE(r->GetChannel(0)->GetMap().empty());
    // The channel input has no element name in its message, so it is looked for as "input -1".
    for (const char* field :
         {"outputSamplingRate", "ConnectionPort", "PlayerPort", "Location", "input -1"}) {
        EXPECT_NE(log.find(field), std::string::npos) << field << "\n" << log;
    }
}

TEST_F(ConfigXml, StatusAndDeviceRecordsRoundTrip) {
    // The arguments are positional. The times 1.5, 2.25 and 3.125 are exact in binary, so the
    // comparison with == after the trip through text is reliable. The offset -18000 is five hours
    // west, in seconds.
    CRecorderStatus status(1.5, 2.25, 3.125, true, 3600, -1, "Recording", "clerk", -18000, 4);
    XmlPacker w("CRecorderStatus");
    status.Serialize(&w);
    XmlPacker r("CRecorderStatus");
    Load(&r, Text(w));
    CRecorderStatus back;
    ASSERT_TRUE(back.Deserialize(&r));
    EXPECT_EQ(back.recorderTime, 3.125);
    EXPECT_EQ(back.audioDriverStatus, -1);
    EXPECT_EQ(back.timezoneOffset, -18000);
    EXPECT_EQ(back.assignedUser, "clerk");

    std::string withoutUser = Text(w);
    // Cuts from the assignedUser element up to the closing root tag, so the text stays well-formed
    // but the record ends early.
    withoutUser.erase(
        withoutUser.find("    <assignedUser>"),
        withoutUser.find("</CRecorderStatus>") - withoutUser.find("    <assignedUser>"));
    XmlPacker r2("CRecorderStatus");
    Load(&r2, withoutUser);
    CRecorderStatus partial;
    // An incomplete record makes Deserialize return false, yet the values found before the gap are
    // kept: the channel count is still 4. A caller must not take false to mean that nothing was
    // changed.
    EXPECT_FALSE(partial.Deserialize(&r2));
    EXPECT_EQ(partial.activeChannelCount, 4);
    EXPECT_EQ(partial.assignedUser, "");

    chxVideoDeviceInfo camera;
    camera.SetDescription("USB Camera");
    XmlPacker cw("chxVideoDeviceInfo");
    camera.Serialize(&cw);
    // Compares the whole text, since the order of the elements and the four-space indent are part
    // of the stored format.
    EXPECT_EQ(
        Text(cw),
        "<chxVideoDeviceInfo>\n    <count>0</count>\n    <Description>USB Camera</Description>\n"
        "</chxVideoDeviceInfo>\n");
}

// Gives the chosen fields values that differ from the defaults, for example quality 7 against 3,
// so that a field that is skipped in writing or reading shows up.
TEST_F(ConfigXml, RecorderFullRecordRoundTrips) {
    CRecorderConfig c;
    c.Location = "Courtroom 4";
    c.AudioPath = "/srv/recordings";
    c.ConnectionPort = 19801;
    c.Quality = 7;
    c.EnableVideoRecorder = true;
    c.dwDefaultPreRecordDuration = 250;
    c.lDefaultAudioOffLevel = -70;
    c.AddChannel(Channel(0, "Judge", {0}));
    c.AddChannel(Channel(1, "Witness", {1, 3}));
    auto* s = new chxSchedule();
    s->type = 1;
    s->stopTimeHour = 12;
    c.GetSchedules()->Add(s);
    c.SelectedVideoFormat.biWidth = 1280;
    c.SelectedVideoFormat.biBitCount = 24;
    // The root is called "w" and not after the class: reading a record this way does not depend on
    // the root's name. The file helper is stricter, as the foreign root case below shows.
    XmlPacker w("w");
    ASSERT_TRUE(c.Serialize(&w));
    auto r = Reopen(w);
    CRecorderConfig back;
    ASSERT_TRUE(back.Deserialize(r.get()));
    EXPECT_EQ(back.Location, "Courtroom 4");
    EXPECT_EQ(back.AudioPath, "/srv/recordings");
    EXPECT_EQ(back.ConnectionPort, 19801);
    EXPECT_EQ(back.Quality.load(), 7);
    EXPECT_TRUE(back.EnableVideoRecorder.load());
    EXPECT_EQ(back.dwDefaultPreRecordDuration, 250);
    EXPECT_EQ(back.lDefaultAudioOffLevel, -70);
    ASSERT_EQ(back.GetChannelCount(), 2);
    EXPECT_EQ(back.GetChannel(1)->GetMap(), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(back.GetSchedules()->GetCount(), 1);
    EXPECT_EQ(back.GetSchedules()->GetAt(0)->stopTimeHour, 12);
    EXPECT_EQ(back.SelectedVideoFormat.biWidth, 1280);
    EXPECT_EQ(back.SelectedVideoFormat.biBitCount, 24);
    // Notes are made for replaced values, so a valid record must leave none.
    EXPECT_TRUE(back.TakeLoadNotes().empty());

    // Removing the first channel moves the second to position 0. Position 1 is then past the end,
    // for which GetChannel returns null.
    back.RemoveChannel(0);
    EXPECT_EQ(back.GetChannelCount(), 1);
    EXPECT_EQ(back.GetChannel(0)->description, "Witness");
    EXPECT_EQ(back.GetChannel(1), nullptr);
}

// Values that would break the recorder fall back to their defaults, each with
// a log line; a location that would leave its folder is refused.
TEST_F(ConfigXml, RecorderInvalidValuesFallBackToDefaults) {
    // The fields are assigned directly and Serialize writes them as they are; the checks under
    // test take place when the record is read back.
    CRecorderConfig bad;
    bad.AnnotatorPort = 0;
    bad.ConnectionPort = 70000;
    bad.PlayerPort = -1;
    bad.NetCommanderPort = 0;  // allowed: no command client
    bad.Quality = 101;
    bad.FrameRate = -5;
    bad.dwDefaultPreRecordDuration = -1;
    bad.Location = "../../etc";
    // One valid and one invalid input in the same channel: just -3 may be dropped, and 1 must
    // stay.
    bad.AddChannel(Channel(0, "x", {1, -3}));
    XmlPacker w("w");
    bad.Serialize(&w);
    auto r = Reopen(w);
    CRecorderConfig back;
    back.Deserialize(r.get());
    EXPECT_EQ(back.AnnotatorPort, 19900);
    // The recorder's default port is 19800, not the 19888 that the enclosing core configuration
    // falls back to.
    EXPECT_EQ(back.ConnectionPort, 19800);
    EXPECT_EQ(back.PlayerPort, 19700);
    EXPECT_EQ(back.NetCommanderPort, 0);
    EXPECT_EQ(back.Quality.load(), 3);
    EXPECT_EQ(back.FrameRate, 0);
    EXPECT_EQ(back.dwDefaultPreRecordDuration, 100);
    EXPECT_EQ(back.Location, "");
    EXPECT_EQ(back.GetChannel(0)->GetMap(), (std::vector<int32_t>{1}));
    const std::vector<std::string> notes = back.TakeLoadNotes();
    // One note each for the three ports, quality, frame rate, pre-record duration, location and
    // the channel input -3. NetCommanderPort 0 is valid and adds none, and the repeated duration
    // element is reported once.
    EXPECT_EQ(notes.size(), 8u);
    EXPECT_NE(notes[0].find("AnnotatorPort"), std::string::npos);
    // Taking the notes also empties the list, so a second call finds nothing.
    EXPECT_TRUE(back.TakeLoadNotes().empty());
}

TEST_F(ConfigXml, CoreRoundTripAppendsRecordersAndChecksValues) {
    CCoreRecorderConfig config;
    config.InputDeviceType = "ASIO";
    config.InputDevice = "Tessaly ASIO";
    config.SamplingRate = 48000;
    config.DeviceChannelCount = 8;
    config.WaveDevice = "Mic 1|Mic 2";
    config.encoderBitRate = 64;
    // The configuration receives the heap recorder; the test keeps no pointer to it and does not
    // delete it.
    config.AddVirtualRecorderConfiguration(Recorder("Room A", 19800));
    XmlPacker w("w");
    config.Serialize(&w);
    auto r = Reopen(w);
    CCoreRecorderConfig back;
    ASSERT_TRUE(back.Deserialize(r.get()));
    EXPECT_EQ(back.InputDeviceType, "ASIO");
    EXPECT_EQ(back.InputDevice, "Tessaly ASIO");
    EXPECT_EQ(back.SamplingRate, 48000);
    EXPECT_EQ(back.WaveDevice, "Mic 1|Mic 2");
    EXPECT_EQ(back.encoderBitRate, 64);
    EXPECT_EQ(back.outputSamplingRate, 16000);
    ASSERT_EQ(back.GetVirtualRecorderConfigurationCount(), 1);
    EXPECT_EQ(back.GetVirtualRecorderConfiguration(0)->Location, "Room A");

    // Invalid numbers fall back to their defaults.
    CCoreRecorderConfig bad;
    // These are set on the record directly, which writes them unchanged; the replacement happens
    // in the Deserialize of the second record.
    bad.ConnectionPort = 0;
    bad.SamplingRate = -44100;
    bad.DeviceChannelCount = -2;
    bad.outputSamplingRate = 0;
    bad.encoderBitRate = 0;
    XmlPacker bw("w");
    bad.Serialize(&bw);
    auto br = Reopen(bw);
    CCoreRecorderConfig fixed;
    LoggedLines logged(kCaptured);
    fixed.Deserialize(br.get());
    const std::string log = logged.Text();
    EXPECT_EQ(fixed.ConnectionPort, 19888);
    // For these two the default is 0, so a negative rate or count becomes 0 and not some usable
    // device value.
    EXPECT_EQ(fixed.SamplingRate, 0);
    EXPECT_EQ(fixed.DeviceChannelCount, 0);
    EXPECT_EQ(fixed.outputSamplingRate, 16000);
    EXPECT_EQ(fixed.encoderBitRate, 32);
    // The message quotes the field's name and gives the rejected value, which is what someone
    // searching the log needs.
    EXPECT_NE(log.find("\"outputSamplingRate\" value 0"), std::string::npos) << log;
}

// Reads once from a packer with nothing in it and once from a full record with a bad port. Both
// must produce the same twenty numbered lines, so the trace does not depend on what the input
// holds.
TEST_F(ConfigXml, CoreDeserialize2WritesTwentyStepLinesWhateverTheInput) {
    for (bool empty : {true, false}) {
        XmlPacker w("w");
        if (!empty) {
            CCoreRecorderConfig c;
            c.ConnectionPort = 0;  // replaced, with a warning after the steps
            c.Serialize(&w);
        }
        auto r = Reopen(w);
        testsupport::TempDir dir;
        // Declared before the logger and therefore destroyed after it, since the logger is given a
        // pointer to this writer. The folder above has to outlive the logger in the same way.
        KeptLog log;
        IAmLoggable logger("CoreRecorderSystem");
        ASSERT_TRUE(logger.StartLogging(1000));
        ASSERT_TRUE(logger.EnableLoggingToDisk(&log, dir.path(), 10000));
        CCoreRecorderConfig back;
        EXPECT_TRUE(back.Deserialize2(r.get(), &logger));
        // The lines arrive on another thread. The thread is stopped before they are read, so that
        // the list below is complete and no longer changes.
        ASSERT_TRUE(logger.StopProcessingThread());
        int step = 0;
        bool warned = false;
        for (const auto& [type, line] : log.Lines()) {
            if (line.find("Deserialize2, Step") != std::string::npos) {
                ++step;
                // The number is formatted from the running count, so this checks the order and
                // rejects gaps and repeats, beyond the mere number of lines.
                EXPECT_EQ(line,
                          plat::Format(" * CCoreRecorderConfig::Deserialize2, Step %d", step));
                EXPECT_EQ(type, 128);
            }
            if (line.find("\"ConnectionPort\" value 0") != std::string::npos) {
                warned = true;
                // Exactly 19 step lines have been seen when the warning comes, so it stands
                // between step 19 and step 20.
                EXPECT_EQ(step, 19);
            }
        }
        EXPECT_EQ(step, 20);
        // With empty input the port element is absent and 19888 stays without a message. Just the
        // stored 0 is a value to warn about.
        EXPECT_EQ(warned, !empty);
        EXPECT_EQ(back.ConnectionPort, 19888);
    }
}

// Adds a temporary folder and a file path in it to the fixture, for the tests that go through the
// file helper.
class ConfigFile : public ConfigXml {
protected:
    // Must stay above path: members are initialised in the order of declaration, and path is
    // computed from this folder.
    TempDir dir;
    std::string path = dir.file("Recorder/CoreRecorderConfig.xml");
};

// The helper's normal cases: a saved file has exactly the bytes of kGolden, it loads again, and a
// file that does not exist is reported as kMissing and not as damaged.
TEST_F(ConfigFile, SaveThenLoad) {
    auto config = Sample();
    ASSERT_TRUE(corerecorderconfigfile::Save(path, config.get(), nullptr));
    EXPECT_EQ(ReadWholeFile(path), kGolden);
    CCoreRecorderConfig back;
    // No logger is passed to the helper here. Its messages then go to the error stream, which is
    // captured to keep the test output quiet.
    testing::internal::CaptureStderr();
    EXPECT_EQ(corerecorderconfigfile::Load(path, &back, nullptr),
              corerecorderconfigfile::LoadResult::kLoaded);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(back.GetVirtualRecorderConfigurationCount(), 1);

    CCoreRecorderConfig none;
    testing::internal::CaptureStderr();
    EXPECT_EQ(corerecorderconfigfile::Load(dir.file("missing.xml"), &none, nullptr),
              corerecorderconfigfile::LoadResult::kMissing);
    testing::internal::GetCapturedStderr();
}

// The settings decide what the programs trust: what the programs write into
// their settings folder is their owner's alone, whatever the umask.
TEST_F(ConfigFile, SettingsFilesTheProgramsMakeAreTheirOwnersAlone) {
    auto config = Sample();
    bool written = false;
    {
        // Lifts the umask for this block alone. Without a mask the files get exactly the mode the
        // helpers ask for, so a helper relying on the user's umask would be found out.
        const testsupport::NoUmask open;
        // The chain stops at the first failure. The result is kept in a variable and asserted
        // after the block, when the mask is back in place.
        written = corerecorderconfigfile::Save(corerecorderconfigfile::DefaultPath(), config.get(), nullptr) &&
                  autoloadfile::Write(autoloadfile::DefaultPath(), autoloadfile::ForJob("/rec", "Court", 2025, 1, 2)) &&
                  exportersettingsfile::Write(exportersettingsfile::DefaultPath(), exportersettingsfile::Record{});
    }
    ASSERT_TRUE(written);
    const std::string folder = plat::path::Parent(corerecorderconfigfile::DefaultPath());
    for (const char* name : {"CoreRecorderConfig.xml", "vindrel_autoload.xml", "ExporterSettings.xml"}) {
        struct stat st {};
        ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0) << name;
        // The mask 07777 includes the set-id and sticky bits, so the mode must be read and write
        // for the owner and nothing else.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
}

// Follows one damaged file through Load and a second one through Save. In both cases the
// unreadable bytes must survive under another name before the path is used again.
TEST_F(ConfigFile, AFileThatDoesNotParseIsSetAsideNeverOverwritten) {
    auto config = Sample();
    ASSERT_TRUE(corerecorderconfigfile::Save(path, config.get(), nullptr));
    // Half of the text ends in the middle of the document, with the root element still open, as
    // after an interrupted write.
    const std::string truncated = kGolden.substr(0, kGolden.size() / 2);
    ASSERT_TRUE(WriteWholeFile(path, truncated));

    CCoreRecorderConfig loaded;
    std::string asidePath;
    testing::internal::CaptureStderr();
    EXPECT_EQ(corerecorderconfigfile::Load(path, &loaded, nullptr, &asidePath),
              corerecorderconfigfile::LoadResult::kSetAside);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.GetVirtualRecorderConfigurationCount(), 0);
    // rfind with position 0 tests for a prefix: the new name is the old path followed by ".bad-"
    // and a suffix.
    ASSERT_EQ(asidePath.rfind(path + ".bad-", 0), 0u) << asidePath;
    EXPECT_EQ(ReadWholeFile(asidePath), truncated);
    // The file was moved and not copied, so the path is free for the next save.
    EXPECT_FALSE(plat::fs::Exists(path));
    EXPECT_NE(log.find(asidePath), std::string::npos);

    // Saving defaults now writes a new file and leaves the bad one alone; a
    // bad file that appears meanwhile is set aside by the save itself.
    ASSERT_TRUE(WriteWholeFile(path, "<CoreRecorderConfig><Connection"));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(corerecorderconfigfile::Save(path, &loaded, nullptr));
    testing::internal::GetCapturedStderr();
    // The second bad file needs a name of its own; reusing the first name would have destroyed
    // these bytes.
    EXPECT_EQ(ReadWholeFile(asidePath), truncated);
    std::vector<plat::fs::DirEntry> entries;
    ASSERT_TRUE(plat::fs::ListDirectory(dir.file("Recorder"), &entries));
    int setAside = 0;
    // The comparison adds 1 for a matching name and 0 otherwise. Two are expected: one from Load
    // and one from Save.
    for (const auto& e : entries) setAside += e.name.find(".bad-") != std::string::npos;
    EXPECT_EQ(setAside, 2);
    CCoreRecorderConfig again;
    testing::internal::CaptureStderr();
    EXPECT_EQ(corerecorderconfigfile::Load(path, &again, nullptr),
              corerecorderconfigfile::LoadResult::kLoaded);
    testing::internal::GetCapturedStderr();
}

// The stored count is not used to decide how many recorders to read. If it were, a missing, zero
// or negative count would make a valid file look empty, and the next save would lose its
// recorders.
TEST_F(ConfigFile, RecordersAreReadWhateverTheCountSays) {
    const std::string count = "    <objectcollectioncount>1</objectcollectioncount>\n";
    // The value 1 keeps the search away from the recorder's own count element, which holds 2
    // channels.
    const size_t at = kGolden.find(count);
    ASSERT_NE(at, std::string::npos);
    const std::string variants[] = {"", "    <objectcollectioncount>0</objectcollectioncount>\n",
                                    "    <objectcollectioncount>-3</objectcollectioncount>\n"};
    for (const std::string& replacement : variants) {
        SCOPED_TRACE(replacement);
        ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("Recorder")));
        // Each round starts from a fresh copy of kGolden, so the position found above stays right
        // for every replacement.
        ASSERT_TRUE(WriteWholeFile(path, std::string(kGolden).replace(at, count.size(), replacement)));
        CCoreRecorderConfig loaded;
        std::string aside;
        testing::internal::CaptureStderr();
        EXPECT_EQ(corerecorderconfigfile::Load(path, &loaded, nullptr, &aside),
                  corerecorderconfigfile::LoadResult::kLoaded);
        testing::internal::GetCapturedStderr();
        // A wrong count does not make the file damaged: it loads normally and nothing is set
        // aside.
        EXPECT_TRUE(aside.empty());
        ASSERT_EQ(loaded.GetVirtualRecorderConfigurationCount(), 1);
        CRecorderConfig* recorder = loaded.GetVirtualRecorderConfiguration(0);
        EXPECT_EQ(recorder->Location, "Courtroom 4");
        ASSERT_EQ(recorder->GetChannelCount(), 2);
        EXPECT_EQ(recorder->GetChannel(1)->description, "Witness & Counsel");
        // Written back, the file is the complete one again.
        ASSERT_TRUE(corerecorderconfigfile::Save(path, &loaded, nullptr));
        // Save writes the count from the recorders actually held, so 1 returns whichever variant
        // was loaded.
        EXPECT_EQ(ReadWholeFile(path), kGolden);
    }
}

// The existing file is valid here, but replacing it with a record without recorders would lose
// them. Save therefore moves it aside first, and still succeeds in writing the new one.
TEST_F(ConfigFile, AConfigurationWithoutRecordersNeverReplacesOneWithRecorders) {
    auto config = Sample();
    ASSERT_TRUE(corerecorderconfigfile::Save(path, config.get(), nullptr));
    CCoreRecorderConfig empty;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(corerecorderconfigfile::Save(path, &empty, nullptr));
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<plat::fs::DirEntry> entries;
    ASSERT_TRUE(plat::fs::ListDirectory(dir.file("Recorder"), &entries));
    std::string aside;
    for (const auto& e : entries)
        if (e.name.find(".bad-") != std::string::npos) aside = dir.file("Recorder/" + e.name);
    ASSERT_FALSE(aside.empty());
    // The old configuration is kept complete, so it can be put back by renaming the file.
    EXPECT_EQ(ReadWholeFile(aside), kGolden);
    EXPECT_NE(log.find("holds recorders"), std::string::npos) << log;
}

// Files another program or an attacker could leave in the settings folder:
// each is set aside with its bytes kept, never parsed to a crash, never
// replaced by defaults; the next save writes a fresh file beside it.
TEST_F(ConfigFile, HostileFilesAreSetAsideWithTheirBytesKept) {
    // No element is closed, so the depth alone is the load: a parser that called itself for each
    // level without a limit could run out of stack.
    std::string deep = "<CoreRecorderConfig>";
    for (int i = 0; i < 50000; ++i) deep += "<a>";
    // With the root, 64 nested elements make 65 levels, and all are closed. The text is valid XML,
    // so it can be refused just for its depth.
    std::string justTooDeep = "<CoreRecorderConfig>";
    for (int i = 0; i < 64; ++i) justTooDeep += "<a>";
    for (int i = 0; i < 64; ++i) justTooDeep += "</a>";
    justTooDeep += "</CoreRecorderConfig>";
    const struct {
        const char* name;
        std::string bytes;
        const char* logged;
    } cases[] = {
        {"nested 50000 levels, unclosed", deep, "does not parse"},
        {"nested 65 levels, well-formed", justTooDeep, "does not parse"},
        {"a foreign root", "<Settings><CRecorderConfig/><outputSamplingRate>8000"
                           "</outputSamplingRate></Settings>",
         "not a recorder configuration"},
    };
    ASSERT_TRUE(plat::fs::CreateDirectories(dir.file("Recorder")));
    // Each case goes through Load and then, with the same bytes, through Save; both must set the
    // file aside. The log text tells a parse failure from a document that parses but has the wrong
    // root.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        CCoreRecorderConfig loaded;
        std::string aside;
        testing::internal::CaptureStderr();
        EXPECT_EQ(corerecorderconfigfile::Load(path, &loaded, nullptr, &aside),
                  corerecorderconfigfile::LoadResult::kSetAside);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(ReadWholeFile(aside), c.bytes);
        EXPECT_FALSE(plat::fs::Exists(path));
        // The name is marked as dealt with, so the search after the save finds the file which that
        // save set aside and not this one.
        ASSERT_TRUE(std::rename(aside.c_str(), (aside + ".seen").c_str()) == 0);

        // A save over the same file sets it aside too.
        ASSERT_TRUE(WriteWholeFile(path, c.bytes));
        testing::internal::CaptureStderr();
        ASSERT_TRUE(corerecorderconfigfile::Save(path, &loaded, nullptr));
        testing::internal::GetCapturedStderr();
        std::vector<plat::fs::DirEntry> entries;
        ASSERT_TRUE(plat::fs::ListDirectory(dir.file("Recorder"), &entries));
        bool kept = false;
        // The list was read before the loop, so renaming files here does not disturb it.
        for (const auto& e : entries) {
            const std::string full = dir.file("Recorder/" + e.name);
            if (e.name.find(".bad-") != std::string::npos && e.name.find(".seen") == std::string::npos) {
                // The names marked earlier still contain ".bad-", so the condition above leaves
                // them out and the comparison applies to the new file.
                kept = ReadWholeFile(full) == c.bytes;
                ASSERT_TRUE(std::rename(full.c_str(), (full + ".seen").c_str()) == 0);
            }
        }
        EXPECT_TRUE(kept);
        // The path must now hold the newly written record and no longer the refused bytes.
        EXPECT_NE(ReadWholeFile(path), c.bytes);
    }
}

// The channel files are MPEG audio: only the nine rates the format defines
// are kept; any other becomes the default with a line in the log.
TEST_F(ConfigXml, OnlyMpegOutputRatesAreAccepted) {
    // Besides the accepted rates this tries a near miss, 8001, two rates above the range, zero and
    // a negative one. The rejected ones must all load as 16000.
    const struct {
        const char* stored;
        int32_t loaded;
    } cases[] = {
        {"8000", 8000},   {"11025", 11025}, {"12000", 12000}, {"16000", 16000}, {"22050", 22050},
        {"24000", 24000}, {"32000", 32000}, {"44100", 44100}, {"48000", 48000}, {"8001", 16000},
        {"768000", 16000}, {"96000", 16000}, {"0", 16000},    {"-44100", 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string text = kGolden;
        const std::string from = "<outputSamplingRate>16000<";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), std::string("<outputSamplingRate>") + c.stored + "<");
        XmlPacker reader("CoreRecorderConfig");
        Load(&reader, text);
        CCoreRecorderConfig back;
        LoggedLines logged(kCaptured);
        back.Deserialize(&reader);
        const std::string log = logged.Text();
        EXPECT_EQ(back.outputSamplingRate, c.loaded);
        // True when the loaded number differs from the stored text. The stored 16000 equals the
        // default but is valid, so it must load without a message.
        const bool changed = std::to_string(c.loaded) != c.stored;
        // Checks both directions: a replaced rate has to be logged, and an accepted one must not
        // be.
        EXPECT_EQ(log.find("outputSamplingRate") != std::string::npos, changed) << log;
    }
}

TEST(ConfigFileFolder, TheDefaultPathIsInTheRestrictedSettingsFolder) {
    TempDir root;
    const char* old = std::getenv("PROGRAMDATA");
    // Copied at once, because the setenv below may invalidate the pointer.
    const std::string saved = old != nullptr ? old : "";
    setenv("PROGRAMDATA", root.path().c_str(), 1);
    // Besides building the path, this call must create the folders: nothing else in the test does,
    // and the stat calls below require them.
    const std::string path = corerecorderconfigfile::DefaultPath();
    // Put back before the first check, so that a failing one cannot leave the variable pointing at
    // the temporary folder.
    setenv("PROGRAMDATA", saved.c_str(), 1);
    EXPECT_EQ(path, root.path() + "/Tamberlo/Recorder/CoreRecorderConfig.xml");
    // Both levels are checked, because an open parent would let other users rename or replace the
    // folder inside it.
    for (const std::string& folder : {root.path() + "/Tamberlo", root.path() + "/Tamberlo/Recorder"}) {
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

}  // namespace
