/*
 * Gives a Qt widget a message-driven core. Mouse, key and routed messages go through
 * WindowProcedure, which finds the window in the registry and calls its ProcessWindowsMessage; a
 * result other than zero means handled, and input left unhandled falls back to QWidget. Create
 * does the registering, so before it runs these messages find no window. InvalidateRect posts its
 * rectangle to the window's target, whose handlers call update, and paintEvent then composes the
 * picture off screen.
 */
#include "player/kit/Win32_BasicWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "platform/gui/painter_canvas.h"
#include "platform/gui/virtual_keys.h"
#include "platform/gui/image_utilities.h"
#include "player/kit/kit_images.h"
#include "player/kit/kit_messages.h"

namespace {

// Carries a queued repaint to the GUI thread; rectangle packed in the two
// numbers, erase in the id.
constexpr uint32_t kRepaintMessage = 0x7F00;
// Both ids end in the same update call; paintEvent asks ErasesBackground which ground to fill.
constexpr uint32_t kRepaintNoEraseMessage = 0x7F01;

// The first number takes the low 32 bits, the second the high 32. Casting through uint32_t keeps a
// negative first number from spreading its sign over the second: -1 and 5 pack to 0x5FFFFFFFF, and
// First and Second give back -1 and 5.
plat::msg::WParam PackPair(int a, int b) {
    return static_cast<plat::msg::WParam>((static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32) |
                                          static_cast<uint32_t>(a));
}
int First(uint64_t v) { return static_cast<int32_t>(v & 0xFFFFFFFFu); }
int Second(uint64_t v) { return static_cast<int32_t>(v >> 32); }

QImage LoadSkin(const std::string& name) {
    const auto picture = LoadArchiveImage(name);
    // A null picture or one of another type gives a null QImage, which the rest of the class
    // treats as having no skin.
    const auto* qt = dynamic_cast<const plat::gui::QtCanvasImage*>(picture.get());
    return qt ? qt->Image() : QImage();
}

std::vector<Win32_BasicWindow*>& Registry() {
    // Built on the first call, so it is ready whatever the order of static initialisation.
    static std::vector<Win32_BasicWindow*> windows;
    return windows;
}

}  // namespace

const std::vector<Win32_BasicWindow*>& WindowRegistry::Windows() { return Registry(); }
void WindowRegistry::Add(Win32_BasicWindow* window) {
    // A second Create of the same window adds no second entry.
    if (std::find(Registry().begin(), Registry().end(), window) == Registry().end()) Registry().push_back(window);
}
void WindowRegistry::Remove(Win32_BasicWindow* window) {
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), window), r.end());
}

Win32_BasicWindow::Win32_BasicWindow(std::string className, std::string title, WindowRect rect, QWidget* parent,
                                     std::string backgroundImageName, uint32_t backgroundRequestMessage)
    : QWidget(parent),
      className_(std::move(className)),
      rect_(rect),
      background_(LoadSkin(backgroundImageName)),
      backgroundRequest_(backgroundRequestMessage) {
    setObjectName(QString::fromStdString(className_));
    setWindowTitle(QString::fromStdString(title));
    target_.On(kRepaintMessage, [this](plat::msg::WParam w, plat::msg::LParam l, plat::msg::Payload&) {
        // InvalidateRect packs the position into the first word and the size into the second.
        update(First(w), Second(w), First(static_cast<uint64_t>(l)), Second(static_cast<uint64_t>(l)));
        return intptr_t{1};
    });
    target_.On(kRepaintNoEraseMessage, [this](plat::msg::WParam w, plat::msg::LParam l, plat::msg::Payload&) {
        update(First(w), Second(w), First(static_cast<uint64_t>(l)), Second(static_cast<uint64_t>(l)));
        return intptr_t{1};
    });
    // Routing the message lets the Send in DrawParentBackground reach ProcessWindowsMessage. An id
    // of 0 means the window offers no background.
    if (backgroundRequest_ != 0) Route(backgroundRequest_);
}

