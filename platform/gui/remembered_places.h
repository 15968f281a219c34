#pragma once
#include <QPoint>
#include <optional>
#include <string>

namespace plat::gui {

// Where a program's window stood when it last closed: each window ("Player",
// ...) keeps its top-left corner in the user's store
// (HKEY_CURRENT_USER\Software\Tamberlo\Window Places, the text "x,y"), so the
// next run opens it there. Nothing when never kept or unreadable.
std::optional<QPoint> RememberedPlace(const std::string& window);
void RememberPlace(const std::string& window, const QPoint& topLeft);

}  // namespace plat::gui
