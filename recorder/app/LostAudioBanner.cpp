/*
 * Measures, sizes and paints a strip holding a headline and a detail text. Show stores the notice,
 * fits the height to the wrapped text and sets the visibility; painting later reads the stored
 * notice. Measure serves both Show and Draw, so its fonts and margins must match those used for
 * drawing, or text would be cut off.
 */
#include "recorder/app/LostAudioBanner.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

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
        // Lost and None share the pale colours after the switch; for None the strip is hidden
        // anyway.
        case Kind::Lost:
        case Kind::None:
            break;
    }
    return {{255, 255, 222, 218}, {255, 200, 20, 20}, {255, 150, 0, 0}};
}

constexpr int kHeadlinePixels = 17;
constexpr int kDetailPixels = 13;
constexpr int kMargin = 10;  // left and right of the text
constexpr int kTop = 4, kGap = 4, kBottom = 6;

// Family, weight and pixel size repeat the TextStyle set in Draw; change them together.
QFont BannerFont(int pixels) {
    QFont font(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

int WrappedHeight(const std::string& text, int pixels, int width) {
    if (text.empty()) return 0;
    const QFontMetrics metrics(BannerFont(pixels));
    // The rectangle is far taller than any expected text, so only the width forces line breaks. A
    // width below 1 is raised to 1 for very narrow strips.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap,
                                QString::fromStdString(text))
        .height();
}

}  // namespace

LostAudioBanner::Lines LostAudioBanner::Measure(const LostAudioNotice::Notice& notice, int width) {
    const int inner = width - 2 * kMargin;
    return {WrappedHeight(notice.headline, kHeadlinePixels, inner), WrappedHeight(notice.detail, kDetailPixels, inner)};
}

LostAudioBanner::LostAudioBanner(QWidget* parent, int width) : QWidget(parent) {
    setObjectName("lostAudio");
    setFixedSize(width, kHeight);
    hide();
}

bool LostAudioBanner::Show(const LostAudioNotice::Notice& notice) {
    notice_ = notice;
    const bool wanted = notice.kind != Kind::None;
    const Lines lines = Measure(notice, width());
    // With a headline of 21 and a detail of 16 the sum is 51, so the minimum of 52 holds; a detail
    // wrapped to 32 gives 67.
    const int height = std::max(kHeight, kTop + lines.headline + kGap + lines.detail + kBottom);
    // Must be worked out before the setters below change the values it compares. A new height of a
    // shown strip also counts as a change, so the caller can lay out its stack again. isVisible is
    // false as well while the parent window is not shown.
    const bool changed = wanted != isVisible() || (wanted && height != this->height());
    setFixedHeight(height);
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
    const int inner = client.w - 2 * kMargin;
    const Lines lines = Measure(notice_, client.w);
    style.pixelSize = kHeadlinePixels;
    style.vertical = plat::gui::Align::Near;
    // Each line's box holds its whole wrapped text; the pair sits in the
    // middle of the strip.
    const int used = lines.headline + kGap + lines.detail;
    // Centres the pair but never starts above kTop: a strip 52 high with 41 used starts at 5,
    // which puts the detail at 30 after a headline of 21.
    const int top = client.y + std::max(kTop, (client.h - used) / 2);
    canvas.DrawText(notice_.headline, {client.x + kMargin, top, inner, lines.headline + 2}, style);
    style.pixelSize = kDetailPixels;
    canvas.DrawText(notice_.detail, {client.x + kMargin, top + lines.headline + kGap, inner, lines.detail + 2}, style);
}

void LostAudioBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    plat::gui::PainterCanvas canvas(&painter);
    Draw(canvas, {0, 0, width(), height()});
}
