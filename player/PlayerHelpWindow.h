#pragma once
#include <QWidget>
#include <string>

class QTextBrowser;

// The player's own help window: the user guide (an HTML file installed
// beside the program) in a text browser whose links move within the guide.
// Nothing outside the program is started, so help works offline and on a
// desktop without a web browser.
class PlayerHelpWindow : public QWidget {
public:
    static constexpr const char* kGuideFile = "PellucanGuide.html";

    explicit PlayerHelpWindow(QWidget* owner);

    // Where the guide is looked for: beside the program.
    static std::string GuidePath();
    // Loads the guide from path and shows the window in front; a guide that
    // cannot be read is a message box (owner as its parent) and false.
    bool ShowGuide(const std::string& path = GuidePath());
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};
