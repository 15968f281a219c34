// The annotation grid's cell, column and row data, and its edit box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <string>

#include "common/Editbox.h"
#include "common/ListGridData.h"
#include "platform/gui/controls/tests/test_app.h"
#include "platform/messages/queue_target.h"

namespace {

TEST(AnnotationsListData, CellsColumnsAndRowsStartAsTheGridExpectsAndCopiesOwnTheirParts) {
    chxListCellData cell(2, 3);
    EXPECT_EQ(cell.GetType(), 0);
    EXPECT_EQ(cell.GetImageIndex(), -1);
    EXPECT_TRUE(cell.CanEdit());
    std::string text = "x";
    cell.GetText(text);
    EXPECT_EQ(text, "");
    cell.SetText("Judge");
    cell.SetCheck(false);
    EXPECT_EQ(cell.GetType(), 3);
    cell.SetImage(0);
    EXPECT_EQ(cell.GetType(), 7);

    chxListRowData row;
    EXPECT_EQ(row.GetHeight(), 26);
    row.SetCheckCount(3);
    EXPECT_EQ(row.GetCheck(0), 0);
    EXPECT_EQ(row.GetCheck(3), -1);
    EXPECT_EQ(row.GetCheck(-1), -1);
    row.SetCheck(5, true);
    row.SetCheck(1, true);
    EXPECT_EQ(row.GetCheck(1), 1);
    row.SetCheckCount(1);
    EXPECT_EQ(row.GetCheck(1), -1);
    EXPECT_EQ(row.GetBackgroundBrush(), listgrid::kButtonFace);
    EXPECT_EQ(row.GetTextBackgroundBrush(), listgrid::kWindow);

    chxListColumnData column;
    EXPECT_EQ(column.GetWidth(), 26);
    EXPECT_TRUE(column.IsEnabled());
    const plat::gui::TextStyle font = column.GetFont();
    EXPECT_EQ(font.family, "Arial");
    EXPECT_EQ(font.pixelSize, 10);
    EXPECT_TRUE(font.bold);
    EXPECT_EQ(column.GetTextBrush(), (plat::gui::Argb{255, 50, 33, 16}));
    EXPECT_EQ(column.GetBackgroundBrush(), (plat::gui::Argb{255, 236, 233, 216}));
    column.SetBackgroundColor(255, 0, 0, 255);  // alpha first: opaque blue
    EXPECT_EQ(column.GetBackgroundBrush(), (plat::gui::Argb{255, 0, 0, 255}));
    column.SetFont("Verdana");
    column.SetFontSize(14);
    EXPECT_EQ(column.GetFont().family, "Verdana");
    EXPECT_EQ(column.GetFont().pixelSize, 14);

    TestApp();
    column.SetImage("/no/such/picture.png");
    EXPECT_EQ(column.GetImage(), nullptr);
    chxListColumnData copy = column;
    column.SetFont("Arial");
    EXPECT_EQ(copy.GetFont().family, "Verdana");  // the copy's own font
}

struct KeyCase {
    const char* name;
    int vk;
    bool extended;
    int selStart, selEnd, length;
    EditboxKeyAction::Kind kind;
    bool postKey;
};

TEST(EditboxKeys, EachKeyCommitsHidesOrPassesAsTheGridExpects) {
    const KeyCase cases[] = {
        {"letter a", 65, false, 1, 1, 3, EditboxKeyAction::kPass, true},
        {"digit 0", 48, false, 0, 0, 0, EditboxKeyAction::kPass, true},
        {"space", 32, false, 0, 0, 0, EditboxKeyAction::kPass, true},
        {"Z, the last posted", 90, false, 0, 0, 0, EditboxKeyAction::kPass, true},
        {"key 91 is not", 91, false, 0, 0, 0, EditboxKeyAction::kPass, false},
        {"Delete (extended)", 46, true, 0, 0, 3, EditboxKeyAction::kPass, false},
        {"Enter", 13, false, 1, 1, 3, EditboxKeyAction::kCommit, false},
        {"Tab", 9, false, 1, 1, 3, EditboxKeyAction::kCommit, false},
        {"Escape", 27, false, 1, 1, 3, EditboxKeyAction::kCancel, false},
        {"Left at the start", 37, true, 0, 0, 3, EditboxKeyAction::kHideAndPass, false},
        {"Up at the start", 38, true, 0, 0, 3, EditboxKeyAction::kHideAndPass, false},
        {"Left in the middle", 37, true, 2, 2, 3, EditboxKeyAction::kPass, false},
        {"Right at the end", 39, true, 3, 3, 3, EditboxKeyAction::kHideAndPass, false},
        {"Down at the end", 40, true, 3, 3, 3, EditboxKeyAction::kHideAndPass, false},
        {"Right in the middle", 39, true, 1, 1, 3, EditboxKeyAction::kPass, false},
        {"Right with all selected", 39, true, 0, 3, 3, EditboxKeyAction::kPass, false},
        {"keypad Left (not extended) posts", 37, false, 0, 0, 3, EditboxKeyAction::kPass, true},
    };
    for (const KeyCase& c : cases) {
        const EditboxKeyAction a = EditboxKeyAction::For(c.vk, c.extended, c.selStart, c.selEnd, c.length);
        EXPECT_EQ(a.kind, c.kind) << c.name;
        EXPECT_EQ(a.postKey, c.postKey) << c.name;
    }
}

TEST(EditboxKeys, TheBoxPostsHidesAndKeepsTheCommittedText) {
    TestApp();
    plat::msg::QueueTarget grid;
    chxEditbox box;
    box.SetParentTarget(grid.Id());
    box.SetEditCell(1, 2);
    box.SetCommittedText("ab");
    box.show();
    box.setFocus();
    box.setCursorPosition(2);

    QTest::keyClick(&box, Qt::Key_A);  // 0x5A6 with the key code, then the character
    plat::msg::Message m;
    ASSERT_TRUE(grid.Get(&m, 0));
    EXPECT_EQ(m.id, chxEditbox::kKeyMessage);
    EXPECT_EQ(m.wParam, 65u);
    EXPECT_EQ(box.text().toStdString(), "aba");

    QTest::keyClick(&box, Qt::Key_Left);  // in the middle: only the caret moves
    EXPECT_TRUE(box.isVisible());
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.GetCommittedText(), "ab");
    EXPECT_FALSE(grid.Get(&m, 0));

    box.show();
    box.setCursorPosition(0);
    QTest::keyClick(&box, Qt::Key_Left);  // at the start: hidden, nothing committed
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(grid.Get(&m, 0));

    box.show();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.GetCommittedText(), "aba");
    ASSERT_TRUE(grid.Get(&m, 0));
    EXPECT_EQ(m.id, chxEditbox::kCommitMessage);
    EXPECT_FALSE(grid.Get(&m, 0));  // once

    box.show();
    box.setText("tabbed");
    QTest::keyClick(&box, Qt::Key_Tab);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.GetCommittedText(), "tabbed");
    EXPECT_EQ(box.GetEditRow(), 1);
    EXPECT_EQ(box.GetEditColumn(), 2);
}

}  // namespace
