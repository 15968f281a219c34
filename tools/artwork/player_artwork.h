#pragma once
#include <QString>

// Draws the player's pictures (artwork::kPlayerPictures and its icon) into
// folder/artwork::kPlayerFolder; false when one could not be written.
bool DrawPlayerArtwork(const QString& folder);
