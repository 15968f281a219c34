#include "recorder/app/StatusBox_CWnd.h"

#include "platform/fmt/c_format.h"
#include "tools/artwork/artwork_sizes.h"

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

std::array<StatusBox_CWnd::Row, 5> StatusBox_CWnd::MakeRows(const CaptureStatus& s, const plat::gui::Rect& client) {
    const plat::gui::Rect inner{client.x + 4, client.y + 4, client.w - 8, client.h - 8};
    const int rowHeight = inner.h / 5, half = inner.w / 2;
    std::array<Row, 5> rows;
    for (int i = 0; i < 5; ++i) {
        rows[i].label = {inner.x, inner.y + i * rowHeight, half, rowHeight};
        rows[i].value = {inner.x + half, inner.y + i * rowHeight, half, rowHeight};
        rows[i].valueColor = kText;
    }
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
    return rows;
}

void StatusBox_CWnd::DrawContent(plat::gui::Canvas& canvas, const plat::gui::Rect& client) {
    const CaptureStatus status = source_ ? source_() : CaptureStatus{};
    plat::gui::TextStyle style;
    style.family = "Verdana";
    style.bold = true;
    for (const Row& row : MakeRows(status, client)) {
        style.pixelSize = row.pixelSize;
        style.color = kText;
        canvas.DrawText(row.labelText, row.label, style);
        style.color = row.valueColor;
        canvas.DrawText(row.valueText, row.value, style);
        if (GetDrawBorders()) {
            canvas.DrawRect(row.label, kBorderGreen);
            canvas.DrawRect(row.value, kBorderGreen);
        }
    }
    if (GetDrawBorders()) canvas.DrawRect({client.x + 4, client.y + 4, client.w - 8, client.h - 8}, kBorderGreen);
}
