// "Configuration": its fields from the settings, what OK takes, Cancel, and
// the folder picker.
#include "player/ConfigurationDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/gui/message_box.h"
#include "player/kit/tests/KitTestApp.h"

namespace {

// Finds the dialog's widgets by object name, so the tests can read and drive them as a user would
// without reaching into the dialog's members. findChild gives null when no child has both the name
// and the type asked for. The pointers are borrowed from the dialog, so a Fields must not be used
// once its dialog is gone.
struct Fields {
    explicit Fields(ConfigurationDialog& d)
        : root(d.findChild<QLineEdit*>("1000")),
          refresh(d.findChild<QLineEdit*>("1004")),
          rewindOnPlay(d.findChild<QLineEdit*>("1005")),
          stayOnTop(d.findChild<QCheckBox*>("1032")),
          autoRefresh(d.findChild<QCheckBox*>("1042")),
          browse(d.findChild<QPushButton*>("1002")),
          ok(d.findChild<QPushButton*>("1")),
          cancel(d.findChild<QPushButton*>("2")) {
        // The buttons are named 1059, 1060 and 1061 in order, so an index here is also the
        // pedalOrientation value it stands for.
        for (int i = 0; i < 3; ++i) pedals[i] = d.findChild<QRadioButton*>(QString::number(1059 + i));
    }
    QLineEdit* root;
    QLineEdit* refresh;
    QLineEdit* rewindOnPlay;
    QCheckBox* stayOnTop;
    QCheckBox* autoRefresh;
    QPushButton* browse;
    QPushButton* ok;
    QPushButton* cancel;
    QRadioButton* pedals[3];
};

TEST(ConfigurationDialogTest, ShowsTheSettingsWithALongRootWholeAndThePedalPositions) {
    PlayerConfiguration config;
    // A slash and 1999 letters make a path of 2000 characters, so a length limit below that in the
    // field would show up as a mismatch.
    config.rootPath = "/" + std::string(1999, 'r');
    config.stayOnTop = true;
    config.autoRefresh = false;
    config.rewindOnPlaySeconds = 7;
    config.pedalOrientation = 1;
    // The meter refresh, 20 ms here, is passed beside the configuration and read back through
    // MeterRefreshMilliseconds, not as part of PlayerConfiguration.
    ConfigurationDialog dialog(nullptr, config, 20);
    Fields f(dialog);
    // An ASSERT, so that a missing widget ends the test here instead of being dereferenced below.
    ASSERT_TRUE(f.root && f.refresh && f.rewindOnPlay && f.stayOnTop && f.autoRefresh && f.browse && f.ok && f.cancel);
    EXPECT_EQ(dialog.windowTitle(), "Configuration");
    EXPECT_EQ(f.root->text().toStdString(), config.rootPath);
    EXPECT_EQ(f.refresh->text(), "20");
    EXPECT_EQ(f.rewindOnPlay->text(), "7");
    EXPECT_TRUE(f.stayOnTop->isChecked());
    EXPECT_FALSE(f.autoRefresh->isChecked());
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(f.pedals[i], nullptr);
        EXPECT_EQ(f.pedals[i]->text().toStdString(), ConfigurationDialog::kPedalTexts[i]);
        EXPECT_EQ(f.pedals[i]->isChecked(), i == 1);
        // The dialog has not been shown yet, so isVisible would be false for every button;
        // isVisibleTo tells whether the button would appear along with the dialog.
        EXPECT_TRUE(f.pedals[i]->isVisibleTo(&dialog));
    }
    // OK keeps the long root whole.
    f.ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Configuration(), config);

    // An orientation out of range shows the first layout.
    config.pedalOrientation = 7;
    config.rootPath = "/home/clerk/Recorded Content";
    ConfigurationDialog other(nullptr, config, 20);
    Fields g(other);
    EXPECT_TRUE(g.pedals[0]->isChecked());
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.grab().save(kittest::ScreenshotPath("pellucan-dialog-129.png"));
}

TEST(ConfigurationDialogTest, OkTakesTheFieldsAndRewindOnPlayOutOfRangeBecomesFive) {
    // 1 and 60 are the ends of the accepted range and are kept; 0 and 61 lie just outside it, and
    // "x" is no number.
    const std::pair<const char*, int> cases[] = {{"0", 5}, {"61", 5}, {"x", 5}, {"60", 60}, {"1", 1}};
    for (const auto& [typed, saved] : cases) {
        SCOPED_TRACE(typed);
        // Each case needs its own dialog, because result() would otherwise still hold Accepted
        // from the case before.
        ConfigurationDialog dialog(nullptr, PlayerConfiguration{}, 20);
        Fields f(dialog);
        f.root->setText("/srv/archive");
        f.refresh->setText("abc");
        f.rewindOnPlay->setText(typed);
        f.stayOnTop->setChecked(true);
        f.autoRefresh->setChecked(false);
        f.pedals[2]->setChecked(true);
        f.ok->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        const PlayerConfiguration& c = dialog.Configuration();
        EXPECT_EQ(c.rootPath, "/srv/archive");
        // Text that is no number gives 0 here, unlike the rewind field with its fallback of 5. The
        // dialog started with 20, so 0 also shows that the field was read.
        EXPECT_EQ(dialog.MeterRefreshMilliseconds(), 0);
        EXPECT_EQ(c.rewindOnPlaySeconds, saved);
        EXPECT_TRUE(c.stayOnTop);
        EXPECT_FALSE(c.autoRefresh);
        EXPECT_EQ(c.pedalOrientation, 2);
    }
}

TEST(ConfigurationDialogTest, CancelChangesNothingAndACancelledPickerEmptiesTheRoot) {
    PlayerConfiguration config;
    config.rootPath = "/srv/archive";
    ConfigurationDialog dialog(nullptr, config, 20);
    Fields f(dialog);
    // The scripted answers are used in the order they are queued, one for each click on the browse
    // button; nullopt plays a cancelled picker.
    plat::gui::ScriptedDialogs script;
    script.ChooseFolder("/srv/other");
    script.ChooseFolder(std::nullopt);
    f.browse->click();
    EXPECT_EQ(f.root->text(), "/srv/other");
    f.browse->click();
    EXPECT_EQ(f.root->text(), "");
    EXPECT_EQ(script.FolderTitles(),
              (std::vector<std::string>{"Please, select a folder", "Please, select a folder"}));
    f.rewindOnPlay->setText("30");
    f.cancel->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // By now the root field is empty and the rewind field says 30, so equality shows that neither
    // edit got past Cancel.
    EXPECT_EQ(dialog.Configuration(), config);
    EXPECT_EQ(dialog.MeterRefreshMilliseconds(), 20);
}

}  // namespace
