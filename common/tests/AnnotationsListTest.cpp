// The annotation grid's plain logic and its drawing.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/AnnotationsGrid.h"
#include "common/AnnotationsList.h"
#include "common/Editbox.h"
#include "platform/gui/painter_canvas.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/gui/recording_canvas.h"
#include "tools/testsupport/build_tree.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace {

// One notification kept as plain values, so a test can check it after the callback has returned.
struct Sent {
    uint32_t message;
    int row, column;
    std::string text;
};

// A grid whose owner holds a text per cell, check boxes in column 0 and an
// image in column 1; it records every notification.
struct Owner {
    // Declared before grid so that it and canEdit exist before the callbacks that use them through
    // this.
    std::vector<Sent> sent;
    bool canEdit = true;
    // Both callbacks hold the address of this Owner, so an Owner must stay where it was made; the
    // tests keep it as a local.
    AnnotationsGrid grid{[this](chxListCellData* cell) { Fill(cell); },
                         [this](uint32_t m, chxListCellData& cell) {
                             std::string text;
                             cell.GetText(text);
                             sent.push_back({m, cell.GetRow(), cell.GetColumn(), text});
                         }};
    void Fill(chxListCellData* cell) const {
        if (cell->GetColumn() == 0) cell->SetCheck(cell->GetRow() % 2 == 0);
        if (cell->GetColumn() == 1) cell->SetImage(0);
        // The row number in the text tells a test which row a notification came from; columns 2
        // and up of one row read alike.
        if (cell->GetColumn() >= 2) cell->SetText("cell " + std::to_string(cell->GetRow()));
        cell->SetCanEdit(canEdit);
    }
    // The message numbers alone, in order of arrival, so that a whole sequence can be compared at
    // once.
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> out;
        for (const Sent& s : sent) out.push_back(s.message);
        return out;
    }
};

TEST(AnnotationsList, NeededSizesScrollBarsAndSprites) {
    // The sizes follow from a row header 126 wide, a column header 26 high and cells of 26 by 26:
    // 3 columns need 126 + 78 = 204, 4 rows need 26 + 104 = 130. The direction that does not fit
    // gets 20 more: 20 rows need 26 + 520 + 20 = 566. A sprite is the client length divided by the
    // rounded ratio, so 666 / 300 rounds to 2 and gives 300 / 2 = 150.
    const struct {
        int columns, rows, width, height;
        int neededW, neededH;
        bool hBar, vBar;
        int hSprite, vSprite;
    } cases[] = {
        {3, 4, 400, 300, 204, 130, false, false, 0, 0},
        {3, 20, 400, 300, 204, 566, false, true, 0, 150},  // 566 / 300 rounds to 2
        {20, 3, 300, 300, 126 + 520 + 20, 104, true, false, 150, 0},
    };
    for (const auto& c : cases) {
        Owner o;
        o.grid.SetClientSize(c.width, c.height);
        o.grid.SetColumnCount(c.columns);
        o.grid.SetRowCount(c.rows);
        EXPECT_EQ(o.grid.GetNeededDisplayWidth(), c.neededW) << c.columns << "x" << c.rows;
        EXPECT_EQ(o.grid.GetNeededDisplayHeight(), c.neededH) << c.columns << "x" << c.rows;
        EXPECT_EQ(o.grid.HorizontalBarShown(), c.hBar);
        EXPECT_EQ(o.grid.VerticalBarShown(), c.vBar);
        // A sprite size is compared only where its bar is shown; the zeros in the table just fill
        // the place.
        if (c.hBar) {
            EXPECT_EQ(o.grid.HorizontalSpriteWidth(), c.hSprite);
        }
        if (c.vBar) {
            EXPECT_EQ(o.grid.VerticalSpriteHeight(), c.vSprite);
        }
    }
}

