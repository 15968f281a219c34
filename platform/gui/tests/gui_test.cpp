/*
 * Tests the GUI layer: key translation, window masks, message boxes, folder and file pickers,
 * printing and painting. Dialogs are driven in two ways: a ScriptedDialogs object answers in their
 * place while it is in scope, or a real modal dialog is operated by a helper or timer set up
 * before the call that opens it. Painting is checked by reading pixels back from a QImage. Tests
 * that need an application share the one from App(), apart from the text-breaking test, which
 * makes its own.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <memory>

#include "platform/gui/file_pickers.h"
#include "platform/gui/message_box.h"
#include "platform/gui/tests/message_box_keys.h"
#include "platform/gui/printing.h"
#include "platform/gui/remembered_folders.h"
#include "platform/gui/painter_canvas.h"
#include "platform/gui/virtual_keys.h"
#include "platform/gui/window_shape.h"

namespace {

using namespace plat::gui;

// Made on first use and not deleted; argc and argv are static because QApplication refers to them
// for as long as it lives. The platform variable is set only when absent, so an outside choice
// wins.
QApplication& App() {
    static int argc = 1;
    static char name[] = "plat_gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs a table of Qt keys through VirtualKeyFor. The keypad flag separates keys that share a Qt
// code: Key_0 gives '0' (48) on the main row and 96 on the keypad. A shifted character maps back
// to the key that types it, so Key_Exclam gives '1', and an unknown key gives 0.
TEST(VirtualKeys, QtKeysMapToTheCodesHotkeyFilesHold) {
    struct Case {
        int qtKey;
        bool keypad;
        uint32_t keysym, scan;
        int vk;
    };
    // A keysym or scan code of 0 means that the event gave none. Shift with neither counts as the
    // left one.
    const Case cases[] = {
        {Qt::Key_A, false, 0, 0, 'A'},          {Qt::Key_Z, false, 0, 0, 'Z'},
        {Qt::Key_0, false, 0, 0, '0'},          {Qt::Key_0, true, 0, 0, 96},
        {Qt::Key_9, true, 0, 0, 105},           {Qt::Key_F1, false, 0, 0, 112},
        {Qt::Key_F12, false, 0, 0, 123},        {Qt::Key_Return, false, 0, 0, 13},
        {Qt::Key_Escape, false, 0, 0, 27},      {Qt::Key_Backspace, false, 0, 0, 8},
        {Qt::Key_Space, false, 0, 0, 32},       {Qt::Key_Left, false, 0, 0, 37},
        {Qt::Key_Delete, false, 0, 0, 46},      {Qt::Key_Exclam, false, 0, 0, '1'},
        {Qt::Key_Semicolon, false, 0, 0, 186},  {Qt::Key_Plus, true, 0, 0, 107},
        // Modifiers keep their side: by keysym (X11) or by scan code (no keysym).
        {Qt::Key_Shift, false, 0xffe1, 50, vk::kLShift},
        {Qt::Key_Shift, false, 0xffe2, 62, vk::kRShift},
        {Qt::Key_Shift, false, 0, 62, vk::kRShift},
        {Qt::Key_Control, false, 0xffe3, 0, vk::kLControl},
        {Qt::Key_Control, false, 0, 105, vk::kRControl},
        {Qt::Key_Alt, false, 0xffe9, 0, vk::kLMenu},
        {Qt::Key_Alt, false, 0xffea, 0, vk::kRMenu},
        {Qt::Key_Shift, false, 0, 0, vk::kLShift},
        {Qt::Key_unknown, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyFor(c.qtKey, c.keypad, c.keysym, c.scan), c.vk)
            << "qt key 0x" << std::hex << c.qtKey << " keysym 0x" << c.keysym;
    }
}

TEST(VirtualKeys, KeyMessagesCarryTheGenericCodeTheSideAndTheSystemFlag) {
    App();
    // After the modifiers come the scan code (105), the keysym (0xffe4, the right Control) and the
    // native modifiers. The message must report the plain Control code in vk and the right-hand
    // one in sideVk.
    QKeyEvent rightCtrl(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xffe4, 0);
    KeyMessage m;
    ASSERT_TRUE(ToKeyMessage(rightCtrl, &m));
    EXPECT_EQ(m.message, kWmKeyDown);
    EXPECT_EQ(m.vk, vk::kControl);
    EXPECT_EQ(m.sideVk, vk::kRControl);
    EXPECT_TRUE(m.extended);

    // With Alt held the message takes its system form, so this release is kWmSysKeyUp and not the
    // ordinary key-up.
    QKeyEvent altF(QEvent::KeyRelease, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(ToKeyMessage(altF, &m));
    EXPECT_EQ(m.message, kWmSysKeyUp);
    EXPECT_EQ(m.vk, 'F');
    EXPECT_FALSE(m.extended);
    EXPECT_TRUE(m.alt);
    EXPECT_FALSE(m.ctrl || m.shift);

    // The modifiers are the event's own, whatever keys were seen before.
    QKeyEvent ctrlShiftF5(QEvent::KeyPress, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(ToKeyMessage(ctrlShiftF5, &m));
    EXPECT_TRUE(m.ctrl && m.shift);
    EXPECT_FALSE(m.alt);
    QKeyEvent plainF5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    ASSERT_TRUE(ToKeyMessage(plainF5, &m));
    EXPECT_FALSE(m.ctrl || m.shift || m.alt);

    // A key without a virtual code makes no message, in line with the 0 that VirtualKeyFor gives
    // for it.
    QKeyEvent unknown(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
    EXPECT_FALSE(ToKeyMessage(unknown, &m));
}

// Whether a key types a character into a field, or is a command (Ctrl, Alt
// or the Windows key held): what decides that a key starts an annotation.
TEST(VirtualKeys, KeyMessagesTellACharacterFromACommand) {
    App();
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool command, types;
    };
    // The text alone does not decide. Ctrl+T comes with a plain "t" and is still a command, while
    // Escape brings the character 0x1b, holds no command modifier and yet types nothing. AltGr
    // arrives as GroupSwitchModifier, which must not be taken for Ctrl or Alt, or "@" could not be
    // typed.
    const Case cases[] = {
        {"a letter", Qt::Key_A, Qt::NoModifier, "a", false, true},
        {"a capital", Qt::Key_A, Qt::ShiftModifier, "A", false, true},
        {"a comma", Qt::Key_Comma, Qt::NoModifier, ",", false, true},
        {"AltGr's @", Qt::Key_At, Qt::GroupSwitchModifier, "@", false, true},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", true, false},
        {"Ctrl+T", Qt::Key_T, Qt::ControlModifier, "t", true, false},
        {"Alt+F", Qt::Key_F, Qt::AltModifier, "f", true, false},
        {"Windows key and R", Qt::Key_R, Qt::MetaModifier, "r", true, false},
        {"an arrow", Qt::Key_Left, Qt::NoModifier, "", false, false},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        KeyMessage m;
        ASSERT_TRUE(ToKeyMessage(press, &m));
        EXPECT_EQ(m.commandModifier, c.command);
        EXPECT_EQ(m.typesCharacter, c.types);
        // The release carries the same text as the press, but the character counts on the press
        // only; otherwise one keystroke would type twice.
        QKeyEvent release(QEvent::KeyRelease, c.key, c.modifiers, c.text);
        ASSERT_TRUE(ToKeyMessage(release, &m));
        EXPECT_FALSE(m.typesCharacter);
    }
}

// Each message holds the generic Shift code followed by the code of its side. The state keeps the
// sides apart and reports the generic key as down while either is held: right down, left down,
// right up leaves kShift down through the left key, and only the last release clears it.
TEST(VirtualKeys, KeyboardStateTracksLeftAndRightShiftApart) {
    KeyboardState state;
    state.Update({kWmKeyDown, vk::kShift, vk::kRShift, false});
    EXPECT_TRUE(state.IsDown(vk::kRShift));
    EXPECT_FALSE(state.IsDown(vk::kLShift));
    EXPECT_TRUE(state.IsDown(vk::kShift));
    state.Update({kWmKeyDown, vk::kShift, vk::kLShift, false});
    state.Update({kWmKeyUp, vk::kShift, vk::kRShift, false});
    EXPECT_FALSE(state.IsDown(vk::kRShift));
    EXPECT_TRUE(state.IsDown(vk::kShift));  // left still held
    state.Update({kWmKeyUp, vk::kShift, vk::kLShift, false});
    EXPECT_FALSE(state.IsDown(vk::kShift));
}

TEST(WindowShape, EveryPixelThatIsNotPureBlackIsInside) {
    App();
    QImage image(10, 4, QImage::Format_ARGB32);
    image.fill(Qt::black);
    image.setPixel(0, 0, qRgb(1, 0, 0));            // nearly black: inside
    image.setPixel(5, 2, qRgb(255, 255, 255));      // white: inside
    image.setPixel(9, 3, qRgba(0, 0, 0, 0));        // transparent: outside
    image.setPixel(8, 3, qRgba(200, 10, 10, 128));  // half-transparent red: inside
    QWidget widget;
    // The widget starts away from the origin, so the geometry check below shows that the shape
    // moves it to (0, 0) as well as giving it the image's size of 10 by 4.
    widget.move(30, 40);
    ASSERT_TRUE(ApplyShapeFromImage(&widget, image));
    const QRegion region = widget.mask();
    EXPECT_TRUE(region.contains(QPoint(0, 0)));
    EXPECT_TRUE(region.contains(QPoint(5, 2)));
    EXPECT_TRUE(region.contains(QPoint(8, 3)));
    EXPECT_FALSE(region.contains(QPoint(9, 3)));
    EXPECT_FALSE(region.contains(QPoint(1, 0)));
    EXPECT_FALSE(region.contains(QPoint(4, 2)));
    EXPECT_EQ(widget.geometry(), QRect(0, 0, 10, 4));

    // An image with no pixel inside would leave nothing to show, so it is refused like a null
    // image, and the widget keeps the geometry it had.
    QImage allBlack(8, 8, QImage::Format_RGB32);
    allBlack.fill(Qt::black);
    EXPECT_FALSE(ApplyShapeFromImage(&widget, allBlack));
    EXPECT_FALSE(ApplyShapeFromImage(&widget, QImage()));
    EXPECT_EQ(widget.geometry(), QRect(0, 0, 10, 4));
}

// Message answers and folder choices are queued beforehand and used up one per call. Calls are
// recorded even when nothing was queued for them, which is why five messages and three folder
// titles are counted at the end.
TEST(MessageBox, ScriptedAnswersAreGivenInOrderAndTextsRecorded) {
    App();
    ScriptedDialogs script;
    script.Answer(kIdNo);
    script.ChooseFolder(std::string("/srv/out"));
    script.ChooseFolder(std::nullopt);
    EXPECT_EQ(MessageBox(nullptr, "Stop Recording?", "", Buttons::YesNo), kIdNo);
    // Nothing scripted: the default button, the first unless another is named.
    EXPECT_EQ(MessageBox(nullptr, "Saved.", "Title"), kIdOk);
    EXPECT_EQ(MessageBox(nullptr, "Again?", "", Buttons::YesNo), kIdYes);
    EXPECT_EQ(MessageBox(nullptr, "Stop?", "", Buttons::YesNo, Icon::Question, kIdNo), kIdNo);
    // A Yes/No box has no OK button, so the default asked for is ignored and the first button,
    // Yes, answers.
    EXPECT_EQ(MessageBox(nullptr, "Go?", "", Buttons::YesNo, Icon::Question, kIdOk), kIdYes) << "not a button here";
    ASSERT_EQ(script.Messages().size(), 5u);
    EXPECT_EQ(script.Messages()[0].text, "Stop Recording?");
    // What is recorded is the default button, not the answer given: the script answered No here
    // while the default was Yes.
    EXPECT_EQ(script.Messages()[0].defaultAnswer, kIdYes);
    EXPECT_EQ(script.Messages()[1].caption, "Title");
    EXPECT_EQ(script.Messages()[3].defaultAnswer, kIdNo);
    std::string folder;
    EXPECT_TRUE(PickFolder(nullptr, "Export", "/", &folder));
    EXPECT_EQ(folder, "/srv/out");
    // The first refusal is the scripted cancel. The second comes from the empty queue, which
    // counts as a cancel too.
    EXPECT_FALSE(PickFolder(nullptr, "Export", "/", &folder));
    EXPECT_FALSE(PickFolder(nullptr, "Export", "/", &folder));
    EXPECT_EQ(script.FolderTitles().size(), 3u);
}

// The real box, at the keyboard: Enter presses the default button, Escape
// the No of a Yes/No box, Alt and the underlined letter any button.
TEST(MessageBox, EnterPressesTheDefaultButtonAndAltKeysTheOthers) {
    App();
    // A defaultAnswer of 0 names no button, so Yes, the first, is the default. Key_Enter is the
    // keypad's key and differs from Key_Return, hence a row for each. In both Alt rows the
    // expected button is not the default one, so the answer can only come from the letter.
    struct Case {
        int defaultAnswer;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int answer;
    } cases[] = {
        {0, Qt::Key_Return, Qt::NoModifier, kIdYes},
        {kIdNo, Qt::Key_Return, Qt::NoModifier, kIdNo},
        {kIdNo, Qt::Key_Enter, Qt::KeypadModifier, kIdNo},
        {kIdNo, Qt::Key_Escape, Qt::NoModifier, kIdNo},
        {kIdNo, Qt::Key_Y, Qt::AltModifier, kIdYes},
        {0, Qt::Key_N, Qt::AltModifier, kIdNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultAnswer);
        // MessageBox does not return until the box is answered, so the key press has to be
        // arranged before the call.
        test::KeysForNextMessageBox keys(c.key, c.modifiers);
        EXPECT_EQ(MessageBox(nullptr, "Stop Recording?", "", Buttons::YesNo, Icon::Question, c.defaultAnswer),
                  c.answer)
            << "key " << c.key;
        // Guards against an answer that came about without the key, or from some other box.
        EXPECT_TRUE(keys.Pressed());
        EXPECT_EQ(keys.Text(), "Stop Recording?");
    }
}

// A picker opens where the user chose last with it (this purpose alone, and
// for a later run too), else in the home folder; never in the working folder.
TEST(FolderPickers, OpenWhereTheLastFolderWasChosenElseAtHome) {
    App();
    // Three separate folders, so that a recorded start shows which rule it came from.
    QTemporaryDir home, first, second;
    const char* oldHome = std::getenv("HOME");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string savedHome = oldHome ? oldHome : "";
    // With HOME pointing at a temporary folder, the fallback can be told apart from a remembered
    // choice.
    setenv("HOME", home.path().toUtf8().constData(), 1);
    ScriptedDialogs script;
    std::string chosen;
    EXPECT_EQ(RememberedFolder("Copy"), home.path().toStdString());
    script.ChooseFolder(first.path().toStdString());
    EXPECT_TRUE(PickFolderFor(nullptr, "Copy to", "Copy", &chosen));
    EXPECT_EQ(chosen, first.path().toStdString());
    // The cancelled pick still records where it started, and it must not replace the folder
    // remembered for "Copy".
    script.ChooseFolder(std::nullopt);
    EXPECT_FALSE(PickFolderFor(nullptr, "Copy to", "Copy", &chosen));
    // A different purpose, so the folder kept for "Copy" must not be offered here.
    script.ChooseFolder(std::nullopt);
    EXPECT_FALSE(PickFolderFor(nullptr, "Export to", "ExportTo", &chosen));
    // A plain picker given no start, or a start that is no folder.
    script.ChooseFolder(std::nullopt);
    EXPECT_FALSE(PickFolder(nullptr, "Anywhere", "", &chosen));
    script.ChooseFolder(std::nullopt);
    EXPECT_FALSE(PickFolder(nullptr, "Anywhere", first.path().toStdString() + "/not-there", &chosen));
    // One start for each picker, in call order: "Copy" at home, "Copy" at the folder chosen
    // before, "ExportTo" at home, then the two plain pickers, whose empty and missing starts both
    // turned into home.
    EXPECT_EQ(script.FolderStarts(),
              (std::vector<std::string>{home.path().toStdString(), first.path().toStdString(),
                                        home.path().toStdString(), home.path().toStdString(),
                                        home.path().toStdString()}));
    // The choice outlives the run: the store keeps it.
    EXPECT_EQ(RememberedFolder("Copy"), first.path().toStdString());
    EXPECT_EQ(RememberedFolder("copy"), first.path().toStdString()) << "names are matched ignoring case";
    // A remembered folder that is gone: home again.
    RememberFolder("ExportTo", second.path().toStdString() + "/gone");
    EXPECT_EQ(RememberedFolder("ExportTo"), home.path().toStdString());
    setenv("HOME", savedHome.c_str(), 1);
}

// Filters are numbered from 1 in the picker calls: 1 is Text, 2 is HTML and 3 is Text without TS.
const std::vector<FileFilter> kSaveFilters = {{"Text", "*.txt"}, {"HTML", "*.html"}, {"Text without TS", "*.txt"}};

TEST(FilePickers, ScriptedAnswersGiveThePathAndTheFilterAndRecordThePicker) {
    App();
    ScriptedDialogs script;
    script.ChooseFile(ScriptedDialogs::ChosenFile{"/srv/notes", 3});
    script.ChooseFile(std::nullopt);
    std::string path;
    int filter = 0;
    EXPECT_TRUE(PickSaveFile(nullptr, "Save", kSaveFilters, 1, &path, &filter));
    // The path comes back as scripted: no ".txt" is added, although the chosen filter is "*.txt".
    EXPECT_EQ(path, "/srv/notes");
    EXPECT_EQ(filter, 3);
    EXPECT_FALSE(PickSaveFile(nullptr, "Save", kSaveFilters, 1, &path, &filter));
    EXPECT_FALSE(PickOpenFile(nullptr, "Open", {{"All", "*.*"}}, 1, &path, &filter));  // nothing queued
    ASSERT_EQ(script.FilePickers().size(), 3u);
    // The record is the title, a bar, and the filters in the form Qt's file dialog takes, joined
    // by ";;".
    EXPECT_EQ(script.FilePickers()[0], "Save|Text (*.txt);;HTML (*.html);;Text without TS (*.txt)");
}

// The real dialog: two filters share "*.txt", so the index tells them apart;
// the name comes back as typed.
TEST(FilePickers, TheDialogReturnsTheChosenFilterOfTwoWithTheSamePattern) {
    App();
    QTemporaryDir dir;
    const QString typed = dir.path() + "/notes";
    // PickSaveFile blocks while its dialog is open. The timer is set beforehand and fires inside
    // the dialog's own event loop, where the dialog can be found as the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->selectNameFilter(QStringLiteral("Text without TS (*.txt)"));
        dialog->selectFile(typed);
        // Called by name through the meta-object because QFileDialog declares accept as protected.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    std::string path;
    int filter = 0;
    ASSERT_TRUE(PickSaveFile(nullptr, "Save", kSaveFilters, 1, &path, &filter));
    EXPECT_EQ(filter, 3);
    EXPECT_EQ(path, typed.toStdString());
}

// A script without a PDF path acts as a machine without a printer, so the first print fails and
// gives a reason. Once PrintToPdf names a file, the same function succeeds and writes there.
TEST(Printing, GoesToTheScriptedPdfAndFailsWithoutAPrinter) {
    App();
    QTemporaryDir dir;
    const std::string pdf = (dir.path() + "/out.pdf").toStdString();
    std::string error;
    {
        ScriptedDialogs script;
        EXPECT_FALSE(PrintHtml("<p>x</p>", "Annotations", &error));
        EXPECT_FALSE(error.empty());
        script.PrintToPdf(pdf);
        ASSERT_TRUE(PrintHtml("<p>&lt;b&gt;kept&lt;/b&gt;</p>", "Annotations", &error)) << error;
    }
    QFile file(QString::fromStdString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Checks the PDF signature alone: it shows that a document was written, not what its pages
    // hold.
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
}

// The shapes are drawn into separate areas of a black image, so a single pixel from each tells
// whether its call worked.
TEST(PainterCanvas, DrawsThroughQPainterWithAlphaAndSourceRectangles) {
    App();
    QImage target(40, 20, QImage::Format_ARGB32);
    target.fill(Qt::black);
    QImage picture(4, 2, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    // Columns 2 and 3 of the 4 by 2 picture turn blue while 0 and 1 stay red, so a source
    // rectangle that was ignored or misplaced would bring red into the result.
    picture.setPixel(2, 0, qRgb(0, 0, 255));
    picture.setPixel(3, 0, qRgb(0, 0, 255));
    picture.setPixel(2, 1, qRgb(0, 0, 255));
    picture.setPixel(3, 1, qRgb(0, 0, 255));
    {
        // The painter lives in its own block so that it has ended before the pixels are read.
        QPainter painter(&target);
        PainterCanvas canvas(&painter);
        // Colors are given as alpha, red, green, blue, so this one is opaque green.
        canvas.FillRect({0, 0, 10, 10}, {255, 0, 255, 0});
        canvas.FillRect({10, 0, 10, 10}, {128, 255, 255, 255});
        canvas.DrawImage(QtCanvasImage(picture), {20, 0, 10, 10}, {2, 0, 2, 2});  // blue half, stretched
        canvas.FillPolygon({{30, 0}, {40, 0}, {40, 10}, {30, 10}}, {255, 255, 0, 0});
        canvas.DrawRect({0, 12, 10, 6}, {255, 0, 0, 255});
    }
    EXPECT_EQ(target.pixel(5, 5), qRgb(0, 255, 0));
    // White at alpha 128 over black gives 255 * 128 / 255 = 128; the tolerance of 2 allows for
    // rounding in the blend.
    EXPECT_NEAR(qRed(target.pixel(15, 5)), 128, 2);
    EXPECT_EQ(target.pixel(25, 5), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(35, 5), qRgb(255, 0, 0));
    // The pixel on the left edge is blue and the one in the middle is still black: DrawRect draws
    // an outline and leaves the inside alone.
    EXPECT_EQ(target.pixel(0, 15), qRgb(0, 0, 255));
    EXPECT_EQ(target.pixel(5, 15), qRgb(0, 0, 0));
}

// A sentence wider than its rectangle is broken between words into lines
// inside it, rather than cut at both sides.
TEST(PainterCanvas, TextWiderThanItsRectangleBreaksIntoLinesInsideIt) {
    // An application of the test's own, deleted at its end: the font
    // database it opens is released with it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Declared before the application, which refers to them, so that they outlive it.
    int argc = 1;
    char name[] = "plat_gui_test";
    char* argv[] = {name, nullptr};
    auto app = std::make_unique<QApplication>(argc, argv);
    QImage target(300, 120, QImage::Format_RGB32);
    target.fill(Qt::black);
    // The image is 300 pixels wide, which leaves 100 free on either side of the rectangle. Text
    // that ran over would land there and be counted.
    const Rect layout{100, 10, 100, 100};
    {
        QPainter painter(&target);
        PainterCanvas canvas(&painter);
        TextStyle style;
        style.pixelSize = 14;
        style.color = {255, 255, 255, 255};
        style.horizontal = Align::Center;
        canvas.DrawText("ERROR: the capture device failed to open", layout, style);
    }
    // Text lines are counted as runs of lit rows: inLine remembers whether the row above was lit,
    // so a line of letters several rows high counts once, and a dark row between two lines starts
    // a new count.
    int outside = 0, lines = 0;
    bool inLine = false;
    for (int y = 0; y < target.height(); ++y) {
        bool lit = false;
        for (int x = 0; x < target.width(); ++x) {
            // Pixels with a gray value under 60 count as background, so the faintest edges of
            // smoothed letters are left out.
            if (qGray(target.pixel(x, y)) < 60) continue;
            if (x < layout.x || x >= layout.x + layout.w) ++outside;
            lit = true;
        }
        if (lit && !inLine) ++lines;
        inLine = lit;
    }
    EXPECT_EQ(outside, 0);
    // The sentence has 40 characters. At an average of 7 pixels each it needs about 280, which
    // does not fit into two lines of 100.
    EXPECT_GE(lines, 3);
}

}  // namespace
