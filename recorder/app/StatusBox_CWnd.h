#pragma once
#include <array>
#include <functional>
#include <string>

#include "recorder/app/ShapedPictureWindow.h"

class CMainFrmVantor;

// The capture status box: five label and value rows over its shaped picture,
// describing whichever capture device kind is open (an ASIO driver, a
// WASAPI pair, the meeting pipe, a test tone). The owner hands it a status
// source and repaints it about once a second. GUI thread only.
class StatusBox_CWnd : public ShapedPictureWindow {
public:
    struct CaptureStatus {
        std::string kind;        // "ASIO", "WASAPI", "Pipe", ...; empty when none is configured
        std::string deviceName;  // driver or device name
        bool opened = false;
        int inputChannels = 0;
        int samplesPerSecond = 0;
        int blocksReceived = 0;
        int samplesPerBlock = 0;
    };
    struct Row {
        plat::gui::Rect label, value;
        std::string labelText, valueText;
        plat::gui::Argb valueColor;
        int pixelSize = 12;
    };

    StatusBox_CWnd(CMainFrmVantor* frame, QWidget* parent, const std::string& graphicsFolder);

    void SetStatusSource(std::function<CaptureStatus()> source) { source_ = std::move(source); }
    // The width a text takes in the box's face (bold Verdana) at a pixel size.
    using TextWidth = std::function<int(const std::string& text, int pixelSize)>;
    static int FaceTextWidth(const std::string& text, int pixelSize);
    // The five rows' texts, colours and rectangles for a status, laid out in
    // a client rectangle: labels left, values right, half and half. A device
    // name longer than its half takes room from the labels (down to what the
    // labels need), then a smaller face (down to kSmallestPixelSize), so it
    // shows whole.
    static constexpr int kSmallestPixelSize = 8;
    static std::array<Row, 5> MakeRows(const CaptureStatus& status, const plat::gui::Rect& client,
                                       const TextWidth& width = FaceTextWidth);

protected:
    void DrawContent(plat::gui::Canvas& canvas, const plat::gui::Rect& client) override;

private:
    std::function<CaptureStatus()> source_;
};