// One grid goes through all the steps, so each part starts from the selection, row count and
// canEdit left by the one before it.
TEST(AnnotationsList, PressesSelectionBandKeysAndLabels) {
    Owner o;
    o.grid.SetClientSize(400, 300);
    o.grid.SetColumnCount(3);
    o.grid.SetRowCount(2);
    EXPECT_EQ(o.grid.GetRowLabel(0), "1");
    EXPECT_EQ(o.grid.GetRowLabel(1), "2");
    EXPECT_EQ(o.grid.GetRowLabel(2), "");
    // Columns are 0 to 2, so column 2 answers 0 and column 3, past the end, answers -1.
    EXPECT_EQ(o.grid.GetRow(1)->GetCheck(2), 0);
    EXPECT_EQ(o.grid.GetRow(1)->GetCheck(3), -1);
    EXPECT_EQ(o.grid.GetColumnLabel(2), "3");
    // Ten rows need 26 + 260 = 286, which still fits in 300. No bar appears, and the coordinates
    // below can be worked out without any scrolling.
    o.grid.SetRowCount(10);

    // Cell (1, 2) is at x 126+52 .. 204, y 26+26 .. 78.
    const struct {
        // Both sides of the limit: a second press after 599 ms is a double click, one after 600 ms
        // is a new click.
        int64_t secondAfterMs;
        uint32_t second;
    } presses[] = {{599, AnnotationsGrid::kDoubleClick}, {600, AnnotationsGrid::kClick}};
    for (const auto& p : presses) {
        o.sent.clear();
        o.grid.LeftPress(190, 60, 10000);
        o.grid.LeftPress(190, 60, 10000 + p.secondAfterMs);
        // The second press announces the selection again although the cell is the same one.
        EXPECT_EQ(o.Messages(), (std::vector<uint32_t>{AnnotationsGrid::kSelectionMoved, AnnotationsGrid::kClick,
                                                       AnnotationsGrid::kSelectionMoved, p.second}))
            << p.secondAfterMs;
        // Needed because the next round starts again at time 10000 on the same cell and must count
        // as a first press.
        o.grid.LeftPress(5, 5, 50000);  // the corner: ends the run of presses
    }
    // The corner is row -1, column -1, so pressing it also took the selection off the cells.
    EXPECT_EQ(o.grid.GetSelectedRow(), -1);

    // A check box hit: column 0 of row 2, inside the box's area.
    o.sent.clear();
    // x 131 is 5 into column 0, and y 90 is 64 below the header, which is row 2. A hit sends three
    // messages where a plain first press sends two, with the check hit in second place.
    o.grid.LeftPress(128 + 3, 26 + 52 + 12, 90000);
    ASSERT_EQ(o.Messages().size(), 3u);
    EXPECT_EQ(o.sent[1].message, AnnotationsGrid::kCheckHit);

    // Enter on a cell that has text but may not be edited: used up, no edit.
    o.canEdit = false;
    ASSERT_TRUE(o.grid.SelectItem(3, 2));
    EXPECT_TRUE(o.grid.KeyDown(AnnotationsGrid::kEnter, true));
    AnnotationsGrid::EditRequest edit;
    EXPECT_FALSE(o.grid.TakeEditRequest(&edit));
    // Only the owner's flag changes, with no new selection or drawing, so the second Enter works
    // only if the grid asks the owner about the cell again.
    o.canEdit = true;
    EXPECT_TRUE(o.grid.KeyDown(AnnotationsGrid::kEnter, true));
    ASSERT_TRUE(o.grid.TakeEditRequest(&edit));
    EXPECT_EQ(edit.text, "cell 3");
    // Column 2 starts at 126 + 2 * 26 = 178 and row 3 at 26 + 3 * 26 = 104.
    EXPECT_EQ(edit.rect, (plat::gui::Rect{178, 104, 26, 26}));
    o.sent.clear();
    // 65 is the code of "A", which the grid adds to the text it is given, so the owner sees "cell
    // 3A" before anything is committed.
    o.grid.OnEditKey(3, 2, 65, "cell 3", "");
    // The notification carries the committed text, though the owner would still fill this cell
    // with "cell 3".
    o.grid.OnEditCommit(3, 2, "cell 3 edited");
    ASSERT_EQ(o.sent.size(), 2u);
    EXPECT_EQ(o.sent[0].message, AnnotationsGrid::kEditKey);
    EXPECT_EQ(o.sent[0].text, "cell 3A");
    EXPECT_EQ(o.sent[1].message, AnnotationsGrid::kEditCommitted);
    EXPECT_EQ(o.sent[1].text, "cell 3 edited");

    // Arrow left from column 0 selects the row header; once more is refused.
    ASSERT_TRUE(o.grid.SelectItem(3, 0));
    EXPECT_TRUE(o.grid.KeyDown(AnnotationsGrid::kLeft, true));
    EXPECT_EQ(o.grid.GetSelectedColumn(), -1);
    EXPECT_FALSE(o.grid.KeyDown(AnnotationsGrid::kLeft, true));
    // The last selected column stays 0, the column of the cell that was left, and does not become
    // -1 for the row header.
    EXPECT_EQ(o.grid.GetLastSelectedColumn(), 0);

    // The band: 5 then 8 gives 5-8; 3 becomes the first.
    int first = 0, last = 0;
    o.grid.SetSelectionPoint(5);
    o.grid.SetSelectionPoint(8);
    o.grid.GetSelectionPoints(first, last);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(last, 8);
    // A point before the band moves only its start; 8 stays the end, so the band does not begin
    // anew.
    o.grid.SetSelectionPoint(3);
    o.grid.GetSelectionPoints(first, last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 8);
    o.grid.UnselectAllPoints();
    o.grid.GetSelectionPoints(first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);

    // Hit-testing past the last column or row finds nothing.
    int row = 0, column = 0;
    // x 399 is inside the client area, but the last column ends at 204.
    EXPECT_FALSE(o.grid.ItemFromPoint(399, 60, row, column));
    // The pixel at exactly 126, 26 still belongs to the corner, so it answers -1, -1 and not cell
    // (0, 0).
    EXPECT_TRUE(o.grid.ItemFromPoint(126, 26, row, column));
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);
}

