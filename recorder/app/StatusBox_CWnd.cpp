/*
 * Shows the capture device's state as five rows of label and value over a picture. On each paint
 * DrawContent fetches a status from source_, has MakeRows turn it into texts, colours and
 * rectangles, and draws these. Nothing is kept between paints, so a new status appears only when
 * the window is repainted.
 */
#include "recorder/app/StatusBox_CWnd.h"

#include <QFont>
#include <QFontMetrics>
#include <QString>
#include <algorithm>

#include "platform/fmt/c_format.h"
#include "platform/gui/image_utilities.h"
#include "platform/gui/artwork_sizes.h"

namespace {
constexpr plat::gui::Argb kText{255, 50, 50, 125};
constexpr plat::gui::Argb kGreen{255, 50, 180, 50};
constexpr plat::gui::Argb kRed{255, 180, 50, 50};
constexpr plat::gui::Argb kBorderGreen{255, 50, 250, 50};
}  // namespace

StatusBox_CWnd::StatusBox_CWnd(CMainFrmVantor*, QWidget* parent, const std::string& graphicsFolder)
    : ShapedPictureWindow(parent, graphicsFolder + artwork::kStatusFile,
                          QSize(artwork::kStatusWidth, artwork::kStatusHeight)) {
    setObjectName("0");
}

// Measures in bold Verdana at the given pixel size; a width from another face would upset the
// fitting in MakeRows.
int StatusBox_CWnd::FaceTextWidth(const std::string& text, int pixelSize) {
    QFont face("Verdana");
    face.setBold(true);
    face.setPixelSize(pixelSize);
    return QFontMetrics(face).horizontalAdvance(QString::fromStdString(text));
}

// Works only from its arguments, with text measuring passed in as a function, so the layout can be
// computed without a window.
std::array<StatusBox_CWnd::Row, 5> StatusBox_CWnd::MakeRows(const CaptureStatus& s, const plat::gui::Rect& client,
                                                            const TextWidth& width) {
    const plat::gui::Rect inner{client.x + 4, client.y + 4, client.w - 8, client.h - 8};
    // Whole division: up to 4 pixels stay unused below the last row.
    const int rowHeight = inner.h / 5;
    std::array<Row, 5> rows;
    for (int i = 0; i < 5; ++i) rows[i].valueColor = kText;
    // A status that names no kind is treated as ASIO. Other kinds are shown in brackets after the
    // device's name.
    const bool asio = s.kind.empty() || s.kind == "ASIO";
    rows[0].labelText = asio ? "Asio Driver : " : "Capture Device : ";
    rows[0].valueText = asio ? s.deviceName : plat::Format("%s (%s)", s.deviceName.c_str(), s.kind.c_str());
    rows[1].labelText = "Open Result : ";
    rows[1].valueText = s.opened ? "Opened Successfully" : "Open FAILED";
    rows[1].valueColor = s.opened ? kGreen : kRed;
    rows[1].pixelSize = 14;
    rows[2].labelText = "Input Channels : ";
    rows[2].valueText = plat::Format("%d", s.inputChannels);
    rows[3].labelText = "Samples Per Second : ";
    rows[3].valueText = plat::Format("%d", s.samplesPerSecond);
    rows[4].labelText = "Samples Received : ";
    rows[4].valueText = plat::Format("%d (x %d)", s.blocksReceived, s.samplesPerBlock);

    // Half and half, unless the device's name needs more of the width.
    int labels = inner.w / 2;
    // The 2 extra pixels here and below keep a text from filling its column to the very edge.
    const int name = width(rows[0].valueText, rows[0].pixelSize) + 2;
    if (name > inner.w - labels) {
        int needed = 0;
        for (const Row& row : rows) needed = std::max(needed, width(row.labelText, row.pixelSize) + 2);
        // The labels give up only what they can spare. With a width of 200, a name of 130 and
        // labels needing 80, the column becomes max(80, 70) = 80, leaving 120 for the name.
        labels = std::min(labels, std::max(needed, inner.w - name));
        // In that example the name is still too wide, so its font shrinks until it fits in 120. At
        // kSmallestPixelSize the loop stops, whether or not the name fits.
        while (rows[0].pixelSize > kSmallestPixelSize && width(rows[0].valueText, rows[0].pixelSize) + 2 > inner.w - labels)
            --rows[0].pixelSize;
    }
    for (int i = 0; i < 5; ++i) {
        rows[i].label = {inner.x, inner.y + i * rowHeight, labels, rowHeight};
        rows[i].value = {inner.x + labels, inner.y + i * rowHeight, inner.w - labels, rowHeight};
    }
    return rows;
}

void StatusBox_CWnd::DrawContent(plat::gui::Canvas& canvas, const plat::gui::Rect& client) {
    // Without a source the rows are drawn from a default status.
    const CaptureStatus status = source_ ? source_() : CaptureStatus{};
    auto text = [&canvas](const std::string& value, const plat::gui::Rect& r, int size, plat::gui::Argb color) {
        // This call takes transparency, not opacity, hence 255 minus alpha: the opaque colours
        // above give 0.
        plat::gui::DrawTextWithGdiplus(canvas, value, r.x, r.y, r.w, r.h, size, 255 - color.a, false, 0, color.r,
                                       color.g, color.b, "Verdana", 0);
    };
    for (const Row& row : MakeRows(status, client)) {
        text(row.labelText, row.label, row.pixelSize, kText);
        text(row.valueText, row.value, row.pixelSize, row.valueColor);
        if (GetDrawBorders()) {
            canvas.DrawRect(row.label, kBorderGreen);
            canvas.DrawRect(row.value, kBorderGreen);
        }
    }
    // The same 4-pixel inset as in MakeRows, so this frame encloses the rows; the two must be
    // changed together.
    if (GetDrawBorders()) canvas.DrawRect({client.x + 4, client.y + 4, client.w - 8, client.h - 8}, kBorderGreen);
}
