/*
 * Chooses where the player's window opens so that it hides as little as possible of the recorder's
 * windows. PlayerOpeningPlace gathers the screens, the remembered position and the recorder's
 * frames, and ChooseOpeningPlace decides from these plain values alone. A remembered position that
 * is fully on a screen and clear of the recorder wins; otherwise PlaceBeside weighs a fixed set of
 * positions on the screen showing most of the recorder.
 */
#include "player/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <utility>

#include "platform/gui/program_windows.h"
#include "platform/gui/remembered_places.h"

namespace {

constexpr const char* kRecorderProgram = "Ostravel";
constexpr const char* kPlaceName = "Player";
// The recorder's first recording panel, with its clock and REC/STOP, lies
// along the top of its window: where the two cannot stand apart, the player
// covers as little of that strip as it can, then as little of the rest.
constexpr int kPanelHeight = 220;

// Sums the overlap in pixels; where two of the rectangles overlap each other, the shared part
// counts twice.
int64_t Covered(const QRect& window, const std::vector<QRect>& avoid) {
    int64_t covered = 0;
    for (const QRect& r : avoid) {
        const QRect both = window.intersected(r);
        if (!both.isEmpty()) covered += static_cast<int64_t>(both.width()) * both.height();
    }
    return covered;
}

// Adds left and width because QRect::right() is one less than that sum. The lower bound is applied
// last, so a window larger than the area lines up with its top left corner and runs over on the
// far side.
QPoint KeptInside(QPoint p, const QSize& size, const QRect& area) {
    p.setX(std::max(area.left(), std::min(p.x(), area.left() + area.width() - size.width())));
    p.setY(std::max(area.top(), std::min(p.y(), area.top() + area.height() - size.height())));
    return p;
}

}  // namespace

QPoint PlaceBeside(const QSize& size, const std::vector<QRect>& avoid, const QRect& area) {
    std::vector<QRect> panels;
    for (const QRect& r : avoid) panels.emplace_back(r.x(), r.y(), r.width(), std::min(r.height(), kPanelHeight));
    const auto cost = [&](const QPoint& p) {
        // Pairs compare by their first value, so the area covered in the top strips decides and
        // the whole covered area only breaks ties.
        return std::pair{Covered(QRect(p, size), panels), Covered(QRect(p, size), avoid)};
    };
    QRect all;
    for (const QRect& r : avoid) all = all.united(r);
    const int right = area.left() + area.width() - size.width();
    const int bottom = area.top() + area.height() - size.height();
    const QPoint candidates[] = {
        {all.left() + all.width(), all.top()},  {all.left(), all.top() + all.height()},
        {all.left() - size.width(), all.top()}, {all.left(), all.top() - size.height()},
        {right, area.top()},                    {right, bottom},
        {area.left(), bottom},                  {area.left(), area.top()},
    };
    QPoint best = KeptInside(candidates[0], size, area);
    auto least = cost(best);
    for (const QPoint& c : candidates) {
        const QPoint p = KeptInside(c, size, area);
        const auto covered = cost(p);
        // With a 1200x1080 recorder at the left of a 1920x1080 area and an 800x600 player, the
        // first candidate is pushed back to (1120, 0) and costs (17600, 48000). The bottom right
        // corner (1120, 480) costs (0, 48000) and wins. On equal cost the earlier candidate stays.
        if (covered < least) {
            least = covered;
            best = p;
        }
    }
    return best;
}

std::optional<QPoint> ChooseOpeningPlace(const QSize& size, const std::optional<QPoint>& remembered,
                                         const std::vector<QRect>& recorder, const std::vector<QRect>& screens) {
    const auto onScreen = [&](const QPoint& p) {
        // The whole window must lie within one screen; a position that straddles two screens does
        // not count.
        return std::any_of(screens.begin(), screens.end(), [&](const QRect& s) { return s.contains(QRect(p, size)); });
    };
    const bool rememberedFits = remembered && onScreen(*remembered);
    if (rememberedFits && Covered(QRect(*remembered, size), recorder) == 0) return remembered;
    if (!recorder.empty() && !screens.empty()) {
        // The screen that shows most of the recorder.
        const QRect* area = &screens.front();
        // Starts below zero so that the first screen is taken even when no screen shows the
        // recorder.
        int64_t most = -1;
        for (const QRect& s : screens) {
            const int64_t shown = Covered(s, recorder);
            if (shown > most) {
                most = shown;
                area = &s;
            }
        }
        return PlaceBeside(size, recorder, *area);
    }
    if (rememberedFits) return remembered;
    return std::nullopt;
}

std::optional<QPoint> PlayerOpeningPlace(const QSize& size) {
    std::vector<QRect> screens;
    // The available geometry leaves out desktop panels and docks, so the window is not placed
    // under them.
    for (QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->availableGeometry());
    return ChooseOpeningPlace(size, plat::gui::RememberedPlace(kPlaceName),
                              plat::gui::ProgramWindowFrames(kRecorderProgram), screens);
}

void RememberPlayerPlace(const QPoint& topLeft) { plat::gui::RememberPlace(kPlaceName, topLeft); }
