#pragma once
#include <QDialog>
#include <string>
#include <utility>
#include <vector>

#include "CommonLibrary/ctqHotkey.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// 366 "Hotkey Attributes": one hotkey's key, modifiers, texts and flags, on
// a working copy that the caller reads after OK. Texts the hotkey file
// cannot carry ("~", "|") are refused here, before anything is stored. A
// reserved combination is refused as soon as it is chosen, naming the
// reserved keys: the key or modifier goes back to what it was and the texts
// typed stay.
class cNewHotkeyDlg : public QDialog {
public:
    cNewHotkeyDlg(const ctqHotkey& hotkey, QWidget* parent);
    const ctqHotkey& Hotkey() const { return hotkey_; }
    void OnOk();

    // The key list: name and virtual-key code, in the list's order.
    static const std::vector<std::pair<std::string, int>>& KeyChoices();

private:
    struct Combination {
        bool ctrl = false, shift = false;
        int keyIndex = -1;
    };
    void TakeFlags();
    void OnCombinationChanged();
    // Shows the refusal when the working copy's combination is reserved.
    bool RefuseIfReserved();

    Combination chosen_;

    ctqHotkey hotkey_;
    QCheckBox *ctrl_, *shift_, *autoSubmit_, *autoTab_;
    QComboBox* key_;
    QLineEdit *speaker_, *note_;
};
