#pragma once

class QDialog;
class QWidget;

namespace plat::gui {

// Gives widget the keyboard focus each time the dialog is shown. A dialog
// hands the focus to its default button once it is visible; the widget
// takes it back just after, so a list's arrow keys or a field's typing work
// at once and Enter still presses the default button.
void FocusWhenShown(QDialog* dialog, QWidget* widget);

}  // namespace plat::gui
