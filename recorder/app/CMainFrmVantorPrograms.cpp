// Starting the other programs of the suite from the recorder's own folder,
// with the documents two of them read from the settings folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "CommonLibrary/AutoloadFile.h"
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/ExporterSettingsFile.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/RecorderCommands.h"

namespace {

// Calendar date in ordinary numbering, with the full year and months from 1 to 12, as the launch
// methods below expect it.
struct LocalDate {
    int year, month, day;
};

// Reads the local calendar day, so the date follows the machine's time zone. std::tm counts years
// from 1900 and months from 0: tm_year 125 and tm_mon 2 become 2025 and 3.
LocalDate Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Places a settings file beside the recorder configuration: with /a/b/c.xml as the configuration,
// "x.xml" gives /a/b/x.xml. An empty result means no configuration path is known, and callers must
// test for it before writing.
std::string SettingsFile(const std::string& name) {
    const std::string config = corerecorderconfigfile::DefaultPath();
    if (config.empty()) return {};
    return plat::path::Join(plat::path::Parent(config), name);
}

}  // namespace

void CMainFrmVantor::RegisterProgramCommands() {
    commands_[cmd::kConfiguration] = [this] { OnConfiguration(); };
    commands_[cmd::kHotkeys] = [this] { OnHotkeys(); };
    // The date is taken when the command runs, not when it is registered, so a recorder left
    // running past midnight passes the new day.
    commands_[cmd::kLaunchPlayer] = [this] {
        const LocalDate today = Today();
        LaunchPlayer(root_, jobDescription_, today.year, today.month, today.day);
    };
    // Both export commands share one handler body and differ only in whether the audio channels
    // are mixed; video is included at 20 frames per second either way.
    for (const auto& [id, mix] : {std::pair{cmd::kExportAllChannels, false}, std::pair{cmd::kExportMixdown, true}}) {
        // A plain copy for the lambda to capture: structured bindings cannot be captured portably
        // before C++20, and a reference would dangle once the loop ends.
        const bool mixAudio = mix;
        commands_[id] = [this, mixAudio] {
            const LocalDate today = Today();
            LaunchMediaExporter(RecordingsFolder(), jobDescription_, today.year, today.month, today.day, true,
                                mixAudio, 20);
            Log(mixAudio ? " * Export Session with video, mixdown audio channels"
                         : " * Export Session with video, include all audio channels");
        };
    }
    commands_[cmd::kLaunchAsr] = [this] { OnLaunchAsrProcessor(); };
}

// A set suiteProgramFolder_ takes precedence over the recorder's own program folder. The path is
// only composed; a missing program shows up when it is started.
std::string CMainFrmVantor::SuiteProgramPath(const std::string& name) const {
    return plat::path::Join(suiteProgramFolder_.empty() ? plat::fs::ProgramFolder() : suiteProgramFolder_, name);
}

// True means the process was started, not that it finished or succeeded. The child object is
// handed to startedPrograms_ only after a successful start.
bool CMainFrmVantor::StartSuiteProgram(const std::string& path, const std::vector<std::string>& arguments) {
    auto child = std::make_unique<plat::proc::ChildProcess>();
    if (!child->Start(path, arguments)) {
        ReportProgramNotStarted(path, errno);
        return false;
    }
    startedPrograms_.Add(std::move(child));
    return true;
}

