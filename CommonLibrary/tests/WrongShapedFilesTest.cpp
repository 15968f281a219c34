// Things that are not regular files standing where the recorder's
// configuration or a day database should be: none is opened for long, read
// without end or followed; each is reported with its path, and nothing
// stored is lost or written over.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "CommonLibrary/CCoreRecorderConfig.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/ChxVirtualChannel.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/EncryptionFile.h"
#include "CommonLibrary/FileAndFolderHelper.h"
#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fs/fs.h"
#include "tools/testsupport/logged_lines.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using testsupport::ReadWholeFile;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

enum class Shape { kFolder, kFifo, kSocket, kLinkToDevZero, kIoError };

struct ShapeCase {
    Shape shape;
    const char* name;
    // Set aside where the configuration sets aside what it cannot read; a
    // file that exists but cannot be read stays where it is.
    bool configSetAside;
};

const ShapeCase kShapes[] = {
    {Shape::kFolder, "a folder", true},
    {Shape::kFifo, "a FIFO", true},
    {Shape::kSocket, "a socket", true},
    {Shape::kLinkToDevZero, "a link to /dev/zero", true},
    // A regular file whose every read fails (the process's own memory at
    // address 0): an I/O error, whoever runs the test, root included.
    {Shape::kIoError, "a file whose reads fail", false},
};

// Keeps a bound socket's descriptor for the test's length.
struct Made {
    int socketFd = -1;
    ~Made() {
        if (socketFd >= 0) ::close(socketFd);
    }
};

bool Make(Shape shape, const std::string& path, Made* made) {
    switch (shape) {
        case Shape::kFolder: return ::mkdir(path.c_str(), 0755) == 0;
        case Shape::kFifo: return ::mkfifo(path.c_str(), 0644) == 0;
        case Shape::kSocket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (path.size() >= sizeof address.sun_path) return false;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            made->socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            return made->socketFd >= 0 &&
                   ::bind(made->socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
        case Shape::kLinkToDevZero: return ::symlink("/dev/zero", path.c_str()) == 0;
        case Shape::kIoError: return ::symlink("/proc/self/mem", path.c_str()) == 0;
    }
    return false;
}

// What stands at path without following a link: its mode.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

std::vector<std::string> SetAsideBesides(const std::string& folder) {
    std::vector<plat::fs::DirEntry> entries;
    std::vector<std::string> out;
    if (!plat::fs::ListDirectory(folder, &entries)) return out;
    for (const auto& e : entries)
        if (e.name.find(".bad-") != std::string::npos) out.push_back(folder + "/" + e.name);
    return out;
}

CCoreRecorderConfig* WithOneRecorder(CCoreRecorderConfig* config) {
    auto* recorder = new CRecorderConfig();
    recorder->Location = "Courtroom 4";
    auto* channel = new ChxVirtualChannel();
    channel->AddMap(0);
    recorder->AddChannel(channel);
    if (!config->AddVirtualRecorderConfiguration(recorder)) delete recorder;
    return config;
}

TEST(WrongShapedFiles, TheConfigurationIsSetAsideOrKeptNeverReadWithoutEndOrWrittenOver) {
    for (const ShapeCase& c : kShapes) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("CoreRecorderConfig.xml");
        Made made;
        ASSERT_TRUE(Make(c.shape, path, &made));
        const mode_t before = ModeOf(path);

        CCoreRecorderConfig loaded;
        std::string aside, problem;
        testing::internal::CaptureStderr();
        const auto result = corerecorderconfigfile::Load(path, &loaded, nullptr, &aside, &problem);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(problem.find(path), std::string::npos) << problem;
        EXPECT_NE(log.find(path), std::string::npos) << log;
        EXPECT_EQ(loaded.GetVirtualRecorderConfigurationCount(), 0);

        CCoreRecorderConfig defaults;
        WithOneRecorder(&defaults);
        testing::internal::CaptureStderr();
        const bool saved = corerecorderconfigfile::Save(path, &defaults, nullptr);
        testing::internal::GetCapturedStderr();
        if (c.configSetAside) {
            EXPECT_EQ(result, corerecorderconfigfile::LoadResult::kSetAside);
            // The thing itself moved aside (a link as a link), and the save
            // then writes a new file in its place.
            ASSERT_EQ(SetAsideBesides(dir.path()), std::vector<std::string>{aside});
            EXPECT_EQ(ModeOf(aside) & S_IFMT, before & S_IFMT);
            EXPECT_TRUE(saved);
            EXPECT_TRUE(S_ISREG(ModeOf(path)));
        } else {
            EXPECT_EQ(result, corerecorderconfigfile::LoadResult::kFailed);
            EXPECT_TRUE(aside.empty());
            // Never written over: the defaults stay in memory only.
            EXPECT_FALSE(saved);
            EXPECT_TRUE(SetAsideBesides(dir.path()).empty());
            EXPECT_EQ(ModeOf(path), before);
        }
    }
}

