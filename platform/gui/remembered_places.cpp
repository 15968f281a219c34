/*
 * Writes a window's top-left corner as text under a per-user registry key and parses it back
 * strictly, giving nullopt for anything malformed.
 */
#include "platform/gui/remembered_places.h"

#include <cstdio>

#include "platform/registry/registry.h"

namespace plat::gui {
namespace {

constexpr const char* kKey = "Software\\Tamberlo\\Window Places";

}  // namespace

std::optional<QPoint> RememberedPlace(const std::string& window) {
    plat::registry::Key key;
    std::string text;
    if (plat::registry::Key::Open(plat::registry::Root::CurrentUser, kKey, &key) != plat::registry::Result::Ok ||
        key.GetString(window, &text) != plat::registry::Result::Ok)
        return std::nullopt;
    int x = 0, y = 0;
    char rest = 0;
    // The %c catches trailing text: "12,-5" converts two items and is accepted, while "12,-5x"
    // converts three and "12" only one, so both are refused.
    if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &rest) != 2) return std::nullopt;
    return QPoint(x, y);
}

void RememberPlace(const std::string& window, const QPoint& topLeft) {
    plat::registry::Key key;
    if (plat::registry::Key::Create(plat::registry::Root::CurrentUser, kKey, &key) != plat::registry::Result::Ok) return;
    key.SetString(window, std::to_string(topLeft.x()) + "," + std::to_string(topLeft.y()));
}

}  // namespace plat::gui
