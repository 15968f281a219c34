#pragma once
#include <QString>

// Draws the desktop entries' icons (artwork::kDesktopIcons, each
// artwork::kDesktopIconSize square, named "<name>.png") into folder; false
// when one could not be written.
bool DrawDesktopIcons(const QString& folder);
