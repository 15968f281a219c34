/*
 * Holds the state of a scrollable grid and turns mouse and key input into selection, scrolling,
 * check hits and edit requests. Cell contents are not stored: FillCell asks the owner's callback,
 * and events leave through notify_ as a message with a cell. As a cell index, -1 means the header;
 * CopyItemRect turns a cell into client coordinates and ItemFromPoint goes the other way, both
 * using the scroll offsets. Size changes recompute the content size, which decides whether a bar
 * exists and how far scrolling goes. An edit starts in KeyDown, is fetched once with
 * TakeEditRequest, and returns through OnEditKey and OnEditCommit.
 */
#include "common/AnnotationsGrid.h"

#include <algorithm>
#include <cmath>

using plat::gui::Rect;

AnnotationsGrid::AnnotationsGrid(CellCallback callback, Notify notify)
    : callback_(std::move(callback)), notify_(std::move(notify)) {}

void AnnotationsGrid::SetClientSize(int width, int height) {
    clientW_ = width;
    clientH_ = height;
}

void AnnotationsGrid::SetCheckImages(Image checked, Image unchecked) {
    checked_ = std::move(checked);
    unchecked_ = std::move(unchecked);
}

void AnnotationsGrid::SetColumnCount(int count) {
    count = std::max(count, 0);
    while (GetColumnCount() > count) columns_.pop_back();
    while (GetColumnCount() < count) {
        columns_.emplace_back();
        // The count already includes the new column, so default labels start at "1" while indexes
        // start at 0.
        columns_.back().SetLabel(std::to_string(GetColumnCount()));
    }
    // Rows are told the column count here and in SetRowCount, so they agree with it whichever of
    // the two is set first.
    for (auto& r : rows_) r.SetCheckCount(count);
    RecomputeWidth();
}

void AnnotationsGrid::SetRowCount(int count) {
    count = std::max(count, 0);
    while (GetRowCount() > count) rows_.pop_back();
    while (GetRowCount() < count) {
        rows_.emplace_back();
        rows_.back().SetLabel(std::to_string(GetRowCount()));
    }
    for (auto& r : rows_) r.SetCheckCount(GetColumnCount());
    RecomputeHeight();
}

void AnnotationsGrid::SetColumnWidth(int column, int width) {
    if (chxListColumnData* c = GetColumn(column)) {
        c->SetWidth(width);
        RecomputeWidth();
    }
}

void AnnotationsGrid::SetRowHeight(int row, int height) {
    if (chxListRowData* r = GetRow(row)) {
        r->SetHeight(height);
        RecomputeHeight();
    }
}

void AnnotationsGrid::SetColumnLabel(int column, const std::string& label) {
    if (chxListColumnData* c = GetColumn(column)) c->SetLabel(label);
}

void AnnotationsGrid::SetRowLabel(int row, const std::string& label) {
    if (chxListRowData* r = GetRow(row)) r->SetLabel(label);
}

void AnnotationsGrid::SetColumnEnabled(int column, bool enabled) {
    if (chxListColumnData* c = GetColumn(column)) c->SetEnabled(enabled);
}

void AnnotationsGrid::SetColumnImage(int column, const std::string& file) {
    if (chxListColumnData* c = GetColumn(column)) c->SetImage(file);
}

void AnnotationsGrid::SetRowImage(int row, const std::string& file) {
    if (chxListRowData* r = GetRow(row)) r->SetImage(file);
}

void AnnotationsGrid::InsertImage(Image image, int index) {
    // A negative index inserts in front and one past the end appends. Images behind the new one
    // move up by one index.
    index = std::clamp(index, 0, static_cast<int>(images_.size()));
    images_.insert(images_.begin() + index, std::move(image));
}

// The pointer leads into columns_, so it must not be kept across SetColumnCount; the same holds
// for GetRow and SetRowCount.
chxListColumnData* AnnotationsGrid::GetColumn(int column) {
    return column >= 0 && column < GetColumnCount() ? &columns_[static_cast<size_t>(column)] : nullptr;
}

chxListRowData* AnnotationsGrid::GetRow(int row) {
    return row >= 0 && row < GetRowCount() ? &rows_[static_cast<size_t>(row)] : nullptr;
}

std::string AnnotationsGrid::GetColumnLabel(int column) const {
    return column >= 0 && column < GetColumnCount() ? columns_[static_cast<size_t>(column)].GetLabel() : "";
}