TEST(WrongShapedFiles, ADayDatabaseIsReportedAndKeptWhileTheEntriesWaitInMemory) {
    for (const ShapeCase& c : kShapes) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        KelvorakSessionDatabase db(dir.path(), "Courtroom4", 2024, 3, 1);
        const std::string path = db.BuildFilePath();
        Made made;
        ASSERT_TRUE(Make(c.shape, path, &made));
        const mode_t before = ModeOf(path);

        testing::internal::CaptureStderr();
        bool changed = false;
        EXPECT_FALSE(db.ReloadIfChanged(&changed));
        EXPECT_NE(db.GetLastError().find(path), std::string::npos) << db.GetLastError();
        EXPECT_EQ(db.GetAnnotationCount(), 0);
        EXPECT_FALSE(db.AddOrReplaceAnnotation("<annotation ts=\"1709298309\" index=\"0\">Recording Started</annotation>",
                                               1709298309, 0));
        testing::internal::GetCapturedStderr();
        EXPECT_NE(db.GetLastError().find(path), std::string::npos) << db.GetLastError();
        EXPECT_EQ(db.GetPendingCount(), 1);
        EXPECT_EQ(ModeOf(path), before);
    }
}

// A configuration over the limits on recorders or channels is refused as a
// whole, with the reason, and the file stays as the user left it.
// The version file and the whole-file cipher's source refuse every shape at
// once and write nothing beside it.
TEST(WrongShapedFiles, TheVersionFileAndTheWholeFileCipherRefuseWhatIsNoFile) {
    for (const ShapeCase& c : kShapes) {
        if (c.shape == Shape::kIoError) continue;  // a regular file: opened, its reads fail
        SCOPED_TRACE(c.name);
        TempDir dir;
        Made version, source, sealed;
        ASSERT_TRUE(Make(c.shape, dir.file("ver.dat"), &version));
        EXPECT_EQ(CFileAndFolderHelper::ReadVersionFromFile(dir.file("ver.dat")), "");
        ASSERT_TRUE(Make(c.shape, dir.file("Smith~65e9f0a1~0~1~102~250.qfe"), &source));
        EXPECT_FALSE(chxEncryptionFile::EncryptInclusive(dir.file("Smith~65e9f0a1~0~1~102~250.qfe"), 7));
        ASSERT_TRUE(Make(c.shape, dir.file("Smith~65e9f0a1~0~1~102_1~251.eaf"), &sealed));
        EXPECT_FALSE(chxEncryptionFile::DecryptInclusive(dir.file("Smith~65e9f0a1~0~1~102_1~251.eaf"), 7));
        std::vector<plat::fs::DirEntry> entries;
        ASSERT_TRUE(plat::fs::ListDirectory(dir.path(), &entries));
        EXPECT_EQ(entries.size(), 3u);
    }
}

