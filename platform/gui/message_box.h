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
// counts as Cancel, or No when there is no Cancel). Enter presses the
// default button: defaultAnswer (kIdNo, say, where one key must not end
// something that cannot be taken back), or the first button when 0; every
// button stays one click or its Alt key ("&Yes": Alt+Y) away. Every message
// box of the suite goes through here, so a test can script it
// (ScriptedDialogs).
int MessageBox(QWidget* parent, const std::string& text, const std::string& caption = std::string(),
               Buttons buttons = Buttons::Ok, Icon icon = Icon::None, int defaultAnswer = 0);
// The button Enter presses in such a box.
int DefaultAnswer(Buttons buttons, int defaultAnswer);

// Lets the user choose an existing folder; false when cancelled. start is
// where the picker opens; a start that is empty or no folder gives the
// user's home folder, never the program's working folder.
bool PickFolder(QWidget* parent, const std::string& title, const std::string& start, std::string* chosen);

// The program is ending on a termination signal (Application calls this
// before its handler, on the GUI thread): no one is there to answer a box.
// From now on MessageBox shows nothing, logs its question (plat::diag) and
// gives the answer closing the box would give; the pickers are cancelled;
// every dialog open now, and any shown later, is rejected (its question
// logged too), so the close goes on in order whatever box was open.
void BeginEnding();
bool Ending();

// While one of these lives (on the GUI thread), MessageBox, PickFolder and
// the file pickers (file_pickers.h) show nothing: they record what they were
// asked and give the answers queued here in advance, oldest first. Without a
// queued answer a message box gets its default button (as Enter would) and a
// picker is cancelled. Printing (printing.h) goes to the PDF file named here instead
// of a printer, or fails when none is named.
class ScriptedDialogs {
public:
    struct Shown {
        std::string text;
        std::string caption;
        Buttons buttons;
        int defaultAnswer;  // the button Enter presses
    };
    // A file picker's answer: the path and the 1-based filter chosen.
    struct ChosenFile {
        std::string path;
        int filter = 1;
    };

    ScriptedDialogs();
    ~ScriptedDialogs();
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    void Answer(int answer) { answers_.push_back(answer); }
    // nullopt scripts a cancel.
    void ChooseFolder(std::optional<std::string> folder) { folders_.push_back(std::move(folder)); }
    // nullopt scripts a cancel.
    void ChooseFile(std::optional<ChosenFile> file) { files_.push_back(std::move(file)); }
    void PrintToPdf(std::string path) { pdfPath_ = std::move(path); }
    const std::vector<Shown>& Messages() const { return shown_; }
    const std::vector<std::string>& FolderTitles() const { return folderTitles_; }
    // Where each folder picker opened.
    const std::vector<std::string>& FolderStarts() const { return folderStarts_; }
    // The title and the filters ("Name (pattern)", ";;"-joined) of each file
    // picker shown.
    const std::vector<std::string>& FilePickers() const { return filePickers_; }
    const std::string& PdfPath() const { return pdfPath_; }

    static ScriptedDialogs* Active();
    int Take(const std::string& text, const std::string& caption, Buttons buttons, int defaultAnswer = 0);
    bool TakeFolder(const std::string& title, const std::string& start, std::string* chosen);
    bool TakeFile(const std::string& picker, ChosenFile* chosen);

private:
    std::deque<int> answers_;
    std::deque<std::optional<std::string>> folders_;
    std::vector<Shown> shown_;
    std::vector<std::string> folderTitles_;
    std::vector<std::string> folderStarts_;
    std::deque<std::optional<ChosenFile>> files_;
    std::vector<std::string> filePickers_;
    std::string pdfPath_;
    ScriptedDialogs* previous_;
};

}  // namespace plat::gui
