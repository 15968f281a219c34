#include "platform/gui/lazy_icon_style.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

namespace plat::gui {
namespace {

// Makes its icon on first use and answers every question with it. Copies
// share the icon once made.
class LazyIconEngine : public QIconEngine {
public:
    explicit LazyIconEngine(std::function<QIcon()> make) : made_(std::make_shared<Made>(std::move(make))) {}

    // The rectangle is the one the icon fitted already: the pixmap fills it
    // in the device's pixels, as a pixmap icon draws itself.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
    }
    // The size of the pixmap drawn: an icon's own actualSize scales the
    // size by the screen's ratio, and the size here is in device pixels.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        if (Icon().isNull()) return QSize();
        return pixmap(size, mode, state).size();
    }
    // The size is in the device's pixels: asked of the icon at a ratio of 1
    // it is given unscaled (the icon asks the engine for scaled pixmaps in
    // those pixels too).
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Icon().availableSizes(mode, state);
    }
    QString iconName() override { return Icon().name(); }
    bool isNull() override { return Icon().isNull(); }
    QString key() const override { return QStringLiteral("LazyIconEngine"); }
    QIconEngine* clone() const override { return new LazyIconEngine(*this); }

private:
    struct Made {
        explicit Made(std::function<QIcon()> m) : make(std::move(m)) {}
        std::function<QIcon()> make;
        QIcon icon;
    };
    // Icons live on the GUI thread, as the style does.
    const QIcon& Icon() const {
        if (made_->make) {
            made_->icon = made_->make();
            made_->make = nullptr;
        }
        return made_->icon;
    }
    std::shared_ptr<Made> made_;
};

}  // namespace

QIcon LazyIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                  const QWidget* widget) const {
    // An option describes the moment it is asked in, and is not kept.
    if (option) return QProxyStyle::standardIcon(standardIcon, option, widget);
    // A widget gone by then asks as no widget does; with the style gone
    // there is nothing to draw.
    QPointer<QWidget> asker(const_cast<QWidget*>(widget));
    QPointer<QStyle> base(baseStyle());
    return QIcon(new LazyIconEngine([standardIcon, asker, base]() -> QIcon {
        return base ? base->standardIcon(standardIcon, nullptr, asker.data()) : QIcon();
    }));
}

}  // namespace plat::gui
