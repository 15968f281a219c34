/*
 * Edits a working copy of one hotkey. A changed modifier or key runs OnCombinationChanged, which
 * copies the widgets into the working copy and tests the combination. If it is allowed, chosen_
 * takes it and the key list is refilled where needed; if it is reserved, the widgets go back to
 * chosen_. The texts enter the working copy only in OnOk, after all checks have passed, so the
 * caller should read it only after the dialog was accepted.
 */
#include "utilities/lumbrot/cNewHotkeyDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "platform/fmt/c_format.h"
#include "platform/gui/focus_when_shown.h"
#include "platform/gui/message_box.h"
#include "platform/gui/virtual_keys.h"
#include "utilities/lumbrot/HotkeyEditing.h"

const std::vector<std::pair<std::string, int>>& cNewHotkeyDlg::KeyChoices() {
    // The codes come from the platform's key table, the one the recorder
    // matches pressed keys with.
    static const std::vector<std::pair<std::string, int>> choices = [] {
        std::vector<std::pair<std::string, int>> c;
        auto code = [](int qtKey, bool keypad) { return plat::gui::VirtualKeyFor(qtKey, keypad, 0, 0); };
        // Qt numbers these keys consecutively, so Key_F1 + 2 is F3; the letters and digits below
        // rely on the same.
        for (int i = 0; i < 24; ++i) c.emplace_back(plat::Format("F%d", i + 1), code(Qt::Key_F1 + i, false));
        for (int i = 0; i < 26; ++i) c.emplace_back(std::string(1, static_cast<char>('A' + i)), code(Qt::Key_A + i, false));
        for (int i = 0; i < 10; ++i) c.emplace_back(std::string(1, static_cast<char>('0' + i)), code(Qt::Key_0 + i, false));
        // Qt has no separate codes for keypad digits: Key_5 stands for both, and only the keypad
        // flag makes "NUMPAD 5" differ from "5".
        for (int i = 0; i < 10; ++i) c.emplace_back(plat::Format("NUMPAD %d", i), code(Qt::Key_0 + i, true));
        c.emplace_back("(UP)", code(Qt::Key_Up, false));
        c.emplace_back("(DOWN)", code(Qt::Key_Down, false));
        c.emplace_back("(LEFT)", code(Qt::Key_Left, false));
        c.emplace_back("(RIGHT)", code(Qt::Key_Right, false));
        return c;
    }();
    return choices;
}

cNewHotkeyDlg::cNewHotkeyDlg(const ctqHotkey& hotkey, QWidget* parent) : QDialog(parent), hotkey_(&hotkey) {
    setObjectName("366");
    setWindowTitle("Hotkey Attributes");
    // Made in the order Tab walks them: the key, the texts, the flags.
    key_ = new QComboBox;
    key_->setObjectName("1006");
    speaker_ = new QLineEdit(QString::fromStdString(hotkey_._sSpeakerText));
    speaker_->setObjectName("1007");
    note_ = new QLineEdit(QString::fromStdString(hotkey_._sEventText));
    note_->setObjectName("1010");
    auto box = [](const char* id, const char* text, bool checked) {
        auto* b = new QCheckBox(text);
        b->setObjectName(id);
        b->setChecked(checked);
        return b;
    };
    autoSubmit_ = box("1008", "Auto Submit To Database", hotkey_._bAutoSubmit);
    autoTab_ = box("1013", "Auto Tab To Event Field", hotkey_._bAutoTab);
    ctrl_ = box("1003", "Ctrl", hotkey_._bCtrl);
    shift_ = box("1005", "Shift", hotkey_._bShift);
    // These two flags play no part in the combination, so they are copied without a check.
    for (QCheckBox* b : {autoSubmit_, autoTab_}) {
        connect(b, &QCheckBox::toggled, this, [this] { TakeFlags(); });
    }
    // The combination is checked as it is chosen.
    for (QCheckBox* b : {ctrl_, shift_}) {
        connect(b, &QCheckBox::toggled, this, [this] { OnCombinationChanged(); });
    }
    // Needs ctrl_ and shift_ to exist with their ticks set, as they decide which keys are listed.
    FillKeyList(hotkey_._nKeyCode);
    connect(key_, &QComboBox::currentIndexChanged, this, [this] { OnCombinationChanged(); });
    // Read after the list is filled, since the key code comes from the selected entry. This is the
    // state the first refusal goes back to.
    chosen_ = Combination{ctrl_->isChecked(), shift_->isChecked(), ChosenKeyCode()};

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(ctrl_);
    keyRow->addWidget(shift_);
    keyRow->addWidget(new QLabel("Key:"));
    keyRow->addWidget(key_, 1);
    auto* speakerGroup = new QGroupBox("Speaker Field");
    (new QVBoxLayout(speakerGroup))->addWidget(speaker_);
    auto* noteGroup = new QGroupBox("Event Field");
    (new QVBoxLayout(noteGroup))->addWidget(note_);
    auto* ok = new QPushButton("OK");
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("2");
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(keyRow);
    layout->addWidget(speakerGroup);
    layout->addWidget(noteGroup);
    layout->addWidget(autoSubmit_);
    layout->addWidget(autoTab_);
    layout->addLayout(buttons);
    setMinimumWidth(360);
    // Set after the layouts have put the widgets into one window, as setTabOrder works only
    // between widgets of the same window.
    QWidget::setTabOrder(key_, speaker_);
    QWidget::setTabOrder(speaker_, note_);
    QWidget::setTabOrder(note_, autoSubmit_);
    QWidget::setTabOrder(autoSubmit_, autoTab_);
    QWidget::setTabOrder(autoTab_, ctrl_);
    QWidget::setTabOrder(ctrl_, shift_);
    plat::gui::FocusWhenShown(this, key_);
}

