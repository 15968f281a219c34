// Drawing of the annotation grid: from memory only (the owner's callback
// gives data it already holds).
#include <algorithm>

#include "common/AnnotationsGrid.h"

using plat::gui::Argb;
using plat::gui::Rect;

namespace {

const Argb kCellBorder{255, 200, 200, 200};
const Argb kFrameLight{255, 150, 150, 150};
const Argb kFrameDark{255, 50, 50, 50};
// Alpha 80 of 255: the band is painted over finished cells, so it has to stay see-through for
// their text to remain readable.
const Argb kBand{80, 50, 50, 100};
const Argb kOutline{255, 25, 25, 25};
const Argb kBlack{255, 0, 0, 0};
const Argb kStripFill{150, 100, 100, 100};
const Argb kStripFrame{200, 250, 250, 250};
const Argb kSpriteFill{230, 30, 30, 30};

// Both dimensions fall by twice the inset: 100 x 20 at (10, 10) shrunk by 1 becomes 98 x 18 at
// (11, 11). Nothing is clamped, so the rectangle should be larger than 2 * by each way.
Rect Shrunk(const Rect& r, int by) { return Rect{r.x + by, r.y + by, r.w - 2 * by, r.h - 2 * by}; }

// The 3D frame (light top and left, dark bottom and right) with a raised
// edge just inside it.
void Frame3D(plat::gui::Canvas& canvas, const Rect& r) {
    canvas.FillRect(Rect{r.x, r.y, r.w, 1}, kFrameLight);
    canvas.FillRect(Rect{r.x, r.y, 1, r.h}, kFrameLight);
    // The dark edges come after the light ones and so own the two shared corners, top right and
    // bottom left. The - 1 keeps them on the last pixel row and column inside r.
    canvas.FillRect(Rect{r.x, r.y + r.h - 1, r.w, 1}, kFrameDark);
    canvas.FillRect(Rect{r.x + r.w - 1, r.y, 1, r.h}, kFrameDark);
    const Rect in = Shrunk(r, 1);
    canvas.FillRect(Rect{in.x, in.y, in.w, 1}, Argb{255, 255, 255, 255});
    canvas.FillRect(Rect{in.x, in.y, 1, in.h}, Argb{255, 255, 255, 255});
    canvas.FillRect(Rect{in.x, in.y + in.h - 1, in.w, 1}, Argb{255, 160, 160, 160});
    canvas.FillRect(Rect{in.x + in.w - 1, in.y, 1, in.h}, Argb{255, 160, 160, 160});
}

// Zero is inside, w and h are outside. Callers hand in a rectangle's top-left corner, so that
// corner alone decides whether an item is drawn; passing 0 for one coordinate leaves only the
// other axis to be tested.
bool Inside(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x < w && y < h; }

}  // namespace

// Layers go from back to front and their order matters: headers cover any cell parts reaching into
// their area, the corner block covers headers that run into it, and the scroll strips lie over
// everything else.
void AnnotationsGrid::Draw(plat::gui::Canvas& canvas, bool hasFocus) {
    canvas.FillRect(Rect{0, 0, clientW_, clientH_}, listgrid::kWindow);
    DrawCells(canvas);
    DrawHeaders(canvas);
    canvas.FillRect(Rect{0, 0, headerWidth_, headerHeight_}, listgrid::kButtonFace);
    Rect selected;
    if ((hasFocus || showSelectedAlways_) && CopyItemRect(selectedRow_, selectedColumn_, selected)) {
        const Rect r = SelectedOutline(selected);
        canvas.DrawRect(Rect{r.x + 1, r.y + 1, r.w - 2, r.h - 2}, kOutline, 1);
    }
    if (controlBorder_) canvas.DrawRect(Rect{0, 0, clientW_ - 1, clientH_ - 1}, kBlack, 1);
    DrawScrollBars(canvas);
}

// With full-row selection the outline starts at x 0, so it takes in the row header, and it ends at
// the last column or the client edge, whichever is nearer: needed width 500 in a 400-pixel client
// gives 400.
Rect AnnotationsGrid::SelectedOutline(const Rect& cell) const {
    if (!fullRowSelect_) return cell;
    return Rect{0, cell.y, std::min(neededWidth_, clientW_), cell.h};
}