std::string AnnotationsGrid::GetRowLabel(int row) const {
    return row >= 0 && row < GetRowCount() ? rows_[static_cast<size_t>(row)].GetLabel() : "";
}

const plat::gui::CanvasImage* AnnotationsGrid::GetImage(int index) const {
    return index >= 0 && index < static_cast<int>(images_.size()) ? images_[static_cast<size_t>(index)].get() : nullptr;
}

// The strip is added only once the bar is needed, so it cannot itself cause the bar. With a final
// neededWidth_ of 1000 and clientW_ 400 the scale is 2.5, which rounds to 3, and the thumb is 400
// / 3 = 133 long.
void AnnotationsGrid::RecomputeWidth() {
    neededWidth_ = headerWidth_;
    for (const auto& c : columns_) neededWidth_ += c.GetWidth();
    hBar_ = neededWidth_ > clientW_;
    if (!hBar_) return;
    neededWidth_ += kStrip;
    // A client without width gives scale 0, which HorizontalSprite answers with an empty
    // rectangle.
    hScale_ = clientW_ > 0 ? static_cast<float>(neededWidth_) / static_cast<float>(clientW_) : 0;
    if (hScale_ > 0) hSprite_ = clientW_ / std::max(1, static_cast<int>(std::lround(hScale_)));
}

void AnnotationsGrid::RecomputeHeight() {
    neededHeight_ = headerHeight_;
    for (const auto& r : rows_) neededHeight_ += r.GetHeight();
    vBar_ = neededHeight_ > clientH_;
    if (!vBar_) return;
    neededHeight_ += kStrip;
    vScale_ = clientH_ > 0 ? static_cast<float>(neededHeight_) / static_cast<float>(clientH_) : 0;
    // The lower bound keeps the thumb large enough to grab: 6000 of content in 300 gives scale 20
    // and a length of 15, raised to 25.
    if (vScale_ > 0) vSprite_ = std::max(25, clientH_ / std::max(1, static_cast<int>(std::lround(vScale_))));
}

Rect AnnotationsGrid::HorizontalSprite() const {
    if (!(hScale_ > 0)) return Rect();
    // Divides by the same rounded scale that sized the thumb. With scale 2.5 and hScroll_ 600 the
    // thumb starts at 600 / 3 = 200.
    const int left = hScroll_ / std::max(1, static_cast<int>(std::lround(hScale_)));
    return Rect{left, clientH_ - 19, hSprite_, 17};
}

Rect AnnotationsGrid::VerticalSprite() {
    if (!(vScale_ > 0)) return Rect();
    // Changes the stored scale, which is why this method is not const; the value stays until
    // RecomputeHeight sets it again. It keeps the divisor below at 2 or more.
    if (vScale_ < 2) vScale_ = 2;
    const int half = vSprite_ / 2;
    const int top = vScroll_ + half > 0 ? vScroll_ / static_cast<int>(std::lround(vScale_)) - half : 2;
    return Rect{clientW_ - 19, top, 17, vSprite_};
}

// With 1000 needed and 400 visible the offset stops at 600. The outer max covers content smaller
// than the client, where that limit is negative. ScrollLeft and ScrollUp check the lower end
// alone, so n must not be negative.
void AnnotationsGrid::ScrollRight(int n) { hScroll_ = std::max(0, std::min(neededWidth_ - clientW_, hScroll_ + n)); }
void AnnotationsGrid::ScrollLeft(int n) { hScroll_ = std::max(0, hScroll_ - n); }
void AnnotationsGrid::ScrollDown(int n) { vScroll_ = std::max(0, std::min(neededHeight_ - clientH_, vScroll_ + n)); }
void AnnotationsGrid::ScrollUp(int n) { vScroll_ = std::max(0, vScroll_ - n); }