void cNewHotkeyDlg::TakeFlags() {
    hotkey_._bCtrl = ctrl_->isChecked();
    hotkey_._bShift = shift_->isChecked();
    hotkey_._bAutoSubmit = autoSubmit_->isChecked();
    hotkey_._bAutoTab = autoTab_->isChecked();
    // With no key selected the working copy keeps its earlier code. Code that tests the
    // combination must therefore look at currentIndex() too.
    if (key_->currentIndex() >= 0) hotkey_._nKeyCode = key_->currentData().toInt();
}

int cNewHotkeyDlg::ChosenKeyCode() const { return key_->currentIndex() >= 0 ? key_->currentData().toInt() : -1; }

void cNewHotkeyDlg::FillKeyList(int keepCode) {
    // Clearing and filling move the current index; unblocked, each move would run
    // OnCombinationChanged on a half-built list.
    const QSignalBlocker block(key_);
    key_->clear();
    ctqHotkey probe;
    probe._bCtrl = ctrl_->isChecked();
    probe._bShift = shift_->isChecked();
    offersReserved_ = false;
    // With nothing ticked and keepCode 116, F3 (114) is left out; with Shift ticked it is listed.
    // With nothing ticked and keepCode 114 it stays, and offersReserved_ notes that the list must
    // be refilled once another key is chosen.
    for (const auto& [name, code] : KeyChoices()) {
        probe._nKeyCode = code;
        if (hotkeyediting::IsReservedCombination(probe)) {
            if (code != keepCode) continue;
            offersReserved_ = true;
        }
        key_->addItem(QString::fromStdString(name), code);
    }
    // An empty combo box selects the first entry added to it, so the selection is always set here.
    // A code that is not listed gives -1, which leaves no key chosen.
    key_->setCurrentIndex(key_->findData(keepCode));
}

bool cNewHotkeyDlg::RefuseIfReserved() {
    // The test reads the working copy, so the widgets are copied into it first.
    TakeFlags();
    if (key_->currentIndex() < 0 || !hotkeyediting::IsReservedCombination(hotkey_)) return false;
    plat::gui::MessageBox(this, hotkeyediting::ReservedMessage(), "", plat::gui::Buttons::Ok,
                          plat::gui::Icon::Warning);
    return true;
}

void cNewHotkeyDlg::OnCombinationChanged() {
    if (!RefuseIfReserved()) {
        // Compared before chosen_ is overwritten, or no change would be seen.
        const bool modifiersChanged = ctrl_->isChecked() != chosen_.ctrl || shift_->isChecked() != chosen_.shift;
        chosen_ = Combination{ctrl_->isChecked(), shift_->isChecked(), ChosenKeyCode()};
        // The keys offered follow the modifiers (and a reserved key that
        // came with the hotkey goes once another is chosen).
        if (modifiersChanged || offersReserved_) FillKeyList(chosen_.keyCode);
        return;
    }
    // Back to the combination chosen before; the typed texts and flags stay.
    {
        // Ticking Ctrl with F chosen ends here: the tick goes off and F stays. The list was last
        // filled for the modifiers in chosen_, so its key is still found. Unblocked, the first
        // widget put back would start another check with the others not yet restored.
        const QSignalBlocker blockCtrl(ctrl_), blockShift(shift_), blockKey(key_);
        ctrl_->setChecked(chosen_.ctrl);
        shift_->setChecked(chosen_.shift);
        key_->setCurrentIndex(key_->findData(chosen_.keyCode));
    }
    // The check had already copied the refused combination into the working copy; this replaces it
    // with the restored one.
    TakeFlags();
}

void cNewHotkeyDlg::OnOk() {
    // The texts stay in locals until the end, so a refusal below leaves the earlier ones in the
    // working copy.
    const std::string speaker = speaker_->text().toStdString();
    const std::string note = note_->text().toStdString();
    if (!ctqHotkey::IsStorableText(speaker) || !ctqHotkey::IsStorableText(note)) {
        plat::gui::MessageBox(this, hotkeyediting::kSeparatorText, "", plat::gui::Buttons::Ok,
                              plat::gui::Icon::Warning);
        return;
    }
    TakeFlags();
    // Happens when the hotkey's code is not among KeyChoices and the user has picked no other.
    if (key_->currentIndex() < 0) {
        plat::gui::MessageBox(this, "Choose the hotkey's key.", "", plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        return;
    }
    // A reserved combination that came with the hotkey (a file written by
    // hand) is refused too.
    if (RefuseIfReserved()) return;
    hotkey_._sSpeakerText = speaker;
    hotkey_._sEventText = note;
    accept();
}
