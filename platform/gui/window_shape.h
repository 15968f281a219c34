#pragma once
#include <QImage>
#include <string>

class QWidget;

namespace plat::gui {

// Gives the widget the shape of the picture (CreateRegionFromImage: every
// pixel not pure black on black), moves it to (0, 0) and sizes it to the
// picture. False (widget unchanged) for a null picture or an empty region.
bool ApplyShapeFromImage(QWidget* widget, const QImage& image);

// The program's graphics folder: "Graphics/" beside the running program.
std::string GraphicsFolder();
// A PNG (or any picture Qt reads); a null image when it cannot be read.
QImage LoadPicture(const std::string& path);

}  // namespace plat::gui
