#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

// Where the player's main window opens, so that it does not cover the
// recorder's REC/STOP buttons and clock.
//
// The window opens where it closed last, unless that place is no longer
// wholly on a screen or now covers a window of the recorder; then, while
// the recorder shows a window on the X display (plat::gui::ProgramWindowFrames),
// beside the recorder's windows; otherwise at the top-left corner, as the
// window always did.

// The place for a window of that size in area that covers the windows to
// avoid least: right of them, below, left, above, or one of area's
// corners, in that order of preference; each kept inside area. Least means
// least of their top 220 pixels (the recorder's panel with its clock and
// REC/STOP), then least of the rest.
QPoint PlaceBeside(const QSize& size, const std::vector<QRect>& avoid, const QRect& area);

// The choice above over what is known: the remembered place (if any), the
// recorder's frames and the screens' available areas.
std::optional<QPoint> ChooseOpeningPlace(const QSize& size, const std::optional<QPoint>& remembered,
                                         const std::vector<QRect>& recorder, const std::vector<QRect>& screens);

// The same over the running system: the user's store, the X display, the
// application's screens. GUI thread.
std::optional<QPoint> PlayerOpeningPlace(const QSize& size);
// Keeps the window's top-left corner for the next run.
void RememberPlayerPlace(const QPoint& topLeft);
