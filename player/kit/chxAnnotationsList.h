#pragma once
#include <functional>

#include "player/kit/Win32_ListViewControl.h"

// The annotation list under the player's controls: one row per annotation
// of the open session (time, speaker, event), its texts asked of the owner
// as rows are shown. The selected row is drawn white on cornflower blue
// (RGB 100, 149, 237), focused or not; a cell's text is cut to its cell.
// A double click on a row and a right click anywhere in the list (a row or
// not) are handed to the owner.
class chxAnnotationsList : public Win32_ListViewControl {
public:
    // left, top, right, bottom in the parent's client coordinates.
    chxAnnotationsList(QWidget* parent, int left, int top, int right, int bottom);
    ~chxAnnotationsList() override;

    // The list with its columns, arrow cursor and colours; false without a parent.
    bool Create();
    // Selects only this row and brings it into view: alone, or with context
    // (up to five rows before it, when it is past row 2, and five after it)
    // as following playback does. Rows outside the list select nothing.
    bool SelectRow(int row, bool withContext);
    // The row with the keyboard focus (the one the user clicked last); -1
    // when none.
    int GetFocusedRow() const;
    // The selected row; -1 when none.
    int GetSelectedRow() const;
    void ClearSelection();
    // Brings a row into view, wholly.
    void EnsureVisible(int row);

    void OnDoubleClick(std::function<void(int row)> handler) { doubleClick_ = std::move(handler); }
    void OnRightClick(std::function<void()> handler) { rightClick_ = std::move(handler); }

    static constexpr int kSelectedRed = 100, kSelectedGreen = 149, kSelectedBlue = 237;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::function<void(int)> doubleClick_;
    std::function<void()> rightClick_;
};