// Header cells stay fixed across their own axis, while body cells shift with the scroll: with
// headerWidth_ 50, hScroll_ 30 and columns of 100, column 1 starts at 50 - 30 + 100 = 120. The
// result is not clipped and may lie outside the client or under a header. On false, rect is
// unchanged.
bool AnnotationsGrid::CopyItemRect(int row, int column, Rect& rect) const {
    if (column < -1 || row < -1 || column >= GetColumnCount() || row >= GetRowCount()) return false;
    int left = 0, width = headerWidth_;
    if (column >= 0) {
        left = headerWidth_ - hScroll_;
        for (int c = 0; c < column; ++c) left += columns_[static_cast<size_t>(c)].GetWidth();
        width = columns_[static_cast<size_t>(column)].GetWidth();
    }
    int top = 0, height = headerHeight_;
    if (row >= 0) {
        top = headerHeight_ - vScroll_;
        for (int r = 0; r < row; ++r) top += rows_[static_cast<size_t>(r)].GetHeight();
        height = rows_[static_cast<size_t>(row)].GetHeight();
    }
    rect = Rect{left, top, width, height};
    return true;
}

// The header is tested first, so a cell scrolled beneath it cannot be hit. A right or bottom edge
// belongs to the cell it ends: with headerWidth_ 50, columns of 100 and no scroll, x 150 is column
// 0 and x 151 is column 1. Beyond the last cell the index equals the count and the result is
// false, though row and column are still written.
bool AnnotationsGrid::ItemFromPoint(int x, int y, int& row, int& column) const {
    column = -1;
    if (x > headerWidth_) {
        int right = headerWidth_ - hScroll_;
        column = GetColumnCount();
        for (int c = 0; c < GetColumnCount(); ++c) {
            right += columns_[static_cast<size_t>(c)].GetWidth();
            if (right >= x) {
                column = c;
                break;
            }
        }
    }
    row = -1;
    if (y > headerHeight_) {
        int bottom = headerHeight_ - vScroll_;
        row = GetRowCount();
        for (int r = 0; r < GetRowCount(); ++r) {
            bottom += rows_[static_cast<size_t>(r)].GetHeight();
            if (bottom >= y) {
                row = r;
                break;
            }
        }
    }
    return column < GetColumnCount() && row < GetRowCount();
}

void AnnotationsGrid::FillCell(chxListCellData* cell) const {
    if (callback_) callback_(cell);
}

void AnnotationsGrid::NotifyWith(uint32_t message, chxListCellData& cell) const {
    if (notify_) notify_(message, cell);
}

bool AnnotationsGrid::SelectItem(int row, int column) {
    // A pending edit is dropped even when the new selection is refused below.
    editPending_ = false;
    // A header can be selected only when it has a size; with headerWidth_ 0, column -1 is refused.
    if (column < -1 || (column == -1 && headerWidth_ < 1) || row < -1 || (row == -1 && headerHeight_ < 1) ||
        column >= GetColumnCount() || row >= GetRowCount()) {
        return false;
    }
    lastColumn_ = selectedColumn_;
    lastRow_ = selectedRow_;
    selectedColumn_ = column;
    selectedRow_ = row;
    // Scrolls before the notification, so the listener sees the offsets that belong to the new
    // selection.
    EnsureVisible(row, column);
    chxListCellData cell(row, column);
    NotifyWith(kSelectionMoved, cell);
    return true;
}

// Scrolls by just the part that sticks out. With clientW_ 400, a cell at x 350 and 100 wide ends
// at 450, so hScroll_ grows by 50; with headerWidth_ 50, a cell at x 20 takes 30 off. The
// near-edge tests skip header cells, which do not scroll on that axis.
void AnnotationsGrid::EnsureVisible(int row, int column) {
    Rect r;
    if (!CopyItemRect(row, column, r)) return;
    if (r.x + r.w > clientW_) hScroll_ += r.x + r.w - clientW_;
    if (r.y + r.h > clientH_) vScroll_ += r.y + r.h - clientH_;
    if (column >= 0 && r.x < headerWidth_) hScroll_ -= headerWidth_ - r.x;
    if (row >= 0 && r.y < headerHeight_) vScroll_ -= headerHeight_ - r.y;
}

// The first two calls set the ends of the band, -1 meaning unset. Later calls move the first end
// for a row above it and otherwise the last: after 5 and 9, row 2 gives 2 to 9, and then row 7
// gives 2 to 7.
void AnnotationsGrid::SetSelectionPoint(int row) {
    if (bandFirst_ == -1) {
        bandFirst_ = row;
    } else if (bandLast_ == -1) {
        bandLast_ = row;
    } else if (row < bandFirst_) {
        bandFirst_ = row;
    } else {
        bandLast_ = row;
    }
}

