#pragma once
#include <QWidget>
#include <memory>

#include "common/AnnotationsGrid.h"
#include "common/Editbox.h"
#include "platform/messages/qt_target.h"

// The owner-drawn annotation grid as a window: paints AnnotationsGrid,
// forwards mouse, wheel and keys to it, and opens its edit box (a child
// with the id 450) where the grid asks. Notifications 1608-1614 are sent to
// the parent target at once on the GUI thread: wParam = this window, lParam
// = the chxListCellData, valid during the call. The check boxes are the
// pictures "checkbox_checked.png" and "checkbox_unchecked.png" of the
// program's Graphics folder.
class chxAnnotationsList : public QWidget {
public:
    chxAnnotationsList(AnnotationsGrid::CellCallback callback, plat::msg::QtTarget* parentTarget,
                       QWidget* parent = nullptr);
    ~chxAnnotationsList() override;

    // The grid's setters and getters; call update() after changing it.
    AnnotationsGrid& Grid() { return grid_; }
    chxEditbox* EditBox() { return box_; }
    // Selects the cell and opens its editor as Enter would.
    void SelectAndEdit(int row, int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DoEdit(const AnnotationsGrid::EditRequest& edit);

    plat::msg::QtTarget* parentTarget_;
    AnnotationsGrid grid_;
    chxEditbox* box_;
    // Where the edit box posts its messages.
    plat::msg::QtTarget boxTarget_;
};
