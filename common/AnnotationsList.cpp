/*
 * Connects the plain C++ grid to Qt: events are turned into grid calls, and the widget repaints
 * from the grid's state afterwards. Selection, scroll position and cell layout live in the grid,
 * so the widget keeps no copy that could go stale. Editing makes a round trip: a key leaves an
 * edit request in the grid, DoEdit places the single edit box over that cell, and the box's
 * messages come back through boxTarget_ to the grid. Grid notifications go straight on to the
 * parent target.
 */
#include "common/AnnotationsList.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <chrono>

#include "platform/gui/painter_canvas.h"
#include "platform/gui/virtual_keys.h"
#include "platform/gui/window_shape.h"

namespace {
// The steady clock never jumps when the system time is changed, so the gap between two presses
// stays right. Only differences between ticks have meaning.
int64_t TickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

chxAnnotationsList::chxAnnotationsList(AnnotationsGrid::CellCallback callback, plat::msg::QtTarget* parentTarget,
                                       QWidget* parent)
    : QWidget(parent),
      parentTarget_(parentTarget),
      grid_(std::move(callback),
            [this](uint32_t message, chxListCellData& cell) {
                // Without a parent target notifications are dropped. The cell is passed by
                // address, so a receiver that needs it after Send returns must copy it.
                if (parentTarget_ != nullptr) {
                    parentTarget_->Send(message, reinterpret_cast<plat::msg::WParam>(this),
                                        reinterpret_cast<plat::msg::LParam>(&cell));
                }
            }),
      box_(new chxEditbox(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    box_->hide();
    // The box addresses its messages to boxTarget_ by id. As a child widget, box_ is deleted by
    // the QWidget base, after this class's members, boxTarget_ included, have been destroyed.
    box_->SetParentTarget(boxTarget_.Id());
    const std::string graphics = plat::gui::GraphicsFolder();
    grid_.SetCheckImages(listgrid::LoadHeaderImage(graphics + "checkbox_checked.png"),
                         listgrid::LoadHeaderImage(graphics + "checkbox_unchecked.png"));
    // The message brings only the key; the cell being edited and both texts are read back from the
    // box, so DoEdit must have set the edit cell beforehand.
    boxTarget_.On(chxEditbox::kKeyMessage, [this](plat::msg::WParam key, plat::msg::LParam, plat::msg::Payload&) {
        grid_.OnEditKey(box_->GetEditRow(), box_->GetEditColumn(), static_cast<int>(key), box_->GetTextAtKey(),
                        box_->GetCommittedText());
        update();
        return 0;
    });
    boxTarget_.On(chxEditbox::kCommitMessage, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        grid_.OnEditCommit(box_->GetEditRow(), box_->GetEditColumn(), box_->GetCommittedText());
        // Gives the keyboard back to the grid, so that the next arrow key or Enter reaches
        // keyPressEvent.
        setFocus();
        update();
        return 0;
    });
}

chxAnnotationsList::~chxAnnotationsList() {
    // Goes to grid_ directly, because the widget's own setters would also hide the box and ask for
    // a repaint.
    grid_.SetColumnCount(0);
    grid_.SetRowCount(0);
}

void chxAnnotationsList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    plat::gui::PainterCanvas canvas(&painter);
    // Focus in the edit box counts as focus here; otherwise the selection outline would disappear
    // as soon as DoEdit moves the focus there.
    grid_.Draw(canvas, hasFocus() || box_->hasFocus());
}

// The grid learns its size only here. Until the first resize event its client area is 0 x 0, and
// no cell or header passes the drawing test.
void chxAnnotationsList::resizeEvent(QResizeEvent*) { grid_.SetClientSize(width(), height()); }

void chxAnnotationsList::mousePressEvent(QMouseEvent* event) {
    setFocus();
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // A left press closes an open edit before the grid may move the selection. The right
        // button does not hide the box here, and other buttons only take the focus and repaint.
        box_->hide();
        grid_.LeftPress(p.x(), p.y(), TickMs());
    } else if (event->button() == Qt::RightButton) {
        grid_.RightPress(p.x(), p.y());
    }
    update();
}

// Mouse tracking is left at Qt's default, off, so moves arrive only while a button is held, which
// is when a scroll strip can be dragged.
void chxAnnotationsList::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    grid_.MouseMove(p.x(), p.y());
    update();
}

// Releasing any button ends a drag on either strip.
void chxAnnotationsList::mouseReleaseEvent(QMouseEvent*) { grid_.LeftRelease(); }

// Qt delivers the second press of a fast pair here instead of to mousePressEvent, so LeftPress
// does not see it. Presses too far apart for Qt come as two ordinary ones and fall under the
// grid's own 600 ms rule.
void chxAnnotationsList::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    grid_.DoubleClick(p.x(), p.y());
    update();
}

void chxAnnotationsList::wheelEvent(QWheelEvent* event) {
    if (grid_.Wheel(event->angleDelta().y())) {
        event->accept();
        update();
    } else {
        // An ignored wheel event travels on to the parent widget, so a surrounding scroll area can
        // still use it.
        event->ignore();
    }
}