// The error number comes in as a parameter because logging and formatting may overwrite errno.
// With error 2 on Linux the box shows "CreateProcess failed (2)." followed by the path and the
// system's text.
void CMainFrmVantor::ReportProgramNotStarted(const std::string& path, int error) {
    const std::string reason = path + ": " + std::strerror(error);
    LogError(" * StartSuiteProgram, cannot start " + reason);
    plat::gui::MessageBox(this, plat::Format("CreateProcess failed (%d).\n", error) + "\n" + reason, "",
                          plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
}

bool CMainFrmVantor::SaveProgramSettings(XmlPacker& packer, const std::string& name, const std::string& program) {
    const std::string file = SettingsFile(name);
    // An empty path skips the write and is reported like a failed one. False tells the caller not
    // to start the program.
    if (!file.empty() && packer.SaveToFile(file, plat::fs::NewFileAccess::OwnerOnly)) return true;
    ReportSettingsNotWritten(file, program);
    return false;
}

void CMainFrmVantor::ReportSettingsNotWritten(const std::string& file, const std::string& program) {
    // A program started on the previous settings would act on the wrong
    // session: it is not started.
    LogError(" * " + program + ", cannot write " + file);
    plat::gui::MessageBox(this, "The settings file " + file + " could not be written; " + program +
                                    " was not started.", "", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
}

void CMainFrmVantor::OnConfiguration() { StartSuiteProgram(SuiteProgramPath("Quillop"), {}); }

void CMainFrmVantor::OnHotkeys() {
    StartSuiteProgram(SuiteProgramPath("Lumbrot"), {plat::path::Join(plat::path::Join(root_, jobDescription_),
                                                                     "Hotkeys.dat")});
}

// The exporter gets its instructions through the settings file and no arguments, so the file must
// be completely written before the process starts.
bool CMainFrmVantor::LaunchMediaExporter(const std::string& mediaFolder, const std::string& recorderName, int year,
                                         int month, int day, bool includeVideo, bool mixAudioChannels,
                                         int framesPerSecond) {
    exportersettingsfile::Record record;
    record.mediaFolder = mediaFolder;
    record.recorderName = recorderName;
    record.year = year;
    record.month = month;
    record.day = day;
    record.includeVideo = includeVideo;
    record.mixAudioChannels = mixAudioChannels;
    record.framesPerSecond = framesPerSecond;
    const std::string program = SuiteProgramPath("Wendrow");
    const std::string file = exportersettingsfile::DefaultPath();
    if (!exportersettingsfile::Write(file, record)) {
        ReportSettingsNotWritten(file, program);
        return false;
    }
    return StartSuiteProgram(program, {});
}

bool CMainFrmVantor::LaunchPlayer(const std::string& root, const std::string& location, int year, int month,
                                  int day) {
    const std::string program = SuiteProgramPath("Pellucan");
    const std::string file = autoloadfile::DefaultPath();
    if (!autoloadfile::Write(file, autoloadfile::ForJob(root, location, year, month, day))) {
        ReportSettingsNotWritten(file, program);
        return false;
    }
    // The job and date travel in the file written above; the switch is the only argument.
    return StartSuiteProgram(program, {"-autoload"});
}

std::string CMainFrmVantor::AsrProgramPath() const {
    // An outside program: its path is a setting of the machine.
    const char* configured = std::getenv("TAMBERLO_ASR_PROGRAM");
    // A variable that is unset or set to empty text falls back to the suite folder. A configured
    // value is used as it stands, without joining it to that folder.
    return configured && *configured ? std::string(configured) : SuiteProgramPath("Sturvane");
}

void CMainFrmVantor::OnLaunchAsrProcessor() {
    // The count is checked before entry 0 is requested. Only the first recorder's channels decide
    // how many processors are launched.
    CRecorderConfig* first =
        config_.GetVirtualRecorderConfigurationCount() > 0 ? config_.GetVirtualRecorderConfiguration(0) : nullptr;
    if (!first || first->GetChannelCount() == 0) {
        Log("WARNING: There are currently no channels configured!");
        return;
    }
    const LocalDate today = Today();
    LaunchAsrProcessor(root_, jobDescription_, first->GetChannelCount(), today.year, today.month, today.day);
}

// Starts one process per channel and returns how many started. If the third of four fails, two
// keep running and the result is 2; a channel count of zero starts nothing.
int CMainFrmVantor::LaunchAsrProcessor(const std::string& root, const std::string& location, int channels, int year,
                                       int month, int day) {
    const std::string program = AsrProgramPath();
    int started = 0;
    for (int channel = 0; channel < channels; ++channel) {
        // Channels count from 0 and are padded to three digits: channel 7 on 9 March 2025 gives
        // root/location/asr/007/20250309.
        const std::string folder = plat::path::Join(
            plat::path::Join(plat::path::Join(plat::path::Join(root, location), "asr"), plat::Format("%.3d", channel)),
            plat::Format("%.4d%.2d%.2d", year, month, day));
        std::printf("Launching ASR Processor '%s' against session '%s'\n", program.c_str(), folder.c_str());
        auto child = std::make_unique<plat::proc::ChildProcess>();
        if (!child->Start(program, {folder})) {
            // The ones already started keep running and are ended on close.
            const int error = errno;
            LogError(" * LaunchAsrProcessor, no process for " + folder);
            ReportProgramNotStarted(program, error);
            // Every channel uses the same program, so going on would probably repeat the same
            // failure with a message box for each remaining channel.
            break;
        }
        // Kept apart from startedPrograms_, since these processes end with the recorder while the
        // suite programs may outlive it.
        asrProcesses_.Add(std::move(child));
        ++started;
    }
    return started;
}