// Asks the owner for each cell it draws, on every paint, so the cell callback has to be quick. The
// highlighted band follows in a second pass, because a cell's own background fill would otherwise
// cover it.
void AnnotationsGrid::DrawCells(plat::gui::Canvas& canvas) {
    for (int c = 0; c < GetColumnCount(); ++c) {
        const chxListColumnData& column = columns_[static_cast<size_t>(c)];
        for (int r = 0; r < GetRowCount(); ++r) {
            Rect rect;
            CopyItemRect(r, c, rect);
            // This test comes before FillCell, so the owner is not asked about cells that are
            // skipped here.
            if (!Inside(rect.x, rect.y, clientW_, clientH_)) continue;
            const chxListRowData& row = rows_[static_cast<size_t>(r)];
            chxListCellData cell(r, c);
            FillCell(&cell);
            canvas.FillRect(rect, column.IsEnabled() ? row.GetTextBackgroundBrush() : listgrid::kButtonFace);
            Rect area = Shrunk(rect, 1);
            // The type is a set of flags, so one cell may have a check box, an image and text. The
            // check box takes its space off the left of area; image and text then share what
            // remains, the text on top.
            if (cell.GetType() & chxListCellData::kHasCheck) {
                const Image& picture = cell.GetCheck() ? checked_ : unchecked_;
                const int w = picture ? picture->Width() : 13;
                const int h = picture ? picture->Height() : 13;
                // The same margin rule is used for left and top: in a cell 24 high, area.h is 22
                // and a 13-pixel box sits (22 - 13) / 2 = 4 pixels from both edges. The remaining
                // area then starts 17 pixels further right.
                const Rect box{area.x + (area.h - w) / 2, area.y + (area.h - h) / 2, w, h};
                if (picture) {
                    canvas.DrawImage(*picture, box);
                } else {
                    canvas.DrawRect(box, kFrameDark, 1);
                }
                const int right = box.x + box.w;
                area = Rect{right, area.y, area.x + area.w - right, area.h};
            }
            if (cell.GetType() & chxListCellData::kHasImage) {
                // Uses the row's brush even in a disabled column, so there the image area stands
                // out from the button-face background.
                canvas.FillRect(area, row.GetTextBackgroundBrush());
                if (const plat::gui::CanvasImage* picture = GetImage(cell.GetImageIndex())) {
                    canvas.DrawImage(*picture, area);
                }
            }
            if (cell.GetType() & chxListCellData::kHasText) {
                // A copy, so centring it vertically leaves the row's own font alone. The
                // horizontal alignment stays as the row set it.
                plat::gui::TextStyle style = row.GetFont();
                style.vertical = plat::gui::Align::Center;
                canvas.DrawText(cell.Text(), Shrunk(area, 1), style);
            }
            if (cellBorders_) {
                if (column.IsEnabled()) {
                    canvas.DrawRect(rect, kCellBorder, 1);
                } else {
                    Frame3D(canvas, rect);
                }
            }
        }
    }
    // A negative first row means no band, and a negative last row means a band of one row. The
    // ends may come in either order: first 7 and last 4 highlight rows 4 to 7.
    if (bandFirst_ < 0) return;
    const int last = bandLast_ < 0 ? bandFirst_ : bandLast_;
    for (int r = std::min(bandFirst_, last); r <= std::max(bandFirst_, last); ++r) {
        for (int c = 0; c < GetColumnCount(); ++c) {
            Rect rect;
            // Unlike the loops above, the band's rows are not bounded by the row count, so the
            // result of CopyItemRect must be checked here.
            if (CopyItemRect(r, c, rect) && Inside(rect.x, rect.y, clientW_, clientH_)) canvas.FillRect(rect, kBand);
        }
    }
}

void AnnotationsGrid::DrawHeaders(plat::gui::Canvas& canvas) {
    for (int c = 0; c < GetColumnCount(); ++c) {
        Rect rect;
        CopyItemRect(-1, c, rect);
        // Only the horizontal position matters for a column header; the row headers below test
        // only the vertical one.
        if (!Inside(rect.x, 0, clientW_, clientH_)) continue;
        const chxListColumnData& column = columns_[static_cast<size_t>(c)];
        canvas.FillRect(rect, column.GetTextBackgroundBrush());
        if (columnHeaderBorder_) Frame3D(canvas, rect);
        plat::gui::TextStyle style = column.GetFont();
        style.horizontal = style.vertical = plat::gui::Align::Center;
        canvas.DrawText(column.GetLabel(), Shrunk(rect, 1), style);
        // Drawn after the label, so an opaque picture hides the text.
        if (const plat::gui::CanvasImage* picture = column.GetImage()) canvas.DrawImage(*picture, rect);
    }
    for (int r = 0; r < GetRowCount(); ++r) {
        Rect rect;
        CopyItemRect(r, -1, rect);
        if (!Inside(0, rect.y, clientW_, clientH_)) continue;
        const chxListRowData& row = rows_[static_cast<size_t>(r)];
        canvas.FillRect(rect, row.GetBackgroundBrush());
        if (rowHeaderBorder_) Frame3D(canvas, rect);
        plat::gui::TextStyle style = row.GetFont();
        style.horizontal = style.vertical = plat::gui::Align::Center;
        canvas.DrawText(row.GetLabel(), Shrunk(rect, 1), style);
        if (const plat::gui::CanvasImage* picture = row.GetImage()) {
            // Integer division: the default header width of 126 gives the picture 31 pixels.
            canvas.DrawImage(*picture, Rect{rect.x, rect.y, rect.w / 4, rect.h});
        }
    }
}

void AnnotationsGrid::DrawScrollBars(plat::gui::Canvas& canvas) {
    // Paints one strip and its sprite; an empty sprite leaves the strip bare. The frame is two
    // pixels thick and inset, 17 across for a 20-pixel strip.
    auto strip = [&](const Rect& r, const Rect& sprite) {
        canvas.FillRect(r, kStripFill);
        canvas.DrawRect(Rect{r.x + 1, r.y + 1, r.w - 3, r.h - 3}, kStripFrame, 2);
        if (!sprite.Empty()) canvas.FillRect(sprite, kSpriteFill);
    };
    // Each strip spans the full client side, so when both are shown they overlap in the
    // bottom-right 20 x 20 square, with the vertical one on top.
    if (hBar_) strip(Rect{0, clientH_ - kStrip, clientW_, kStrip}, HorizontalSprite());
    if (vBar_) strip(Rect{clientW_ - kStrip, 0, kStrip, clientH_}, VerticalSprite());
}
