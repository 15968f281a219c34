/*
 * Shows the user guide in a top-level window of its own around a text browser. ShowGuide first
 * checks that the file opens, and only then loads it and brings the window to the front.
 */
#include "player/PlayerHelpWindow.h"

#include <QFile>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "CommonLibrary/audioVideo/AvDebugLogger.h"
#include "platform/fs/fs.h"
#include "platform/fs/path.h"
#include "platform/gui/message_box.h"

PlayerHelpWindow::PlayerHelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName("PlayerHelp");
    setWindowTitle("Tamberlo Player - User Guide");
    // An open guide does not keep the program running once its other windows are closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(640, 560);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("GuideText");
    // Links stay inside the guide; nothing is handed to another program.
    browser_->setOpenExternalLinks(false);
    browser_->setOpenLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
}

std::string PlayerHelpWindow::GuidePath() { return plat::path::Join(plat::fs::ProgramFolder(), kGuideFile); }

bool PlayerHelpWindow::ShowGuide(const std::string& path) {
    // Opened only to test that it can be read and to get the error text; the browser loads the
    // file itself.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        AvDebugLogger::getInstance()->log(3, "Pellucan: the user guide %s cannot be read: %s", path.c_str(),
                                          file.errorString().toUtf8().constData());
        plat::gui::MessageBox(parentWidget(), "The user guide cannot be found:\n" + path, "Tamberlo Player",
                              plat::gui::Buttons::Ok, plat::gui::Icon::Warning);
        return false;
    }
    // Lets relative names in the guide, such as pictures, be found in its own folder.
    browser_->setSearchPaths({QString::fromStdString(plat::path::Parent(path))});
    browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
    show();
    // show() alone would leave a guide that is already open behind other windows.
    raise();
    activateWindow();
    return true;
}
