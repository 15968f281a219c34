/*
 * Builds a small fixed-size dialog with the program icon, a version line and an OK button that
 * closes it. All of it happens in the constructor.
 */
#include "recorder/app/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/gui/artwork_sizes.h"
#include "platform/gui/window_shape.h"
#include "CommonLibrary/chxWinApp.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("100");
    setWindowTitle("About Ostravel");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    const QImage picture = plat::gui::LoadPicture(plat::gui::GraphicsFolder() + artwork::kIconFile);
    // If the picture cannot be loaded, the label stays empty and the text still shows.
    if (!picture.isNull()) icon->setPixmap(QPixmap::fromImage(picture.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    row->addWidget(icon);
    const std::string version = chxWinApp::GetHXVersion();
    // An empty version string is shown as 1.0.
    auto* text = new QLabel(QString::fromStdString("Ostravel, Version " + (version.empty() ? std::string("1.0") : version)));
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Runs last, since the size hint depends on the finished layout; 300 by 110 is the minimum.
    setFixedSize(sizeHint().expandedTo(QSize(300, 110)));
}
