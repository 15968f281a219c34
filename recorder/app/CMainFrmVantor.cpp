#include "recorder/app/CMainFrmVantor.h"

#include <algorithm>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>

#include "CommonLibrary/BackgroundOperation.h"
#include "platform/gui/child_exit_watcher.h"
#include "platform/bus/suite_messages.h"
#include "platform/gui/artwork_sizes.h"
#include "platform/gui/window_shape.h"
#include "recorder/app/AnnotateDialog.h"
#include "recorder/app/AviCopyExport.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "recorder/app/FrameLiveState.h"
#include "recorder/app/FrameRemoteConfigurationHost.h"
#include "recorder/app/GUI_VirtualRecorder_CWnd.h"
#include "recorder/app/LostAudioBanner.h"
#include "recorder/app/LostAudioNotice.h"
#include "recorder/app/MainFrameMenu.h"
#include "recorder/app/RecorderCommands.h"
#include "recorder/app/SessionRecordingState.h"
#include "recorder/app/SocketProbe.h"
#include "recorder/app/StatusBox_CWnd.h"
#include "recorder/app/VideoDisplayWindow.h"
#include "recorder/engine/session/RecordingSession.h"
#include "recorder/engine/virtual/HeadlessRecorderApplication.h"
#include "recorder/network/RecorderNetworkServices.h"

CMainFrmVantor::CMainFrmVantor(std::string root, std::string jobDescription)
    : QMainWindow(nullptr), IAmLoggable("CMainFrameVantor") {
    root_ = std::move(root);
    if (!root_.empty() && root_.back() != '/' && root_.back() != '\\') root_ += '/';
    jobDescription_ = std::move(jobDescription);
    // A recording always runs under a job name.
    if (jobDescription_.empty()) jobDescription_ = "unlabeled";
    elementDuration_ = 0.1;
    LogDiagnostic(" - Core System Construction - ");
    firstAudio_ = true;
    clientListLock_ = std::make_unique<std::mutex>();
    if (SocketLayerWorks()) {
        LogDiagnostic("* Sockets library initialized successfully");
    } else {
        LogError("ERROR: Sockets library failed to initialize");
    }
    sessionState_ = std::make_unique<SessionRecordingState>([this] { return session_.get(); }, RecordingsFolder());
    recordingState_ = sessionState_.get();
    RegisterMessageMap();
    RegisterCloseMessages();
    RegisterCommands();
    RegisterProgramCommands();
}

CMainFrmVantor::~CMainFrmVantor() {
    StopWaitingForConfigurationProgram();
    // The session's threads show frames in the video window and push into
    // the live queue: they end before either goes.
    EndServicesNow();
    qApp->removeEventFilter(this);
    // The video window is a top-level window of its own.
    delete videoWindow_;
    videoWindow_ = nullptr;
}

bool CMainFrmVantor::LoadFrame() {
    // The title is the resource title alone; nothing is added to it.
    setWindowTitle(kTitle);
    const QImage icon = plat::gui::LoadPicture(plat::gui::GraphicsFolder() + artwork::kIconFile);
    if (!icon.isNull()) setWindowIcon(QIcon(QPixmap::fromImage(icon)));
    BuildMainFrameMenu(menuBar(), [this](int id) { OnCommand(id); });
    OnCreateClient();
    return OnCreate() == 0;
}

void CMainFrmVantor::OnCreateClient() {
    LogDiagnostic(" * OnCreateClient");
    client_ = new QWidget(this);
    client_->setObjectName("client");
    setCentralWidget(client_);
    // Until a recorder panel exists the client area has the panel's size.
    client_->setFixedSize(640, 200);
}