// WindowProcedure walks the registry, so a destroyed window must not stay in it.
Win32_BasicWindow::~Win32_BasicWindow() { WindowRegistry::Remove(this); }

void Win32_BasicWindow::Create(bool resizable) {
    // Registered before show, so that input arriving as the window maps already finds it.
    WindowRegistry::Add(this);
    // A child is left alone, as Qt::Window would make it a window of its own.
    if (!parentWidget()) {
        setWindowFlags(resizable ? Qt::Window : (Qt::Window | Qt::FramelessWindowHint));
    }
    setGeometry(rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top);
    // The window maps with its skin's shape and size: a click that arrives
    // as it maps lands where the skin shows it, not on a smaller window.
    if (!background_.isNull() && (background_.width() < 1 || background_.height() < 1)) background_ = QImage();
    if (!background_.isNull()) {
        QRegion region;
        if (plat::gui::CreateRegionFromImage(&region, background_) && !region.isEmpty()) setMask(region);
        // With a skin, only the left and top of rect_ still count.
        setGeometry(rect_.left, rect_.top, background_.width(), background_.height());
    }
    show();
}

void Win32_BasicWindow::Paint(plat::gui::Canvas& canvas) {
    if (background_.isNull()) return;
    plat::gui::QtCanvasImage picture(background_);
    canvas.DrawImage(picture, {0, 0, width(), height()});
}

intptr_t Win32_BasicWindow::ProcessWindowsMessage(uint32_t message, plat::msg::WParam wParam,
                                                  plat::msg::LParam lParam) {
    // The test for 0 keeps message 0 from matching a window whose backgroundRequest_ is 0.
    if (message != 0 && message == backgroundRequest_) {
        auto* canvas = reinterpret_cast<plat::gui::Canvas*>(wParam);
        const auto* rect = reinterpret_cast<const plat::gui::Rect*>(lParam);
        if (!canvas || !rect || background_.isNull()) return 0;
        // The window took the skin's size, so the picture maps one to one.
        plat::gui::QtCanvasImage picture(background_);
        return plat::gui::DrawPictureUnder(*canvas, picture, background_.width(), background_.height(), *rect) ? 1 : 0;
    }
    return 0;
}

bool Win32_BasicWindow::DrawParentBackground(plat::gui::Canvas& canvas, const plat::gui::Rect& rectInParent) {
    if (backgroundRequest_ == 0) return false;
    // Sent, not posted: the result is needed at once, and the message carries the addresses of the
    // caller's canvas and rectangle, which might be gone by the time a queued message is handled.
    return target_.Send(backgroundRequest_, reinterpret_cast<plat::msg::WParam>(&canvas),
                        reinterpret_cast<plat::msg::LParam>(&rectInParent)) != 0;
}

void Win32_BasicWindow::MoveTo(int left, int top, int right, int bottom) {
    setGeometry(left, top, right - left, bottom - top);
    update();
}

void Win32_BasicWindow::SetTopMost(bool on) {
    // Without this, a visible window would be hidden and shown again for no change.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) show();  // changing the flags hides a window
}

void Win32_BasicWindow::Route(uint32_t message) {
    // The handler receives only the two words and the payload, so the message number is captured
    // with it. The procedure's result goes back to the sender as the answer.
    target_.On(message, [this, message](plat::msg::WParam w, plat::msg::LParam l, plat::msg::Payload&) {
        bool handled = false;
        return WindowProcedure(this, message, w, l, &handled);
    });
}

void Win32_BasicWindow::InvalidateRect(const plat::gui::Rect& rect, bool erase) {
    // Posted because QWidget::update may be called only on the GUI thread.
    plat::msg::PostMessage(target_.Id(), erase ? kRepaintMessage : kRepaintNoEraseMessage, PackPair(rect.x, rect.y),
                           static_cast<plat::msg::LParam>(PackPair(rect.w, rect.h)));
}