void chxAnnotationsList::keyPressEvent(QKeyEvent* event) {
    plat::gui::KeyMessage key;
    // Keys that cannot be translated or that the grid does not use go to the base class, which
    // lets Qt offer them to the parent. The grid is told whether the box is hidden because that
    // affects what a key may do.
    if (!plat::gui::ToKeyMessage(*event, &key) || !grid_.KeyDown(key.vk, box_->isHidden())) {
        QWidget::keyPressEvent(event);
        return;
    }
    AnnotationsGrid::EditRequest edit;
    // Most keys leave no request behind; taking one is what tells an opened editor from a plain
    // selection move.
    if (grid_.TakeEditRequest(&edit)) DoEdit(edit);
    update();
}

// The selection outline depends on the focus, so gaining or losing it needs a repaint.
void chxAnnotationsList::focusInEvent(QFocusEvent*) { update(); }
void chxAnnotationsList::focusOutEvent(QFocusEvent*) { update(); }

void chxAnnotationsList::SetColumnCount(int count) {
    // The cell under edit may no longer exist once the count changes.
    box_->hide();
    grid_.SetColumnCount(count);
    update();
}

void chxAnnotationsList::SetRowCount(int count) {
    box_->hide();
    grid_.SetRowCount(count);
    update();
}

void chxAnnotationsList::SetColumnWidth(int column, int width) {
    grid_.SetColumnWidth(column, width);
    update();
}

void chxAnnotationsList::SetRowHeight(int row, int height) {
    grid_.SetRowHeight(row, height);
    update();
}

void chxAnnotationsList::SetColumnLabel(int column, const std::string& label) {
    grid_.SetColumnLabel(column, label);
    update();
}

void chxAnnotationsList::SetRowLabel(int row, const std::string& label) {
    grid_.SetRowLabel(row, label);
    update();
}

void chxAnnotationsList::SetColumnImage(int column, const std::string& imageFile) {
    grid_.SetColumnImage(column, imageFile);
    update();
}

void chxAnnotationsList::SetRowImage(int row, const std::string& imageFile) {
    grid_.SetRowImage(row, imageFile);
    update();
}

void chxAnnotationsList::SetColumnEnabled(int column, bool enabled) {
    grid_.SetColumnEnabled(column, enabled);
    update();
}

void chxAnnotationsList::SetColumnHeaderHeight(int height) {
    grid_.SetColumnHeaderHeight(height);
    update();
}

void chxAnnotationsList::SetRowHeaderWidth(int width) {
    grid_.SetRowHeaderWidth(width);
    update();
}

void chxAnnotationsList::SetFullRowSelect(bool on) {
    grid_.SetFullRowSelect(on);
    update();
}

void chxAnnotationsList::SetShowSelectedAlways(bool on) {
    grid_.SetShowSelectedAlways(on);
    update();
}

void chxAnnotationsList::SetDrawColumnHeaderBorder(bool on) {
    grid_.SetDrawColumnHeaderBorder(on);
    update();
}

void chxAnnotationsList::SetDrawRowHeaderBorder(bool on) {
    grid_.SetDrawRowHeaderBorder(on);
    update();
}

void chxAnnotationsList::SetDrawControlBorder(bool on) {
    grid_.SetDrawControlBorder(on);
    update();
}

void chxAnnotationsList::InsertImage(const std::string& imageFile, int index) {
    grid_.InsertImage(listgrid::LoadHeaderImage(imageFile), index);
    update();
}

bool chxAnnotationsList::SelectItem(int row, int column) {
    box_->hide();
    const bool selected = grid_.SelectItem(row, column);
    update();
    return selected;
}

void chxAnnotationsList::EnsureVisible(int row, int column) {
    grid_.EnsureVisible(row, column);
    update();
}

void chxAnnotationsList::SetSelectionPoint(int row) {
    grid_.SetSelectionPoint(row);
    update();
}

void chxAnnotationsList::UnselectAllPoints() {
    grid_.UnselectAllPoints();
    update();
}

bool chxAnnotationsList::ItemFromPoint(int& row, int& column, const QPoint& point) const {
    return grid_.ItemFromPoint(point.x(), point.y(), row, column);
}

bool chxAnnotationsList::CopyItemRect(int row, int column, QRect& rect) const {
    plat::gui::Rect r;
    // On false the caller's rect is left untouched.
    if (!grid_.CopyItemRect(row, column, r)) return false;
    rect = QRect(r.x, r.y, r.w, r.h);
    return true;
}

void chxAnnotationsList::RefreshCell(int, int) { update(); }

// Scrolls first, because the edit rectangle is taken from the cell's place in the window at the
// time of the request. Enter is then simulated so that the grid's own editing rules apply; if they
// yield no request, the cell is merely selected.
void chxAnnotationsList::SelectAndEdit(int row, int column) {
    grid_.EnsureVisible(row, column);
    if (!grid_.SelectItem(row, column)) return;
    grid_.KeyDown(AnnotationsGrid::kEnter, box_->isHidden());
    AnnotationsGrid::EditRequest edit;
    if (grid_.TakeEditRequest(&edit)) DoEdit(edit);
    update();
}

// The order counts. The cell is set first, since the box's messages are answered with it; the
// length limit precedes the text, so longer text is cut to 1000 characters; the box is shown
// before it takes the focus. The final call puts the cursor at the end with nothing selected.
void chxAnnotationsList::DoEdit(const AnnotationsGrid::EditRequest& edit) {
    box_->SetEditCell(edit.row, edit.column);
    box_->setMaxLength(AnnotationsGrid::kMaxEditLength);
    box_->setGeometry(edit.rect.x, edit.rect.y, edit.rect.w, edit.rect.h);
    box_->setText(QString::fromStdString(edit.text));
    box_->show();
    box_->setFocus();
    box_->end(false);
}