int CMainFrmVantor::OnCreate() {
    LogDiagnostic(" * OnCreate");
    graphicsFolder_ = plat::gui::GraphicsFolder();

    annotationWindow_ = new AnnotateDialog(this, client_);
    annotationWindow_->hide();
    // Its store says into the program's log what it could not store.
    annotationWindow_->ShareLogQueue(this);
    annotationWindow_->OpenSessionDatabase(root_ + jobDescription_ + "/Databases/", jobDescription_);

    if (!videoWindow_) {
        videoWindow_ = new VideoDisplayWindow(this, 100, frame_msg::kVideoWindowChanged, Target());
        videoWindow_->hide();
    }

    // Key events of every window of the program pass here first.
    qApp->installEventFilter(this);
    plat::bus::SuiteBus::WhenConnected(this, [this] { ConnectBus(); });
    plat::msg::PostMessage(Target(), frame_msg::kPostCreate, 0, 0);
    return 0;
}

void CMainFrmVantor::ConnectBus() {
    if (bus_ || closing_) return;
    bus_ = std::make_unique<plat::bus::SuiteBus>();
    if (!bus_->Connect()) {
        LogError("***ERROR - CMainFrmVantor::OnCreate(), " + bus_->LastError());
        return;
    }
    bus_->Deliver(plat::bus::kStopServices, Target());
    bus_->Deliver(plat::bus::kHotkeysUpdated, Target());
    bus_->WhenRefused([this](const std::string& reason) { LogError("***ERROR - CMainFrmVantor::OnCreate(), " + reason); });
    if (!bus_->ServeCopyData([this](uint32_t dwData, const std::string& bytes, std::string* reason) {
            return OnCopyData(dwData, bytes, reason);
        })) {
        LogError("***ERROR - CMainFrmVantor::OnCreate(), " + bus_->LastError());
    }
}

GUI_VirtualRecorder_CWnd* CMainFrmVantor::CreateRecorderPanel(const CRecorderConfig* recorderConfig) {
    const int top = PanelsBottom();
    auto* panel = new GUI_VirtualRecorder_CWnd(this, client_, graphicsFolder_, recorderConfig);
    panel->SetDrawBorders(config_.GetDrawControlBorders());
    // Without its picture the panel stays a plain rectangle, so the record
    // button stays reachable.
    if (!panel->ApplyWindowRegion())
        LogError(" * CreateRecorderPanel, recorder panel picture missing in " + graphicsFolder_);
    panel->move(0, top);
    panel->show();
    recorderPanels_.push_back(panel);
    if (recorderPanel_) return panel;
    if (videoWindow_) {
        // Docked to the right of the frame; it follows the frame's moves.
        const QRect frame = frameGeometry();
        bool changed = false;
        videoWindow_->SetDockRect(QRect(frame.right() + 1, frame.top(), 320, 240), &changed);
        videoWindow_->Dock();
        videoWindow_->show();
    }
    LogDiagnostic(" * OnInitDialog, Recorder zone graphics loaded from: ");
    recorderPanel_ = panel;
    return panel;
}

int CMainFrmVantor::PanelsBottom() const {
    int bottom = 0;
    for (const GUI_VirtualRecorder_CWnd* panel : recorderPanels_)
        if (!panel->isHidden()) bottom = std::max(bottom, panel->geometry().bottom() + 1);
    return bottom;
}

int CMainFrmVantor::PanelsWidth() const {
    int width = 0;
    for (const GUI_VirtualRecorder_CWnd* panel : recorderPanels_)
        if (!panel->isHidden()) width = std::max(width, panel->width());
    return width > 0 ? width : client_->width();
}

void CMainFrmVantor::RecalcFrameLayout() {
    const bool anyPanel = PanelsBottom() > 0;
    const int width = PanelsWidth();
    int height = anyPanel ? PanelsBottom() : client_->height();
    // The children stand stacked: the recorders' panels, lost-audio strip,
    // annotation strip, status box.
    int top = PanelsBottom();
    for (QWidget* child : {static_cast<QWidget*>(lostAudioBanner_), static_cast<QWidget*>(annotationWindow_),
                           static_cast<QWidget*>(statusBox_)}) {
        if (!child || !child->isVisible()) continue;
        child->move(0, top);
        top += child->height();
        height += child->height();
    }
    client_->setFixedSize(width, height);
    adjustSize();
    KeepOnScreen();
    if (videoWindow_ && videoWindow_->isVisible() && videoWindow_->IsDocked()) {
        const QRect frame = frameGeometry();
        bool changed = false;
        videoWindow_->SetDockRect(QRect(QPoint(frame.right() + 1, frame.top()), videoWindow_->size()), &changed);
        videoWindow_->MoveToDock();
    }
    show();
}

