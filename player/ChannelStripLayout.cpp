/*
 * Computes the control rectangles, with a fixed row for small counts and otherwise a search over
 * row counts for the grid with the largest scale.
 */
#include "player/ChannelStripLayout.h"

#include <algorithm>

namespace {

// Controls are 18 x 80 at most and stand 2 pixels apart.
constexpr int kWidest = 18, kTallest = 80, kGap = 2;

}  // namespace

std::vector<plat::gui::Rect> ChannelStripLayout::Channels(int count) {
    std::vector<plat::gui::Rect> cells;
    if (count <= 0) return cells;
    if (count <= kOneRow) {
        for (int i = 0; i < count; ++i) cells.push_back({54 + 20 * i, 62, kWidest, kTallest});
        return cells;
    }
    const plat::gui::Rect area = kChannelArea;
    // The rows that keep the controls largest in proportion.
    int bestRows = 1, bestWidth = 0, bestHeight = 0;
    double bestScale = -1.0;
    for (int rows = 1; rows <= count; ++rows) {
        // Rounded up so that every channel gets a cell. Ten channels in one row give width 164 /
        // 10 - 2 = 14 and height 80, scale 0.78; two rows give 18 x 46, scale 0.575, so one row
        // wins.
        const int columns = (count + rows - 1) / rows;
        const int width = std::min(kWidest, (area.w + kGap) / columns - kGap);
        const int height = std::min(kTallest, (area.h + kGap) / rows - kGap);
        if (height < 1) break;  // more rows only make them lower
        // Goes on instead of stopping, since more rows mean fewer columns and so wider controls.
        if (width < 1) continue;
        const double scale = std::min(static_cast<double>(width) / kWidest, static_cast<double>(height) / kTallest);
        // The strict comparison keeps the smaller number of rows on a tie.
        if (scale > bestScale) {
            bestScale = scale;
            bestRows = rows;
            bestWidth = width;
            bestHeight = height;
        }
    }
    const int columns = (count + bestRows - 1) / bestRows;
    for (int i = 0; i < count; ++i) {
        const int row = i / columns, column = i % columns;
        cells.push_back({area.x + column * (bestWidth + kGap), area.y + row * (bestHeight + kGap), bestWidth,
                         bestHeight});
    }
    return cells;
}