TEST(AnnotationsList, ScrollingKeepsTheSelectedCellInViewAndTheBarsFollow) {
    Owner o;
    o.grid.SetClientSize(300, 200);
    o.grid.SetColumnCount(12);
    o.grid.SetRowCount(30);
    // Unscrolled, this cell would start at x 126 + 260 = 386 and y 26 + 520 = 546, outside the 300
    // by 200 client area, so selecting it has to scroll both ways.
    ASSERT_TRUE(o.grid.SelectItem(20, 10));
    plat::gui::Rect r;
    ASSERT_TRUE(o.grid.CopyItemRect(20, 10, r));
    EXPECT_LE(r.x + r.w, 300);
    EXPECT_LE(r.y + r.h, 200);
    EXPECT_GT(o.grid.GetVerticalScroll(), 0);
    // The wheel moves the selection itself, from row 20 to 19, and not just the view.
    EXPECT_TRUE(o.grid.Wheel(1));  // away from the user: one row up
    EXPECT_EQ(o.grid.GetSelectedRow(), 19);
    // Far too large a step on purpose: scrolling stops at 0 on the left, and on the right where
    // the end of the needed width meets the client edge.
    o.grid.ScrollLeft(100000);
    EXPECT_EQ(o.grid.GetHorizontalScroll(), 0);
    o.grid.ScrollRight(100000);
    EXPECT_EQ(o.grid.GetHorizontalScroll(), o.grid.GetNeededDisplayWidth() - 300);
}

