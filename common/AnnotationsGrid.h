#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ListGridData.h"
#include "platform/gui/canvas.h"

// The annotation grid's state, layout, hit-testing, input and drawing, in
// plain C++: a column-header row, a row-header column, cells that the owner
// fills on demand (the cell callback gives data it already holds; nothing
// here waits on anything), self-drawn 20-pixel scroll strips, a selected
// cell, a band of highlighted rows, check boxes, images and in-place editing
// (the widget opens its edit box where EditRequest says).
//
// Notifications go to the notify function at once, on the caller's thread:
//   1608 an edit was committed        1609 the selection moved
//   1610 a key was typed in the box   1611 a check box was hit
//   1612 right press on an item       1613 left press (single)
//   1614 double click (a second press within 600 ms on the same cell)
// Rows and columns count from 0; -1 is the header row or column.
class AnnotationsGrid {
public:
    static constexpr uint32_t kEditCommitted = 1608, kSelectionMoved = 1609, kEditKey = 1610, kCheckHit = 1611,
                              kRightPress = 1612, kClick = 1613, kDoubleClick = 1614;
    static constexpr int kStrip = 20;
    static constexpr int kDoubleClickMs = 600;
    static constexpr int kMaxEditLength = 1000;
    // Virtual-key codes the grid acts on.
    static constexpr int kEnter = 13, kSpace = 32, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

    using CellCallback = std::function<void(chxListCellData* cell)>;
    using Notify = std::function<void(uint32_t message, chxListCellData& cell)>;
    using Image = std::shared_ptr<const plat::gui::CanvasImage>;

    // Where the edit box opens, with what text.
    struct EditRequest {
        int row = -1, column = -1;
        plat::gui::Rect rect;
        std::string text;
    };

    AnnotationsGrid(CellCallback callback, Notify notify);

    // The client area's size; the needed sizes are recomputed by the count
    // and size setters only, as the grid always did.
    void SetClientSize(int width, int height);
    void SetCheckImages(Image checked, Image unchecked);

    void SetColumnCount(int count);
    void SetRowCount(int count);
    void SetColumnWidth(int column, int width);
    void SetRowHeight(int row, int height);
    void SetColumnLabel(int column, const std::string& label);
    void SetRowLabel(int row, const std::string& label);
    void SetColumnEnabled(int column, bool enabled);
    // The header's picture, loaded from the file (none when it cannot be
    // read); an index outside the columns or rows is ignored.
    void SetColumnImage(int column, const std::string& file);
    void SetRowImage(int row, const std::string& file);
    void SetColumnHeaderHeight(int height) { headerHeight_ = height; }
    void SetRowHeaderWidth(int width) { headerWidth_ = width; }
    void SetAllowCellEditing(bool on) { allowCellEditing_ = on; }
    void SetAllowColumnHeaderEditing(bool on) { allowColumnHeaderEditing_ = on; }
    void SetAllowRowHeaderEditing(bool on) { allowRowHeaderEditing_ = on; }
    void SetFullRowSelect(bool on) { fullRowSelect_ = on; }
    void SetShowSelectedAlways(bool on) { showSelectedAlways_ = on; }
    void SetDrawColumnHeaderBorder(bool on) { columnHeaderBorder_ = on; }
    void SetDrawRowHeaderBorder(bool on) { rowHeaderBorder_ = on; }
    void SetDrawControlBorder(bool on) { controlBorder_ = on; }
    void InsertImage(Image image, int index);

    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    int GetRowCount() const { return static_cast<int>(rows_.size()); }
    chxListColumnData* GetColumn(int column);
    chxListRowData* GetRow(int row);
    std::string GetColumnLabel(int column) const;
    std::string GetRowLabel(int row) const;
    const plat::gui::CanvasImage* GetImage(int index) const;
    int GetNeededDisplayWidth() const { return neededWidth_; }
    int GetNeededDisplayHeight() const { return neededHeight_; }
    int GetSelectedRow() const { return selectedRow_; }
    int GetSelectedColumn() const { return selectedColumn_; }
    int GetLastSelectedRow() const { return lastRow_; }
    int GetLastSelectedColumn() const { return lastColumn_; }
    int GetHorizontalScroll() const { return hScroll_; }
    int GetVerticalScroll() const { return vScroll_; }

