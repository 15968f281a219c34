#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommonLibrary/audioVideo/annotations/ArchiveSessionSet.h"
#include "player/AnnotationSearch.h"
#include "platform/gui/background_worker.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// "Search current session" (dialog 142): OK searches the open session from
// its first annotation; a hit is handed to showRow and closes the dialog,
// no hit says "Text not found!" and the dialog stays for another try.
class SearchSessionDialog : public QDialog {
public:
    SearchSessionDialog(QWidget* parent, AnnotationSearch* search, const player::ChxSession* session,
                        std::function<void(int row)> showRow);
    void accept() override;

private:
    AnnotationSearch* search_;
    const player::ChxSession* session_;
    std::function<void(int)> showRow_;
    QLineEdit* text_;
    QLabel* notFound_;
};

// "Search All Sessions" (dialog 143): "Search" (1035) lists every session
// below the root path whose annotations hold the text, one line each
// ("<location>, recorded on MM/DD/YYYY"), each keeping its session as item
// data. The search runs on the dialog's worker while the dialog says it is
// searching. "Open Session" (1039) is off after each new search until a line
// is chosen; it ends the dialog with 1039 and Chosen() holds the session,
// which the window then opens.
class SearchAllSessionsDialog : public QDialog {
public:
    static constexpr int kOpenSession = 1039;

    SearchAllSessionsDialog(QWidget* parent, AnnotationSearch* search, std::string rootPath);
    ~SearchAllSessionsDialog() override;

    const std::optional<ArchivedSessionEntry>& Chosen() const { return chosen_; }
    bool Searching() const { return worker_.Busy(); }
    void done(int result) override;

    // "<location>, recorded on MM/DD/YYYY".
    static std::string ResultLine(const ArchivedSessionEntry& entry);

private:
    void Search();
    void OpenSession();

    plat::gui::BackgroundWorker worker_{"sessionSearch"};
    AnnotationSearch* search_;
    std::string rootPath_;
    std::optional<ArchivedSessionEntry> chosen_;
    // The sessions of the lines shown; each line keeps its index as data.
    std::vector<ArchivedSessionEntry> found_;
    uint64_t generation_ = 0;
    QLineEdit* text_;
    QListWidget* results_;
    QPushButton* searchButton_;
    QPushButton* open_;
    QLabel* status_;
};