void CMainFrmVantor::KeepOnScreen() {
    QScreen* screen = this->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    // The docked video window hangs on the frame's right edge: it stays on
    // the screen too where the screen is wide enough for both.
    const bool docked = videoWindow_ && videoWindow_->isVisible() && videoWindow_->IsDocked();
    const int beside = docked && frame.width() + videoWindow_->width() <= area.width() ? videoWindow_->width() : 0;
    const QPoint place = FitOnScreen(frame, beside, area);
    if (place != frame.topLeft()) move(place);
}

QPoint CMainFrmVantor::FitOnScreen(const QRect& frame, int besideWidth, const QRect& area) {
    int x = frame.x(), y = frame.y();
    if (x + frame.width() + besideWidth > area.x() + area.width()) x = area.x() + area.width() - besideWidth - frame.width();
    if (y + frame.height() > area.y() + area.height()) y = area.y() + area.height() - frame.height();
    // Taller or wider than the screen: the top left (menu, first panel) shows.
    return QPoint(std::max(x, area.x()), std::max(y, area.y()));
}

void CMainFrmVantor::ShowAnnotationsWindow(bool show) {
    if (!annotationWindow_) return;
    if (show && !annotationWindow_->isVisible()) {
        annotationWindow_->move(0, BelowPanel());
        annotationWindow_->show();
        RecalcFrameLayout();
        annotationWindow_->FocusSpeakerField();
    } else if (!show && annotationWindow_->isVisible()) {
        annotationWindow_->hide();
        RecalcFrameLayout();
    }
}

// The status box is built when it is first shown: it has nothing to say
// before a device opens, and the window's first showing need not wait for
// its picture and shape.
StatusBox_CWnd* CMainFrmVantor::MakeStatusBox() {
    if (statusBox_ || !client_) return statusBox_;
    statusBox_ = new StatusBox_CWnd(this, client_, graphicsFolder_);
    if (!statusBox_->ApplyWindowRegion()) LogError(" * status box picture missing in " + graphicsFolder_);
    statusBox_->hide();
    return statusBox_;
}

void CMainFrmVantor::OnToggleStatusWindow() {
    if (!MakeStatusBox()) return;
    if (statusBox_->isVisible()) {
        statusBox_->hide();
    } else {
        int top = BelowPanel();
        if (annotationWindow_ && annotationWindow_->isVisible()) top += annotationWindow_->height();
        statusBox_->SetDrawBorders(config_.GetDrawControlBorders());
        statusBox_->move(0, top);
        statusBox_->show();
    }
    RecalcFrameLayout();
}

void CMainFrmVantor::ApplyWindowPlacement() {
    setWindowFlag(Qt::WindowStaysOnTopHint, config_.topMostWindow);
    show();
}

bool CMainFrmVantor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        if (PreTranslateMessage(watched, event)) return true;
    }
    // Dispatch goes on as usual.
    return QMainWindow::eventFilter(watched, event);
}

bool CMainFrmVantor::PreTranslateMessage(QObject* watched, QEvent* event) {
    // Each key event once: Qt hands an unaccepted key on to the parent
    // widgets, and every hand-on passes this filter again. The first
    // receiver is the focus widget, or the window when nothing has focus.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus ? widget != focus : !widget->isWindow()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    plat::gui::KeyMessage message;
    if (!plat::gui::ToKeyMessage(*key, &message)) return false;
    keyboard_.Update(message);
    if (!annotationWindow_) return false;
    const bool consumed = annotationWindow_->HandleKeyMessage(message);
    // Keys the strip consumed (Enter, hotkeys, key releases) go no further
    // inside this window; other windows of the program get them as usual.
    return consumed && widget->window() == this;
}
