#pragma once
#include <QDialog>
#include <string>

class QLineEdit;

// "Job description" (dialog 135): one edit box (1000) for the job; the text
// is kept in a buffer of 1024 characters, so at most 1023 survive.
class JobDescriptionDialog : public QDialog {
public:
    static constexpr size_t kBufferSize = 1024;
    explicit JobDescriptionDialog(QWidget* parent = nullptr);

    void SetDescription(const std::string& text);
    std::string GetDescription() const { return description_; }
    // OK: takes the edit box into the buffer and closes.
    void accept() override;

private:
    QLineEdit* edit_;
    std::string description_;
};

// Cuts text to what a buffer of that many characters holds (one for the end).
std::string FitToBuffer(const std::string& text, size_t bufferSize);
