#pragma once
#include <vector>

#include "platform/gui/canvas.h"

// Where the channel strip's controls stand on the main window. The master
// (1500) keeps its place left of the channels. Up to nine channels stand in
// one row of 18 x 80 controls 20 pixels apart from x 54, as the window
// always had them; more fill the strip's panel (x 54 to 216, y 62 to 156)
// in as many rows and columns as keep them largest, each smaller, none over
// another control, the time line, its clock or the transport buttons.
// Checked up to the recorder's 64 channels.
struct ChannelStripLayout {
    static constexpr plat::gui::Rect kMaster{24, 62, 18, 80};
    static constexpr int kOneRow = 9;
    static constexpr plat::gui::Rect kChannelArea{54, 62, 162, 94};

    // The rectangle of each of count channels, in channel order.
    static std::vector<plat::gui::Rect> Channels(int count);
};
