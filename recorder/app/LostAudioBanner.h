#pragma once
#include <QWidget>

#include "platform/gui/canvas.h"
#include "recorder/app/LostAudioNotice.h"

// The strip under the recorder panel that shows a lost-audio notice: white
// on red for a gap under way, dark on amber for a caution, dark red on pale
// red for audio already lost. Hidden while there is nothing to tell; the
// main window stacks it between the panel and the annotation strip.
// GUI thread only.
// Both lines break between words and the strip grows to show all of them
// (a folder's path included).
class LostAudioBanner : public QWidget {
public:
    static constexpr int kHeight = 52;

    LostAudioBanner(QWidget* parent, int width);
    // Shows the notice (hidden for none); true when that changed whether
    // the strip is shown.
    bool Show(const LostAudioNotice::Notice& notice);
    const LostAudioNotice::Notice& GetNotice() const { return notice_; }
    void Draw(plat::gui::Canvas& canvas, const plat::gui::Rect& client) const;
    // The heights of the two lines' text at this width, wrapped.
    struct Lines {
        int headline = 0, detail = 0;
    };
    static Lines Measure(const LostAudioNotice::Notice& notice, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LostAudioNotice::Notice notice_;
};
