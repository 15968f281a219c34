#pragma once
#include <QImage>
#include <string>
#include <vector>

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
// Starts reading the pictures on pool threads, each on its own, while the
// caller goes on; the next LoadPicture of one of them takes what was read
// (waiting for the rest of its read if it is not done). A program names the
// pictures its first window shows, as early as it can.
void ReadPicturesAhead(const std::vector<std::string>& paths);

}  // namespace plat::gui
