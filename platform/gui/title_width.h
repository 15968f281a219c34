#pragma once

class QWidget;

namespace plat::gui {

// A window at least as wide as its title bar needs to show the whole title
// beside the window manager's icon and buttons (a title cut to "Searc..."
// names nothing). Call after the title is set.
void WidenForTitle(QWidget* window);
// The width WidenForTitle gives a window with that title.
int TitleBarWidth(const QWidget* window);

}  // namespace plat::gui
