#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace plat::gui {

// Answers, with the numbers programs store and compare.
enum Answer { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Error, Question };

// Shows a modal message box and returns the button pressed (closing it
// counts as Cancel, or No when there is no Cancel). Every message box of the
// suite goes through here, so a test can script it (ScriptedDialogs).
int MessageBox(QWidget* parent, const std::string& text, const std::string& caption = std::string(),
               Buttons buttons = Buttons::Ok, Icon icon = Icon::None);

// Lets the user choose an existing folder; false when cancelled. start is
// where the picker opens.
bool PickFolder(QWidget* parent, const std::string& title, const std::string& start, std::string* chosen);

// While one of these lives (on the GUI thread), MessageBox and PickFolder
// show nothing: they record what they were asked and give the answers queued
// here in advance, oldest first. Without a queued answer a message box gets
// its first button and a folder picker is cancelled.
class ScriptedDialogs {
public:
    struct Shown {
        std::string text;
        std::string caption;
        Buttons buttons;
    };

    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void Answer(int answer) { answers_.push_back(answer); }
    // nullopt scripts a cancel.
    void ChooseFolder(std::optional<std::string> folder) { folders_.push_back(std::move(folder)); }
    const std::vector<Shown>& Messages() const { return shown_; }
    const std::vector<std::string>& FolderTitles() const { return folderTitles_; }

    static ScriptedDialogs* Active();
    int Take(const std::string& text, const std::string& caption, Buttons buttons);
    bool TakeFolder(const std::string& title, std::string* chosen);

private:
    std::deque<int> answers_;
    std::deque<std::optional<std::string>> folders_;
    std::vector<Shown> shown_;
    std::vector<std::string> folderTitles_;
    ScriptedDialogs* previous_;
};

}  // namespace plat::gui
