#include "player/kit/chxAnnotationsList.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <algorithm>

chxAnnotationsList::chxAnnotationsList(QWidget* parent, int left, int top, int right, int bottom)
    : Win32_ListViewControl(parent, left, top, right, bottom) {
    setWindowTitle(QStringLiteral("Annotations"));
}

chxAnnotationsList::~chxAnnotationsList() { SetItemCount(0); }

bool chxAnnotationsList::Create() {
    if (!Win32_ListViewControl::Create()) return false;
    setCursor(Qt::ArrowCursor);
    viewport()->setCursor(Qt::ArrowCursor);
    // The selected row keeps its colours when the list has no focus.
    QPalette p = palette();
    const QColor blue(kSelectedRed, kSelectedGreen, kSelectedBlue);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, blue);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    setPalette(p);
    setTextElideMode(Qt::ElideRight);
    // The time column holds a whole "hh:mm:ss AM" in this font; the event
    // column takes what is left of the list's inside, whether the vertical
    // scroll bar shows or not, and cuts its text there: the columns never
    // pass the list's edge, so nothing (a click in a long event included)
    // scrolls the list sideways and hides the hour.
    const int timeWidth = std::max(80, fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 AM")) + 12);
    setColumnWidth(0, timeWidth);
    horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    return true;
}

void chxAnnotationsList::ClearSelection() {
    if (selectionModel()) selectionModel()->clearSelection();
}

void chxAnnotationsList::EnsureVisible(int row) {
    if (row < 0 || row >= ItemCount()) return;
    scrollTo(model()->index(row, 0), QAbstractItemView::EnsureVisible);
}

bool chxAnnotationsList::SelectRow(int row, bool withContext) {
    ClearSelection();
    if (!withContext) {
        EnsureVisible(row);
    } else {
        if (row > 2) EnsureVisible(row - 5);
        EnsureVisible(std::min(row + 5, ItemCount() - 1));
        EnsureVisible(row);
    }
    if (row >= 0 && row < ItemCount()) {
        selectionModel()->select(model()->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    return true;
}

int chxAnnotationsList::GetFocusedRow() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

int chxAnnotationsList::GetSelectedRow() const {
    if (!selectionModel()) return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void chxAnnotationsList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && doubleClick_) doubleClick_(index.row());
}

void chxAnnotationsList::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (rightClick_) rightClick_();
}
