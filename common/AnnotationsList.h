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
//
// The operations below are the grid's, with the window's part done: the
// setters that change what is drawn repaint the window, and those that
// change the counts close a running edit first. Rows and columns count from
// 0, -1 being the header row or column; an index outside them is ignored by
// the setters and gives null or "" from the getters.
class chxAnnotationsList : public QWidget {
public:
    chxAnnotationsList(AnnotationsGrid::CellCallback callback, plat::msg::QtTarget* parentTarget,
                       QWidget* parent = nullptr);
    ~chxAnnotationsList() override;

    // Counts, sizes, labels, pictures and flags. The needed display sizes
    // are recomputed by the count and size setters only.
    void SetColumnCount(int count);
    void SetRowCount(int count);
    void SetColumnWidth(int column, int width);
    void SetRowHeight(int row, int height);
    void SetColumnLabel(int column, const std::string& label);
    void SetRowLabel(int row, const std::string& label);
    // The picture drawn over the whole column header, or over the left
    // quarter of the row header; a file that cannot be read shows none.
    void SetColumnImage(int column, const std::string& imageFile);
    void SetRowImage(int row, const std::string& imageFile);
    void SetColumnEnabled(int column, bool enabled);
    void SetColumnHeaderHeight(int height);
    void SetRowHeaderWidth(int width);
    void SetAllowCellEditing(bool on) { grid_.SetAllowCellEditing(on); }
    void SetAllowColumnHeaderEditing(bool on) { grid_.SetAllowColumnHeaderEditing(on); }
    void SetAllowRowHeaderEditing(bool on) { grid_.SetAllowRowHeaderEditing(on); }
    void SetFullRowSelect(bool on);
    void SetShowSelectedAlways(bool on);
    void SetDrawColumnHeaderBorder(bool on);
    void SetDrawRowHeaderBorder(bool on);
    void SetDrawControlBorder(bool on);
    // Loads the picture file into the image list at index (cells name it by
    // their image index).
    void InsertImage(const std::string& imageFile, int index);

    int GetColumnCount() const { return grid_.GetColumnCount(); }
    int GetRowCount() const { return grid_.GetRowCount(); }
    chxListColumnData* GetColumn(int column) { return grid_.GetColumn(column); }
    chxListRowData* GetRow(int row) { return grid_.GetRow(row); }
    std::string GetColumnLabel(int column) const { return grid_.GetColumnLabel(column); }
    std::string GetRowLabel(int row) const { return grid_.GetRowLabel(row); }
    const plat::gui::CanvasImage* GetImage(int index) const { return grid_.GetImage(index); }
    int GetNeededDisplayWidth() const { return grid_.GetNeededDisplayWidth(); }
    int GetNeededDisplayHeight() const { return grid_.GetNeededDisplayHeight(); }
    int GetSelectedRow() const { return grid_.GetSelectedRow(); }
    int GetSelectedColumn() const { return grid_.GetSelectedColumn(); }
    int GetLastSelectedRow() const { return grid_.GetLastSelectedRow(); }
    int GetLastSelectedColumn() const { return grid_.GetLastSelectedColumn(); }

    // Selection and editing. SelectItem closes a running edit without its
    // commit and sends 1609 when it selects.
    bool SelectItem(int row, int column);
    void EnsureVisible(int row, int column);
    // Selects the cell and opens its editor as Enter would.
    void SelectAndEdit(int row, int column);
    void SetSelectionPoint(int row);
    void GetSelectionPoints(int& first, int& last) const { grid_.GetSelectionPoints(first, last); }
    void UnselectAllPoints();
    // The cell under a point of the window; false past the last column or row.
    bool ItemFromPoint(int& row, int& column, const QPoint& point) const;
    // The cell's rectangle in the window; false outside the columns or rows.
    bool CopyItemRect(int row, int column, QRect& rect) const;
    // Draws the cells again, asking the owner for their data: every cell,
    // whichever one is named.
    void RefreshCell(int row, int column);

    // The grid itself (drawing and input in plain C++) and the edit box.
    AnnotationsGrid& Grid() { return grid_; }
    chxEditbox* EditBox() { return box_; }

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