// The box sits at the left inside a border of one pixel and is centred vertically: a cell 22 high
// leaves 20, so a box of 13 starts 3 below the border. The checked image alone sets the size.
Rect AnnotationsGrid::CheckArea(const Rect& cell) const {
    const int w = checked_ ? checked_->Width() : 13;
    const int h = checked_ ? checked_->Height() : 13;
    const Rect inner{cell.x + 1, cell.y + 1, cell.w - 2, cell.h - 2};
    return Rect{inner.x, inner.y + (inner.h - h) / 2, std::min(w, inner.w), h};
}

// Reports a hit and changes no check state itself; that is left to the listener.
bool AnnotationsGrid::CheckHitTest(int row, int column, int x, int y) {
    chxListCellData cell(row, column);
    FillCell(&cell);
    Rect r;
    if (!(cell.GetType() & chxListCellData::kHasCheck) || !CopyItemRect(row, column, r)) return false;
    if (!CheckArea(r).Contains(x, y)) return false;
    NotifyWith(kCheckHit, cell);
    return true;
}

// The order of messages is fixed: a plain press on a check box sends kSelectionMoved, then
// kCheckHit, then the click. The cell is filled after those, so the click carries what the
// callback returns once their listeners have run.
void AnnotationsGrid::PressOnItem(int x, int y, int64_t tickMs, bool right, bool doubleClick) {
    int row = 0, column = 0;
    if (!ItemFromPoint(x, y, row, column)) return;
    SelectItem(row, column);
    if (!right && !doubleClick) CheckHitTest(row, column, x, y);
    chxListCellData cell(row, column);
    FillCell(&cell);
    uint32_t message = right ? kRightPress : kDoubleClick;
    if (!right && !doubleClick) {
        // lastTick_ still holds the previous left press here. The remembered cell is not reset
        // after a double click, so a third quick press on it counts as another one.
        const bool again = tickMs - lastTick_ < kDoubleClickMs && row == lastClickRow_ && column == lastClickColumn_;
        message = again ? kDoubleClick : kClick;
        lastClickRow_ = row;
        lastClickColumn_ = column;
    }
    NotifyWith(message, cell);
}

void AnnotationsGrid::LeftPress(int x, int y, int64_t tickMs) {
    const bool onHStrip = hBar_ && y >= clientH_ - kStrip;
    const bool onVStrip = vBar_ && x >= clientW_ - kStrip;
    // Where both strips meet, the horizontal one takes the press.
    if (onHStrip) {
        const Rect sprite = HorizontalSprite();
        if (sprite.Contains(x, y)) {
            hDrag_ = true;
            // Remembers where in the thumb it was grabbed, so that the drag keeps that point under
            // the pointer.
            hGrab_ = x - sprite.x;
        } else if (x < sprite.x) {
            ScrollLeft(hSprite_);
        } else {
            ScrollRight(hSprite_);
        }
    } else if (onVStrip) {
        const Rect sprite = VerticalSprite();
        if (!sprite.Contains(x, y) && clientH_ > 0) {
            // Jumps in proportion to the height: y 150 of 300 with 6000 needed gives 3000. The
            // clientH_ test above prevents a division by zero.
            vScroll_ = static_cast<int>(static_cast<double>(y) / clientH_ * neededHeight_);
        }
        vDrag_ = true;
        vGrab_ = y - VerticalSprite().y;
    } else {
        PressOnItem(x, y, tickMs, false, false);
    }
    // Set last because PressOnItem compares against the press before this one.
    lastTick_ = tickMs;
}

void AnnotationsGrid::MouseMove(int x, int y) {
    if (hDrag_) {
        // The gap between where the thumb is and where the pointer wants it. Its sign picks the
        // method, as both take a distance that is not negative.
        const int step = x - hGrab_ - HorizontalSprite().x;
        if (step >= 0) {
            ScrollRight(step);
        } else {
            ScrollLeft(-step);
        }
    } else if (vDrag_) {
        int scroll = 0;
        if (y >= 1 && clientH_ >= 1) scroll = static_cast<int>(static_cast<double>(y) / clientH_ * neededHeight_);
        // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
        // With 1000 needed, a header of 20 and a client of 300 the limit is 680.
        vScroll_ = std::clamp(scroll, 0, std::max(0, neededHeight_ - headerHeight_ - clientH_));
    }
}

// The tick is 0 because PressOnItem reads it only for plain left presses; the same goes for
// RightPress.
void AnnotationsGrid::DoubleClick(int x, int y) { PressOnItem(x, y, 0, false, true); }

