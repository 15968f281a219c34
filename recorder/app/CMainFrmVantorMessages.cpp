// The main window's message map, command table, close and copy-data.
#include <QApplication>
#include <algorithm>

#include "CommonLibrary/ChxAnnotation.h"
#include "platform/bus/suite_messages.h"
#include "platform/gui/message_box.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/CMainFrmVantor.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/engine/capture/StreamingCaptureDevice.h"
#include "recorder/network/CopyDataAnnotation.h"

namespace {
using plat::msg::LParam;
using plat::msg::Payload;
using plat::msg::WParam;
}  // namespace

void CMainFrmVantor::RegisterMessageMap() {
    auto on = [this](uint32_t id, std::function<intptr_t()> handler) {
        target_.On(id, [handler](WParam, LParam, Payload&) { return handler(); });
    };
    on(frame_msg::kPostCreate, [this] { return OnPostCreateProcessing(); });
    on(frame_msg::kConfigurationProgramEnded, [this] { return OnConfigurationProgramEnded(); });
    on(frame_msg::kGuiUpdateThreadClosed, [this] { return OnGuiUpdateThreadClosed(); });
    on(frame_msg::kVideoWindowChanged, [this] { return OnVideoWindowChanged(); });
    on(frame_msg::kNoAction544, [] { return intptr_t{0}; });
    on(frame_msg::kChildEvent, [] { return intptr_t{0}; });
    on(plat::msg::RegisterMessage(plat::bus::kStopServices), [this] { return OnStopServices(); });
    on(plat::msg::RegisterMessage(plat::bus::kHotkeysUpdated), [this] { return OnHotkeysUpdated(); });
    RegisterSessionMessages();
    // The network notifications (recorder/network/NetworkMessages.h) are mapped
    // by the network services when they are started.
}

void CMainFrmVantor::RegisterCommands() {
    commands_[cmd::kAppAbout] = [this] {
        if (aboutHandler_) aboutHandler_();
    };
    commands_[cmd::kAppExit] = [this] { close(); };
    commands_[cmd::kConnectLive] = [] {};
    commands_[cmd::kShowStatusWindow] = [this] { OnToggleStatusWindow(); };
    commands_[cmd::kShowAnnotations] = [this] {
        if (annotationWindow_) ShowAnnotationsWindow(!annotationWindow_->isVisible());
    };
    commands_[cmd::kBordersOn] = [this] {
        for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_) panel->SetDrawBorders(true);
    };
    commands_[cmd::kBordersOff] = [this] {
        for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_) panel->SetDrawBorders(false);
    };
    commands_[cmd::kUnlockGain] = [this] {
        for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_) panel->ShowGainControls(true);
    };
    commands_[cmd::kLockGain] = [this] {
        for (GUI_VirtualRecorder_CWnd* panel : recorderPanels_) panel->ShowGainControls(false);
    };
    commands_[cmd::kVideoStampOn] = [this] {
        if (videoWindow_) videoWindow_->SetVideoTimestampOverlay(true);
    };
    commands_[cmd::kVideoStampOff] = [this] {
        if (videoWindow_) videoWindow_->SetVideoTimestampOverlay(false);
    };
    commands_[cmd::kAudioStampOn] = [this] {
        if (videoWindow_) videoWindow_->SetAudioTimestampOverlay(true);
    };
    commands_[cmd::kAudioStampOff] = [this] {
        if (videoWindow_) videoWindow_->SetAudioTimestampOverlay(false);
    };
    RegisterRecordingCommands();
    RegisterDeviceCommands();
}

bool CMainFrmVantor::OnCommand(int id) {
    auto it = commands_.find(id);
    if (it == commands_.end()) return false;
    it->second();
    return true;
}

intptr_t CMainFrmVantor::OnPostCreateProcessing() {
    LogDiagnostic(" * OnPostCreateProcessing");
    // At the latest here, once the window is up: what other programs send
    // after the recorder has started is heard.
    ConnectBus();
    if (startSystemOnCreate_) SystemStart();
    return 0;
}

intptr_t CMainFrmVantor::OnGuiUpdateThreadClosed() {
    LogDiagnostic(" * OnGuiUpdateThreadClosed");
    return 0;
}

intptr_t CMainFrmVantor::OnVideoWindowChanged() {
    RecalcFrameLayout();
    return 0;
}

intptr_t CMainFrmVantor::OnHotkeysUpdated() {
    LogDiagnostic(" * OnHotkeysUpdated");
    if (annotationWindow_) annotationWindow_->LoadHotkeys();
    return 0;
}

intptr_t CMainFrmVantor::OnStopServices() {
    LogDiagnostic(" * OnStopServices");
    CloseWithoutQuestion();
    return 0;
}

bool CMainFrmVantor::OnCopyData(uint32_t dwData, const std::string& bytes, std::string* reason) {
    if (dwData != plat::bus::kCopyDataAnnotation) return true;
    const auto refuse = [&](const std::string& why) {
        LogError(" * OnCopyData, annotation refused: " + why);
        if (reason) *reason = why;
        return false;
    };
    ChxAnnotation annotation;
    std::string why;
    if (!ReadCopyDataAnnotation(bytes, &annotation, &why)) return refuse(why);
    if (config_.InputDeviceType == "Streaming") {
        // The sender names the speaker by channel number; the record keeps
        // the number as the user and the channel's name as the label.
        annotation.user = annotation.labeldata;
        annotation.labeldata = StreamingCaptureDevice::GetChannelName(annotation.labeldata);
    }
    if (!annotationWindow_ || !annotationWindow_->GetQueue())
        return refuse("the recorder has no annotation database open");
    if (!ForwardAnnotation(annotation)) return refuse("the annotation could not be queued for the day database");
    return true;
}

bool CMainFrmVantor::ForwardAnnotation(const ChxAnnotation& annotation) {
    // The annotation store takes it once the session database is open; the
    // caller has made sure the annotation window and its queue are there.
    ++forwardedAnnotations_;
    return annotationWindow_->AddAnnotation(annotation);
}