TEST(AnnotationsList, DrawsEveryPartAndSavesAScreenshot) {
    // Qt wants its application object in place before text is drawn or a widget is made, so this
    // comes first.
    TestApp();
    Owner o;
    QImage checked(13, 13, QImage::Format_ARGB32), unchecked(13, 13, QImage::Format_ARGB32);
    checked.fill(QColor(30, 120, 30));
    unchecked.fill(QColor(230, 230, 230));
    o.grid.SetCheckImages(std::make_shared<plat::gui::QtCanvasImage>(checked),
                          std::make_shared<plat::gui::QtCanvasImage>(unchecked));
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor(40, 80, 200));
    // Index 0 is the image that Owner::Fill gives to the cells of column 1.
    o.grid.InsertImage(std::make_shared<plat::gui::QtCanvasImage>(picture), 0);
    o.grid.SetClientSize(420, 260);
    o.grid.SetColumnCount(8);
    o.grid.SetRowCount(14);
    // The widths come to 126 + 2 * 26 + 6 * 60 = 538, over 420, and the rows to 26 + 14 * 26 =
    // 390, over 260, so both bars are there to be drawn.
    for (int c = 2; c < 8; ++c) o.grid.SetColumnWidth(c, 60);
    o.grid.SetColumnLabel(2, "Speaker");
    o.grid.SetColumnEnabled(7, false);
    o.grid.SetSelectionPoint(2);
    o.grid.SetSelectionPoint(4);
    // Row 6 lies outside the band of rows 2 to 4, so the two marks can be told apart in the
    // picture.
    ASSERT_TRUE(o.grid.SelectItem(6, 3));

    plat::gui::RecordingCanvas recording;
    o.grid.Draw(recording, true);
    bool outline = false, band = false, sprite = false, image = false;
    // A part is recognised by its operation and exact colour, so a colour changed in the grid must
    // be changed here too. The flags tell that a part was drawn at least once, not where.
    for (const auto& call : recording.calls) {
        if (call.op == "rect" && call.color == plat::gui::Argb{255, 25, 25, 25}) outline = true;
        if (call.op == "fill" && call.color == plat::gui::Argb{80, 50, 50, 100}) band = true;
        if (call.op == "fill" && call.color == plat::gui::Argb{230, 30, 30, 30}) sprite = true;
        if (call.op == "image") image = true;
    }
    EXPECT_TRUE(outline);
    EXPECT_TRUE(band);
    EXPECT_TRUE(sprite);
    EXPECT_TRUE(image);

    QImage shot(420, 260, QImage::Format_ARGB32);
    {
        // The block ends this painter before the edit box is rendered, since Qt allows only one
        // active painter on an image.
        QPainter painter(&shot);
        plat::gui::PainterCanvas canvas(&painter);
        o.grid.Draw(canvas, true);
    }
    // The edit box open over a cell, as the widget places it.
    ASSERT_TRUE(o.grid.SelectItem(3, 2));
    ASSERT_TRUE(o.grid.KeyDown(AnnotationsGrid::kEnter, true));
    AnnotationsGrid::EditRequest edit;
    ASSERT_TRUE(o.grid.TakeEditRequest(&edit));
    chxEditbox box;
    box.SetCommittedText(edit.text + " (editing)");
    // Column 2 is 60 wide here, so the box becomes 120 wide to give the longer text room.
    box.resize(edit.rect.w + 60, edit.rect.h);
    // The grid was drawn at the image's origin, so the cell's rectangle serves directly as the
    // offset.
    box.render(&shot, QPoint(edit.rect.x, edit.rect.y));
    const std::string folder = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
    // Saving an image does not create folders; this call does, and accepts one that already
    // exists.
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(shot.save(QString::fromStdString(folder + "/selmark_grid.png")));
}

TEST(AnnotationsList, TheWindowSendsItsNotificationsAndEditsInPlace) {
    TestApp();
    // Declared before the list that holds its address, so it is destroyed after the list.
    plat::msg::QtTarget parent;
    std::vector<Sent> sent;
    // One handler for each message number, all adding to one list so that the order between them
    // shows. The handler is not told its number, hence the copy of m.
    for (uint32_t m = 1608; m <= 1614; ++m) {
        parent.On(m, [&sent, m](plat::msg::WParam, plat::msg::LParam l, plat::msg::Payload&) {
            auto* cell = reinterpret_cast<chxListCellData*>(l);
            std::string text;
            cell->GetText(text);
            sent.push_back({m, cell->GetRow(), cell->GetColumn(), text});
            return intptr_t{0};
        });
    }
    // Nothing here calls SetCanEdit, yet Enter opens the box below: a cell can be edited unless
    // its owner says otherwise.
    chxAnnotationsList list([](chxListCellData* cell) { cell->SetText("text " + std::to_string(cell->GetRow())); },
                            &parent);
    list.resize(420, 260);
    list.show();
    list.SetColumnCount(3);
    list.SetRowCount(6);
    // Six rows need 26 + 156 = 182.
    EXPECT_FALSE(list.GetNeededDisplayHeight() > 260) << "no scroll bar for six rows";
    ASSERT_EQ(list.EditBox()->objectName(), "450");

    QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(140, 40));  // cell (0, 0)
    ASSERT_EQ(sent.size(), 2u);  // sent at once, during the click
    EXPECT_EQ(sent[0].message, AnnotationsGrid::kSelectionMoved);
    EXPECT_EQ(sent[1].message, AnnotationsGrid::kClick);
    EXPECT_EQ(sent[1].text, "text 0");

    sent.clear();
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_TRUE(list.EditBox()->isVisible());
    EXPECT_EQ(list.EditBox()->text().toStdString(), "text 0");
    QTest::keyClick(list.EditBox(), Qt::Key_X);
    QTest::keyClick(list.EditBox(), Qt::Key_Return);
    QCoreApplication::processEvents();  // the box's posted messages
    // Just two: the X sends a key message, and Return sends the commit without a key message of
    // its own.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].message, AnnotationsGrid::kEditKey);
    EXPECT_EQ(sent[0].text, "text 0X");  // the box's text then the key's code
    EXPECT_EQ(sent[1].message, AnnotationsGrid::kEditCommitted);
    // The commit holds what the box really contains, a small x because no Shift was pressed, while
    // the key message above used the key code, which is that of the capital.
    EXPECT_EQ(sent[1].text, "text 0x");
    EXPECT_FALSE(list.EditBox()->isVisible());

    list.SelectAndEdit(4, 2);
    EXPECT_TRUE(list.EditBox()->isVisible());
    const std::string folder = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(list.grab().save(QString::fromStdString(folder + "/selmark_grid_window.png")));
}

