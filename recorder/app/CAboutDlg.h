#pragma once
#include <QDialog>

// "About Ostravel" (dialog 100): the program icon, one line of text and OK.
class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
