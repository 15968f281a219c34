#pragma once
#include <QAbstractTableModel>
#include <QTableView>
#include <functional>
#include <string>

// A virtual (owner-data) table: the owner says how many rows there are and
// hands out each cell's text when it is shown, so a long list costs nothing
// until it is scrolled. Grid lines, whole rows selected, the columns "Time"
// (80), "Speaker" (100) and "Event" (the control's width less 180). Until the
// owner sets the count the list shows 255 rows "Item 0".
class Win32_ListViewControl : public QTableView {
public:
    using CellText = std::function<std::string(int row, int column)>;
    static constexpr int kControlId = 2000;
    static constexpr int kPlaceholderRows = 255;

    // left, top, right, bottom in the parent's client coordinates.
    Win32_ListViewControl(QWidget* parent, int left, int top, int right, int bottom);

    // Creates the columns and shows the list; false without a parent.
    bool Create();
    // Sets the row count; only rows that came or went are announced, the
    // texts of the others are not asked for again.
    void SetItemCount(int count);
    int ItemCount() const;
    void SetCellText(CellText cellText);
    // Shown rows ask for their texts again (after the owner changed some).
    void RefreshRows();
    void Show() { show(); }

private:
    class Model;
    Model* model_;
    int left_, top_, right_, bottom_;
};
