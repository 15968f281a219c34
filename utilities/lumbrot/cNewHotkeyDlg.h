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
// cannot carry ("~", "|") are refused here, before anything is stored.
class cNewHotkeyDlg : public QDialog {
public:
    cNewHotkeyDlg(const ctqHotkey& hotkey, QWidget* parent);
    const ctqHotkey& Hotkey() const { return hotkey_; }
    void OnOk();

    // The key list: name and virtual-key code, in the list's order.
    static const std::vector<std::pair<std::string, int>>& KeyChoices();

private:
    void TakeFlags();

    ctqHotkey hotkey_;
    QCheckBox *ctrl_, *shift_, *autoSubmit_, *autoTab_;
    QComboBox* key_;
    QLineEdit *speaker_, *note_;
};
