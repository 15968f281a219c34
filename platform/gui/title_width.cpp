#include "platform/gui/title_width.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

namespace plat::gui {
namespace {

// Room for the title bar's icon and its three buttons, and the padding
// around the title, as common window managers draw them.
constexpr int kTitleBarFurniture = 160;

}  // namespace

int TitleBarWidth(const QWidget* window) {
    // Title bars use a bold face a little larger than a dialog's text.
    QFont font = QApplication::font();
    font.setBold(true);
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.2);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + kTitleBarFurniture;
}

void WidenForTitle(QWidget* window) { window->setMinimumWidth(std::max(window->minimumWidth(), TitleBarWidth(window))); }

}  // namespace plat::gui
