/*
 * Loads header pictures and builds the font for the grid's column and row headers.
 */
#include "common/ListGridData.h"

#include <QImage>

#include "platform/gui/painter_canvas.h"
#include "platform/gui/window_shape.h"

namespace listgrid {

std::shared_ptr<const plat::gui::CanvasImage> LoadHeaderImage(const std::string& file) {
    QImage picture = plat::gui::LoadPicture(file);
    if (picture.isNull()) return nullptr;
    return std::make_shared<plat::gui::QtCanvasImage>(std::move(picture));
}

}  // namespace listgrid

// The text colour is held apart from the font, so it is merged into a copy here.
plat::gui::TextStyle chxListHeaderData::GetFont() const {
    plat::gui::TextStyle style = font_;
    style.color = text_;
    style.bold = true;
    return style;
}