intptr_t Win32_BasicWindow::WindowProcedure(const QWidget* window, uint32_t message, plat::msg::WParam wParam,
                                            plat::msg::LParam lParam, bool* handled) {
    *handled = false;
    for (Win32_BasicWindow* w : WindowRegistry::Windows()) {
        // The pointer is only compared until it is found in the list, so an unregistered window is
        // never called and the result is 0.
        if (w != window) continue;
        const intptr_t result = w->ProcessWindowsMessage(message, wParam, lParam);
        *handled = result != 0;
        // Returning straight after the call matters: a handler may create or destroy a window and
        // so change the list this loop walks.
        return result;
    }
    return 0;
}

bool Win32_BasicWindow::Dispatch(uint32_t message, plat::msg::WParam wParam, plat::msg::LParam lParam) {
    bool handled = false;
    WindowProcedure(this, message, wParam, lParam, &handled);
    return handled;
}

void Win32_BasicWindow::paintEvent(QPaintEvent*) {
    // The whole window is composed here and put up in one step, so no half-drawn state shows.
    QImage offscreen(size(), QImage::Format_ARGB32_Premultiplied);
    // The fill is needed either way, since a new QImage starts with undefined pixels.
    offscreen.fill(ErasesBackground() ? palette().window().color() : QColor(Qt::transparent));
    {
        // The inner block ends this painter before the image is drawn to the window.
        QPainter painter(&offscreen);
        painter.setRenderHint(QPainter::Antialiasing);
        plat::gui::PainterCanvas canvas(&painter);
        Paint(canvas);
    }
    QPainter window(this);
    window.drawImage(0, 0, offscreen);
}

namespace {
plat::msg::LParam At(const QMouseEvent* event) {
    // Rounds Qt's fractional position to whole pixels, so 10.6 becomes 11.
    const QPoint p = event->position().toPoint();
    return kit::PackPoint(p.x(), p.y());
}
}  // namespace

void Win32_BasicWindow::mousePressEvent(QMouseEvent* event) {
    const uint32_t message = event->button() == Qt::LeftButton    ? kit::kLeftButtonDown
                             : event->button() == Qt::RightButton ? kit::kRightButtonDown
                                                                  : 0;
    // Buttons other than left and right give 0 and go straight to QWidget.
    if (message == 0 || !Dispatch(message, 0, At(event))) QWidget::mousePressEvent(event);
}

void Win32_BasicWindow::mouseReleaseEvent(QMouseEvent* event) {
    const uint32_t message = event->button() == Qt::LeftButton    ? kit::kLeftButtonUp
                             : event->button() == Qt::RightButton ? kit::kRightButtonUp
                                                                  : 0;
    if (message == 0 || !Dispatch(message, 0, At(event))) QWidget::mouseReleaseEvent(event);
}

void Win32_BasicWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!Dispatch(kit::kMouseMove, 0, At(event))) QWidget::mouseMoveEvent(event);
}

void Win32_BasicWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    // QWidget's own handler calls mousePressEvent, so a left double click that is not handled here
    // comes back as a kLeftButtonDown.
    if (event->button() != Qt::LeftButton || !Dispatch(kit::kLeftButtonDoubleClick, 0, At(event))) {
        QWidget::mouseDoubleClickEvent(event);
    }
}

void Win32_BasicWindow::keyPressEvent(QKeyEvent* event) {
    plat::gui::KeyMessage key;
    // Dispatch runs only when the key could be translated. An event passed to QWidget is ignored
    // there by default, which lets Qt offer it to the parent widget.
    if (!plat::gui::ToKeyMessage(*event, &key) || !Dispatch(kit::kKeyDown, static_cast<plat::msg::WParam>(key.vk), 0)) {
        QWidget::keyPressEvent(event);
    }
}

void Win32_BasicWindow::keyReleaseEvent(QKeyEvent* event) {
    plat::gui::KeyMessage key;
    if (!plat::gui::ToKeyMessage(*event, &key) || !Dispatch(kit::kKeyUp, static_cast<plat::msg::WParam>(key.vk), 0)) {
        QWidget::keyReleaseEvent(event);
    }
}
