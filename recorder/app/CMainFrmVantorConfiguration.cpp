// The main window's machine configuration (CoreRecorderConfig.xml): read
// with its corrections and written back on the configuration worker, never
// on the GUI thread; each result comes back to the GUI thread whole.
#include "CommonLibrary/CRecorderConfig.h"
#include "CommonLibrary/CoreRecorderConfigFile.h"
#include "CommonLibrary/FileAndFolderHelper.h"
#include "platform/gui/background_worker.h"
#include "platform/proc/process.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/FrameConfigurationJob.h"
#include "recorder/app/FrameRemoteConfigurationHost.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"

bool CMainFrmVantor::RunConfigurationJob(std::function<void(FrameConfigurationJob&)> work,
                                         std::function<void(FrameConfigurationJob)> done) {
    if (!configurationWorker_) configurationWorker_ = std::make_unique<plat::gui::BackgroundWorker>("configuration");
    ++configurationJobs_;
    const bool queued = configurationWorker_->Run<std::shared_ptr<FrameConfigurationJob>>(
        this,
        [work = std::move(work)](const plat::Event&) {
            auto job = std::make_shared<FrameConfigurationJob>();
            work(*job);
            return job;
        },
        [this, done = std::move(done)](std::shared_ptr<FrameConfigurationJob> job) {
            --configurationJobs_;
            configurationSaved_ = job->saved;
            done(std::move(*job));
        });
    if (!queued) {
        --configurationJobs_;
        LogError("***ERROR - CMainFrmVantor, the configuration worker could not take the job");
    }
    return queued;
}

bool CMainFrmVantor::LoadConfig() {
    return RunConfigurationJob(
        [this](FrameConfigurationJob& job) {
            job.read = ReadConfigInto(job.config.get(), &job.problem);
            job.saveTried = true;
            job.saved = SaveConfigFrom(job.config.get(), &job.forNetwork);
        },
        [this](FrameConfigurationJob job) {
            TakeConfiguration(job);
        });
}

void CMainFrmVantor::TakeConfiguration(FrameConfigurationJob& job) {
    if (session_) {
        // The session's recorders work on the running configuration's
        // recorder entries: the file is read at the next start.
        Log(" * LoadConfig, a session is open; the configuration read takes effect at the next start");
    } else if (corerecorderconfigfile::ReplaceWith(job.config.get(), &config_)) {
        // The file's recorders take the place of those held (reading adds
        // to them, and a reload would otherwise show and save every
        // recorder twice); the panels show the new ones.
        for (size_t i = 0; i < recorderPanels_.size(); ++i)
            recorderPanels_[i]->SetRecorderConfig(config_.GetVirtualRecorderConfiguration(static_cast<int>(i)));
    } else {
        LogError("***ERROR - CMainFrmVantor::LoadConfig(), the configuration read could not be taken");
    }
    configProblem_ = job.problem;
    // The network services answer with what is on disk.
    if (netHost_ && job.forNetwork) netHost_->Replace(std::move(job.forNetwork));
}

// Runs on the configuration worker: config is the job's own; only the log
// is shared.
bool CMainFrmVantor::ReadConfigInto(CCoreRecorderConfig* config, std::string* problem) {
    const std::string path = corerecorderconfigfile::DefaultPath();
    if (path.empty()) {
        LogError("***ERROR - CMainFrmVantor::LoadConfig(), no settings folder");
        return false;
    }
    std::string setAside;
    problem->clear();
    const auto result = corerecorderconfigfile::Load(path, config, this, &setAside, problem);
    if (result == corerecorderconfigfile::LoadResult::kSetAside)
        LogError(" * LoadConfig, " + path + " could not be read and was kept as " + setAside);
    for (const std::string& note : config->TakeLoadNotes()) Log(" * LoadConfig, " + note);
    WriteDeviceCollections();
    ReadValuesFromRegistry(config);
    config->MachineName = plat::proc::HostName();
    if (config->GetVirtualRecorderConfigurationCount() == 0) {
        Log(" * LoadConfig, Creating default Virtual Recorder");
        auto* recorder = new CRecorderConfig();
        recorder->Location = config->MachineName;
        recorder->AudioPath = root_;
        if (!config->AddVirtualRecorderConfiguration(recorder)) delete recorder;
    }
    // Every recorder carries the version of the program that records with it.
    const std::string version = CFileAndFolderHelper::ReadProgramVersion();
    for (int i = 0; i < config->GetVirtualRecorderConfigurationCount(); ++i)
        config->GetVirtualRecorderConfiguration(i)->RecorderVersion = version;
    return result != corerecorderconfigfile::LoadResult::kFailed;
}

// Off the GUI thread (the configuration worker, the session's engine thread).
bool CMainFrmVantor::SaveConfigFrom(CCoreRecorderConfig* config, std::unique_ptr<CCoreRecorderConfig>* saved) {
    const std::string path = corerecorderconfigfile::DefaultPath();
    if (path.empty() || !corerecorderconfigfile::Save(path, config, this)) {
        LogError("***ERROR - CMainFrmVantor::SaveConfig(), cannot write " + path);
        return false;
    }
    // The driver reads its settings when a host loads it: they follow the file.
    WriteValuesToRegistry(*config);
    if (saved) {
        *saved = std::make_unique<CCoreRecorderConfig>();
        corerecorderconfigfile::CopyInto(config, saved->get());
    }
    return true;
}

bool CMainFrmVantor::SaveConfig() {
    std::unique_ptr<CCoreRecorderConfig> saved;
    if (!SaveConfigFrom(&config_, &saved)) return false;
    if (netHost_) netHost_->Replace(std::move(saved));
    return true;
}
