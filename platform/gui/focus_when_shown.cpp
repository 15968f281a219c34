/*
 * Moves the focus to a chosen widget after a dialog appears, using an event filter that belongs to
 * the dialog and is deleted with it.
 */
#include "platform/gui/focus_when_shown.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace plat::gui {
namespace {

class FocusOnShow : public QObject {
public:
    FocusOnShow(QObject* parent, QWidget* widget) : QObject(parent), widget_(widget) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show && widget_) {
            QPointer<QWidget> widget = widget_;
            // A zero timer waits until the show event has been handled; with the widget as
            // context, the call is dropped if the widget dies first.
            QTimer::singleShot(0, widget, [widget] {
                if (widget) widget->setFocus();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> widget_;
};

}  // namespace

void FocusWhenShown(QDialog* dialog, QWidget* widget) { dialog->installEventFilter(new FocusOnShow(dialog, widget)); }

}  // namespace plat::gui
