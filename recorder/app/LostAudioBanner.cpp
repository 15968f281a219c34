#include "recorder/app/LostAudioBanner.h"

#include <QPainter>

#include "platform/gui/painter_canvas.h"

namespace {

using plat::gui::Argb;
using Kind = LostAudioNotice::Kind;

struct Colours {
    Argb fill, border, text;
};

Colours ColoursOf(Kind kind) {
    switch (kind) {
        case Kind::Warning:
            return {{255, 200, 20, 20}, {255, 120, 0, 0}, {255, 255, 255, 255}};
        case Kind::Caution:
            return {{255, 255, 196, 40}, {255, 170, 110, 0}, {255, 60, 30, 0}};
        case Kind::Lost:
        case Kind::None:
            break;
    }
    return {{255, 255, 222, 218}, {255, 200, 20, 20}, {255, 150, 0, 0}};
}

}  // namespace

LostAudioBanner::LostAudioBanner(QWidget* parent, int width) : QWidget(parent) {
    setObjectName("lostAudio");
    setFixedSize(width, kHeight);
    hide();
}

bool LostAudioBanner::Show(const LostAudioNotice::Notice& notice) {
    notice_ = notice;
    const bool wanted = notice.kind != Kind::None;
    const bool changed = wanted != isVisible();
    setVisible(wanted);
    update();
    return changed;
}

void LostAudioBanner::Draw(plat::gui::Canvas& canvas, const plat::gui::Rect& client) const {
    const Colours c = ColoursOf(notice_.kind);
    canvas.FillRect(client, c.fill);
    canvas.DrawRect({client.x + 1, client.y + 1, client.w - 3, client.h - 3}, c.border, 2);
    plat::gui::TextStyle style;
    style.family = "Verdana";
    style.bold = true;
    style.color = c.text;
    style.vertical = plat::gui::Align::Center;
    const int inner = client.w - 20;
    style.pixelSize = 17;
    canvas.DrawText(notice_.headline, {client.x + 10, client.y + 4, inner, 24}, style);
    style.pixelSize = 13;
    canvas.DrawText(notice_.detail, {client.x + 10, client.y + 28, inner, 20}, style);
}

void LostAudioBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    plat::gui::PainterCanvas canvas(&painter);
    Draw(canvas, {0, 0, width(), height()});
}
