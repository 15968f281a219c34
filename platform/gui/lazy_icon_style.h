#pragma once
#include <QProxyStyle>

namespace plat::gui {

// The application's style: the platform's own, except that its standard
// icons are made when first drawn or measured, not when asked for. Qt's
// styles read a standard icon's picture at once, and the first picture read
// that way loads every image plugin installed to ask it about the file:
// a menu bar asks for its overflow button's icon as it is made, so every
// program paid that before its first window for an icon it seldom shows.
class LazyIconStyle : public QProxyStyle {
public:
    LazyIconStyle() = default;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace plat::gui
