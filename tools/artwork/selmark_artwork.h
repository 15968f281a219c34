#pragma once
#include <QString>

// Draws the common library's pictures (the annotation grid's check boxes)
// into folder; false when one could not be written.
bool DrawSelmarkArtwork(const QString& folder);