// A picture file of one colour.
std::string WritePicture(const testsupport::TempDir& dir, const std::string& name, const QColor& colour) {
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(colour);
    const std::string path = dir.file(name);
    // An EXPECT, because the fatal ASSERT form cannot be used in a function that returns a value.
    EXPECT_TRUE(picture.save(QString::fromStdString(path)));
    return path;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False passes the event on, so the widget still paints while being counted.
        return false;
    }
};

TEST(AnnotationsList, TheWindowsOwnOperationsSetPicturesSelectAndRefreshEveryCell) {
    TestApp();
    testsupport::TempDir dir;
    const std::string red = WritePicture(dir, "red.png", QColor(220, 20, 20));
    const std::string green = WritePicture(dir, "green.png", QColor(20, 200, 20));
    plat::msg::QtTarget parent;
    std::vector<uint32_t> sent;
    for (uint32_t m = 1608; m <= 1614; ++m) {
        parent.On(m, [&sent, m](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
            sent.push_back(m);
            return intptr_t{0};
        });
    }
    // The owner's data: one text per row; the cells it was asked for.
    std::vector<std::string> texts = {"first", "second", "third", "fourth"};
    std::vector<std::pair<int, int>> asked;
    chxAnnotationsList list(
        [&](chxListCellData* cell) {
            asked.emplace_back(cell->GetRow(), cell->GetColumn());
            // Guards the lookup: the row may be negative, and once the count is raised to 5 below,
            // row 4 has no text here.
            if (cell->GetRow() >= 0 && cell->GetRow() < static_cast<int>(texts.size()))
                cell->SetText(texts[static_cast<size_t>(cell->GetRow())]);
        },
        &parent);
    list.resize(420, 260);
    list.show();
    list.SetColumnCount(3);
    list.SetRowCount(4);
    list.SetColumnWidth(1, 60);
    EXPECT_EQ(list.GetNeededDisplayWidth(), 126 + 26 + 60 + 26);
    EXPECT_EQ(list.GetNeededDisplayHeight(), 26 + 4 * 26);

    // Header pictures: column 1's over its whole header, row 2's over the
    // left quarter of its header. Indexes outside and unreadable files
    // change nothing.
    list.SetColumnImage(1, red);
    list.SetRowImage(2, green);
    // Column 3 is one past the last, and -2 is below even the header's -1.
    list.SetColumnImage(3, red);
    list.SetRowImage(-2, green);
    list.SetRowImage(1, dir.file("missing.png"));
    ASSERT_NE(list.GetColumn(1), nullptr);
    EXPECT_NE(list.GetColumn(1)->GetImage(), nullptr);
    EXPECT_EQ(list.GetColumn(0)->GetImage(), nullptr);
    EXPECT_NE(list.GetRow(2)->GetImage(), nullptr);
    EXPECT_EQ(list.GetRow(1)->GetImage(), nullptr);
    EXPECT_EQ(list.GetColumn(3), nullptr);
    QRect header, rowHeader;
    ASSERT_TRUE(list.CopyItemRect(-1, 1, header));
    EXPECT_EQ(header, QRect(126 + 26, 0, 60, 26));
    ASSERT_TRUE(list.CopyItemRect(2, -1, rowHeader));
    EXPECT_EQ(rowHeader, QRect(0, 26 + 52, 126, 26));
    // Row 4 is one past the last. rowHeader is used again for the pixel checks below, so the
    // failed call must leave it as it was.
    EXPECT_FALSE(list.CopyItemRect(4, 0, rowHeader));
    const QImage shot = list.grab().toImage();
    const std::string folder = testsupport::BuildTreeFile(SCREENSHOT_FOLDER);
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(shot.save(QString::fromStdString(folder + "/selmark_grid_pictures.png")));
    EXPECT_EQ(shot.pixelColor(header.center()), QColor(220, 20, 20));
    // A point near the corner as well as the centre shows that the 8 by 8 picture is stretched
    // over the header and not drawn at its own size.
    EXPECT_EQ(shot.pixelColor(header.left() + 3, header.bottom() - 3), QColor(220, 20, 20));
    // A quarter of 126 is about 31, so x 10 is inside the picture and the centre, near 62, is
    // outside.
    EXPECT_EQ(shot.pixelColor(rowHeader.left() + 10, rowHeader.center().y()), QColor(20, 200, 20));
    EXPECT_NE(shot.pixelColor(rowHeader.center()), QColor(20, 200, 20)) << "only the left quarter";
    QRect other;
    ASSERT_TRUE(list.CopyItemRect(-1, 2, other));
    EXPECT_NE(shot.pixelColor(other.center()), QColor(220, 20, 20));

    // Hit-testing and selection through the window.
    QRect cell;
    ASSERT_TRUE(list.CopyItemRect(3, 1, cell));
    // No real answer is -5, as headers answer -1, so a call that failed to set them would show.
    int row = -5, column = -5;
    ASSERT_TRUE(list.ItemFromPoint(row, column, cell.center()));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 1);
    EXPECT_FALSE(list.ItemFromPoint(row, column, QPoint(415, 40))) << "right of the last column";
    sent.clear();
    ASSERT_TRUE(list.SelectItem(3, 1));
    // Selecting from code sends this one message and no click.
    EXPECT_EQ(sent, std::vector<uint32_t>{1609});
    EXPECT_EQ(list.GetSelectedRow(), 3);
    EXPECT_EQ(list.GetSelectedColumn(), 1);
    // A refused selection leaves the earlier one, row 3, in place.
    EXPECT_FALSE(list.SelectItem(4, 1));
    EXPECT_EQ(list.GetSelectedRow(), 3);
    list.SetSelectionPoint(1);
    list.SetSelectionPoint(3);
    int first = 0, last = 0;
    list.GetSelectionPoints(first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 3);
    list.UnselectAllPoints();
    list.GetSelectionPoints(first, last);
    EXPECT_EQ(first, -1);

    // A count change closes a running edit without its commit.
    list.SelectAndEdit(1, 2);
    ASSERT_TRUE(list.EditBox()->isVisible());
    EXPECT_EQ(list.EditBox()->text().toStdString(), "second");
    sent.clear();
    list.SetRowCount(5);
    EXPECT_FALSE(list.EditBox()->isVisible());
    EXPECT_EQ(list.GetRowLabel(4), "5");
    // The box posts its messages, so the queue has to run before a missing commit proves anything.
    QCoreApplication::processEvents();
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), 1608u) == sent.end()) << "nothing committed";

    // RefreshCell repaints, and the repaint asks the owner for every cell,
    // not only the one named.
    PaintCounter counter;
    list.installEventFilter(&counter);
    // Lets paints still due from the steps above happen first, so that the count from zero covers
    // only what RefreshCell causes.
    QCoreApplication::processEvents();
    counter.paints = 0;
    asked.clear();
    // Changes only the owner's data; the grid is not told about row 3.
    texts[3] = "fourth, changed";
    list.RefreshCell(0, 0);
    // The repaint may come later through the event loop, so events are run until a paint has been
    // counted.
    EXPECT_TRUE(testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return counter.paints > 0;
    }));
    EXPECT_TRUE(std::find(asked.begin(), asked.end(), std::make_pair(3, 2)) != asked.end());
    EXPECT_TRUE(std::find(asked.begin(), asked.end(), std::make_pair(0, 0)) != asked.end());
    list.removeEventFilter(&counter);
}

}  // namespace
