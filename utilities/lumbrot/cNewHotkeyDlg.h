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
// cannot carry ("~", "|") are refused here, before anything is stored. The
// key list offers only keys that make no reserved combination with the
// modifiers ticked (F3 alone is not offered, Shift+F3 is); a modifier that
// would make one with the chosen key is refused as soon as it is ticked,
// naming the reserved keys: the tick goes back and the texts and flags
// typed stay. A reserved combination that came with the hotkey (a file
// written by hand) is shown as it is and refused at OK.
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
        int keyCode = -1;  // none chosen
    };
    void TakeFlags();
    void OnCombinationChanged();
    // Fills the key list for the ticked modifiers, keepCode (when listed at
    // all) offered and selected whatever it makes.
    void FillKeyList(int keepCode);
    int ChosenKeyCode() const;
    // Shows the refusal when the working copy's combination is reserved.
    bool RefuseIfReserved();

    Combination chosen_;
    bool offersReserved_ = false;  // the list holds the hotkey's own reserved key

    ctqHotkey hotkey_;
    QCheckBox *ctrl_, *shift_, *autoSubmit_, *autoTab_;
    QComboBox* key_;
    QLineEdit *speaker_, *note_;
};