void AnnotationsGrid::RightPress(int x, int y) { PressOnItem(x, y, 0, true, false); }

// Moves the selection by one row and lets EnsureVisible scroll. With no body row selected the
// start is estimated from the scroll: vScroll_ 500 of 1000 with 40 rows gives row 20.
bool AnnotationsGrid::Wheel(int delta) {
    int from = selectedRow_;
    if (from < 0) {
        from = vScroll_ >= 1 && neededHeight_ >= 1 ? static_cast<int>(static_cast<double>(vScroll_) / neededHeight_ *
                                                                        GetRowCount())
                                                   : 0;
    }
    const int target = delta < 0 ? from + 1 : from - 1;
    // Without the comparison, wheeling up at the top with the header selected would select it
    // again and send another message.
    return target != selectedRow_ && SelectItem(target, selectedColumn_);
}

// The result tells whether the key was used. Enter always is, even where nothing can be edited; an
// arrow is only when the selection moved.
bool AnnotationsGrid::KeyDown(int vk, bool editorHidden) {
    const int row = selectedRow_, column = selectedColumn_;
    if (vk == kEnter) {
        chxListCellData cell(row, column);
        bool editable = false;
        // Header texts come from the grid's own labels and body texts from the callback. The
        // corner cell matches no branch and is not editable.
        if (row == -1 && column >= 0 && allowColumnHeaderEditing_) {
            cell.SetText(GetColumnLabel(column));
            editable = true;
        } else if (column == -1 && row >= 0 && allowRowHeaderEditing_) {
            cell.SetText(GetRowLabel(row));
            editable = true;
        } else if (row >= 0 && column >= 0) {
            FillCell(&cell);
            editable = allowCellEditing_;
        }
        Rect r;
        if (editable && (cell.GetType() & chxListCellData::kHasText) && cell.CanEdit() && CopyItemRect(row, column, r)) {
            // The rectangle is the cell's place at this moment and does not follow later
            // scrolling.
            edit_ = EditRequest{row, column, r, cell.Text().substr(0, kMaxEditLength)};
            editPending_ = true;
        }
        return true;
    }
    if (vk == kSpace) {
        // While the editor is shown the key is left to it, so a space can be typed.
        if (!editorHidden || row < 0 || column < 0) return false;
        Rect r;
        if (!CopyItemRect(row, column, r)) return true;
        const Rect area = CheckArea(r);
        // Aims two pixels into the check area, so the key takes the same path as a click. A cell
        // without a check sends nothing, yet the key counts as used.
        CheckHitTest(row, column, area.x + 2, area.y + 2);
        return true;
    }
    if (vk == kLeft) return SelectItem(row, column - 1);
    if (vk == kRight) return SelectItem(row, column + 1);
    if (vk == kUp) return SelectItem(row - 1, column);
    if (vk == kDown) return SelectItem(row + 1, column);
    return false;
}

// Hands out each request once. One not fetched before the next SelectItem call is lost, and on
// false out is untouched.
bool AnnotationsGrid::TakeEditRequest(EditRequest* out) {
    if (!editPending_) return false;
    editPending_ = false;
    *out = edit_;
    return true;
}

// An editable header takes the committed text as its label at each key and sends no message. Any
// other cell reports the box text with the key's character appended.
void AnnotationsGrid::OnEditKey(int row, int column, int vk, const std::string& boxText, const std::string& committed) {
    if (row == -1 && allowColumnHeaderEditing_) {
        SetColumnLabel(column, committed);
    } else if (column == -1 && allowRowHeaderEditing_) {
        SetRowLabel(row, committed);
    } else {
        chxListCellData cell(row, column);
        cell.SetText(boxText + static_cast<char>(vk));
        NotifyWith(kEditKey, cell);
    }
}

// Unlike OnEditKey, this notifies for headers too, after the label is set, so a listener reading
// the label finds the new text.
void AnnotationsGrid::OnEditCommit(int row, int column, const std::string& committed) {
    if (row == -1 && allowColumnHeaderEditing_) SetColumnLabel(column, committed);
    if (column == -1 && allowRowHeaderEditing_) SetRowLabel(row, committed);
    chxListCellData cell(row, column);
    cell.SetText(committed);
    NotifyWith(kEditCommitted, cell);
}