    bool SelectItem(int row, int column);
    void EnsureVisible(int row, int column);
    void SetSelectionPoint(int row);
    void GetSelectionPoints(int& first, int& last) const {
        first = bandFirst_;
        last = bandLast_;
    }
    void UnselectAllPoints() { bandFirst_ = bandLast_ = -1; }
    bool ItemFromPoint(int x, int y, int& row, int& column) const;
    bool CopyItemRect(int row, int column, plat::gui::Rect& rect) const;

    // Scroll strips.
    bool HorizontalBarShown() const { return hBar_; }
    bool VerticalBarShown() const { return vBar_; }
    float HorizontalScale() const { return hScale_; }
    float VerticalScale() const { return vScale_; }
    int HorizontalSpriteWidth() const { return hSprite_; }
    int VerticalSpriteHeight() const { return vSprite_; }
    plat::gui::Rect HorizontalSprite() const;
    plat::gui::Rect VerticalSprite();
    void ScrollRight(int n);
    void ScrollLeft(int n);
    void ScrollDown(int n);
    void ScrollUp(int n);

    // Input; tickMs is the press's millisecond tick.
    void LeftPress(int x, int y, int64_t tickMs);
    void MouseMove(int x, int y);
    void LeftRelease() { hDrag_ = vDrag_ = false; }
    void DoubleClick(int x, int y);
    void RightPress(int x, int y);
    // delta > 0: a turn away from the user. True when it moved the selection.
    bool Wheel(int delta);
    // True when the key is used up; an Enter that opens the editor leaves
    // the request for TakeEditRequest.
    bool KeyDown(int virtualKey, bool editorHidden);
    bool TakeEditRequest(EditRequest* out);
    // The edit box's messages: a typed key (0x5A6), a commit (0x5A5).
    void OnEditKey(int row, int column, int virtualKey, const std::string& boxText, const std::string& committed);
    void OnEditCommit(int row, int column, const std::string& committed);

    void Draw(plat::gui::Canvas& canvas, bool hasFocus);

private:
    void RecomputeWidth();
    void RecomputeHeight();
    void FillCell(chxListCellData* cell) const;
    void NotifyWith(uint32_t message, chxListCellData& cell) const;
    void PressOnItem(int x, int y, int64_t tickMs, bool right, bool doubleClick);
    bool CheckHitTest(int row, int column, int x, int y);
    plat::gui::Rect CheckArea(const plat::gui::Rect& cell) const;
    plat::gui::Rect SelectedOutline(const plat::gui::Rect& cell) const;
    void DrawCells(plat::gui::Canvas& canvas);
    void DrawHeaders(plat::gui::Canvas& canvas);
    void DrawScrollBars(plat::gui::Canvas& canvas);

    CellCallback callback_;
    Notify notify_;
    std::vector<Image> images_;
    std::vector<chxListColumnData> columns_;
    std::vector<chxListRowData> rows_;
    Image checked_, unchecked_;
    bool allowCellEditing_ = true, fullRowSelect_ = false, showSelectedAlways_ = false;
    bool rowHeaderBorder_ = true, columnHeaderBorder_ = true, cellBorders_ = true, controlBorder_ = false;
    bool allowRowHeaderEditing_ = false, allowColumnHeaderEditing_ = false;
    int headerHeight_ = 26, headerWidth_ = 126;
    int clientW_ = 0, clientH_ = 0;
    int neededWidth_ = 0, neededHeight_ = 0;
    int hScroll_ = 0, vScroll_ = 0;
    int selectedColumn_ = -1, selectedRow_ = -1, lastColumn_ = 0, lastRow_ = 0;
    int bandFirst_ = -1, bandLast_ = -1;
    int64_t lastTick_ = -1000000;  // no earlier press
    int lastClickColumn_ = 0, lastClickRow_ = 0;
    bool hBar_ = false, vBar_ = false;
    float hScale_ = 0, vScale_ = 0;
    int hSprite_ = 0, vSprite_ = 0;
    bool hDrag_ = false, vDrag_ = false;
    int hGrab_ = 0, vGrab_ = 0;
    bool editPending_ = false;
    EditRequest edit_;
};
