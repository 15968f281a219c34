#pragma once
#include <QString>

// Draws the setup utilities' pictures (the startup manager's logo and
// button faces) into folder; false when one could not be written.
bool DrawUtilityArtwork(const QString& folder);