TEST(ConfigurationLimits, AFileOverTheLimitsIsRefusedAndNeverWrittenOver) {
    const struct {
        int recorders, channels;
        bool refused;
        const char* reason;
    } cases[] = {
        {CCoreRecorderConfig::kMaxRecorders, 2, false, ""},
        {CCoreRecorderConfig::kMaxRecorders + 1, 1, true, "holds 17 recorders; at most 16"},
        {1, CCoreRecorderConfig::kMaxChannelsPerRecorder, false, ""},
        {1, CCoreRecorderConfig::kMaxChannelsPerRecorder + 1, true, "has 65 channels; at most 64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.recorders << " recorders of " << c.channels << " channels");
        TempDir dir;
        const std::string path = dir.file("CoreRecorderConfig.xml");
        {
            CCoreRecorderConfig config;
            config.MachineName = "m";
            for (int r = 0; r < c.recorders; ++r) {
                auto* recorder = new CRecorderConfig();
                recorder->Location = "Room" + std::to_string(r);
                for (int k = 0; k < c.channels; ++k) {
                    auto* channel = new ChxVirtualChannel();
                    channel->AddMap(k);
                    recorder->AddChannel(channel);
                }
                ASSERT_TRUE(config.AddVirtualRecorderConfiguration(recorder));
            }
            // Written as another tool would, past the limits of this one.
            XmlPacker packer("CoreRecorderConfig");
            config.Serialize(&packer);
            ASSERT_TRUE(packer.SaveToFile(path));
        }
        const std::string bytes = ReadWholeFile(path);
        CCoreRecorderConfig loaded;
        std::string problem;
        testing::internal::CaptureStderr();
        const auto result = corerecorderconfigfile::Load(path, &loaded, nullptr, nullptr, &problem);
        CCoreRecorderConfig defaults;
        WithOneRecorder(&defaults);
        const bool saved = corerecorderconfigfile::Save(path, &defaults, nullptr);
        testing::internal::GetCapturedStderr();
        if (c.refused) {
            EXPECT_EQ(result, corerecorderconfigfile::LoadResult::kFailed);
            EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
            EXPECT_EQ(loaded.GetVirtualRecorderConfigurationCount(), 0);
            EXPECT_FALSE(saved);
            EXPECT_EQ(ReadWholeFile(path), bytes);
        } else {
            EXPECT_EQ(result, corerecorderconfigfile::LoadResult::kLoaded);
            EXPECT_EQ(loaded.GetVirtualRecorderConfigurationCount(), c.recorders);
        }
    }
}

// Values corrected on reading: what the file held is kept beside it before
// the corrected configuration is saved over it.
TEST(ConfigurationCorrections, AFileWithValuesOutOfRangeIsCopiedAsideBeforeTheSave) {
    TempDir dir;
    const std::string path = dir.file("CoreRecorderConfig.xml");
    CCoreRecorderConfig config;
    WithOneRecorder(&config);
    ASSERT_TRUE(corerecorderconfigfile::Save(path, &config, nullptr));
    std::string bytes = ReadWholeFile(path);
    const std::string port = "<ConnectionPort>19888</ConnectionPort>";
    ASSERT_NE(bytes.find(port), std::string::npos);
    bytes.replace(bytes.find(port), port.size(), "<ConnectionPort>99999</ConnectionPort>");
    ASSERT_TRUE(WriteWholeFile(path, bytes));

    CCoreRecorderConfig loaded;
    // Each correction is a line of the process log (without a logger of the
    // loader's own); what is set aside may also reach the terminal.
    std::string log;
    {
        testsupport::LoggedLines logged(testsupport::LoggedLines::Terminal::kCaptured);
        ASSERT_TRUE(logged.Installed());
        EXPECT_EQ(corerecorderconfigfile::Load(path, &loaded, nullptr), corerecorderconfigfile::LoadResult::kLoaded);
        const std::string printed = logged.Printed();
        log = logged.Text() + printed;
    }
    EXPECT_EQ(loaded.ConnectionPort, CCoreRecorderConfig::kDefaultConnectionPort);
    const std::vector<std::string> aside = SetAsideBesides(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(ReadWholeFile(aside[0]), bytes);
    EXPECT_EQ(ReadWholeFile(path), bytes);
    EXPECT_NE(log.find("ConnectionPort"), std::string::npos) << log;
    EXPECT_NE(log.find(aside[0]), std::string::npos) << log;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(corerecorderconfigfile::Save(path, &loaded, nullptr));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(ReadWholeFile(path).find(port), std::string::npos);
    EXPECT_EQ(ReadWholeFile(aside[0]), bytes);
}

// Settings files far larger than any the suite writes: refused unread, with
// that reason, before a byte of them is taken into memory; the recorder's
// configuration is set aside as a file that does not parse is, the others
// read as holding no document.
TEST(HostileFiles, SettingsFilesOverEightMiBAreRefusedUnreadWithThatReason) {
    TempDir dir;
    const std::string path = dir.file("CoreRecorderConfig.xml");
    ASSERT_TRUE(WriteWholeFile(path, "<CoreRecorderConfig>"));
    ASSERT_EQ(::truncate(path.c_str(), 100 << 20), 0);  // sparse: the size without the disk
    const mode_t before = ModeOf(path);

    XmlPacker packer("CoreRecorderConfig");
    ASSERT_TRUE(packer.LoadFromFile(path));
    EXPECT_FALSE(packer.HasRoot());
    EXPECT_EQ(packer.LastParseError(), "the file is larger than 8 MiB, more than any settings file holds");

    CCoreRecorderConfig loaded;
    std::string aside, problem;
    testing::internal::CaptureStderr();
    EXPECT_EQ(corerecorderconfigfile::Load(path, &loaded, nullptr, &aside, &problem),
              corerecorderconfigfile::LoadResult::kSetAside);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(problem.find("is larger than 8 MiB, more than any configuration holds"), std::string::npos) << problem;
    ASSERT_EQ(SetAsideBesides(dir.path()), std::vector<std::string>{aside});
    EXPECT_EQ(ModeOf(aside), before);
    uint64_t size = 0;
    ASSERT_TRUE(plat::fs::FileSize(aside, &size));
    EXPECT_EQ(size, 100u << 20) << "kept whole";

    // The largest configuration allowed (16 recorders of 64 channels) is
    // far below the bound.
    CCoreRecorderConfig largest;
    for (int r = 0; r < 16; ++r) {
        auto* recorder = new CRecorderConfig();
        recorder->Location = "Court " + std::to_string(r);
        recorder->ConnectionPort = 20000 + r;
        for (int c = 0; c < 64; ++c) {
            auto* channel = new ChxVirtualChannel();
            channel->AddMap(c);
            recorder->AddChannel(channel);
        }
        if (!largest.AddVirtualRecorderConfiguration(recorder)) delete recorder;
    }
    const std::string full = dir.file("full.xml");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(corerecorderconfigfile::Save(full, &largest, nullptr));
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(plat::fs::FileSize(full, &size));
    EXPECT_LT(size, plat::fs::kMaxSettingsFileBytes / 4) << size;
}

}  // namespace
