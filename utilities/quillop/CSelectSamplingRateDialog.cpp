/*
 * Offers eight usual sampling rates in an editable combo box that opens on the caller's rate. OK
 * runs accept, which turns the text into the number Rate() returns; Cancel goes to reject, so
 * Rate() then still gives the rate passed in.
 */
#include "utilities/quillop/CSelectSamplingRateDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include "platform/fmt/c_format.h"

namespace {
constexpr int kMaxTextLength = 1024;
}  // namespace

CSelectSamplingRateDialog::CSelectSamplingRateDialog(int32_t rate, QWidget* parent) : QDialog(parent), rate_(rate) {
    setObjectName("129");
    setWindowTitle("Select the sampling rate to use when opening the ASIO driver");
    rates_ = new QComboBox;
    rates_->setObjectName("1002");
    rates_->setEditable(true);
    rates_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* text : {"8000", "11025", "16000", "22050", "44100", "48000", "88200", "96000"})
        rates_->addItem(text);
    // Comes after the items: adding the first item to an empty combo box selects it, which would
    // leave "8000" showing.
    rates_->setEditText(QString::number(rate));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rates_);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void CSelectSamplingRateDialog::accept() {
    // Cuts the text to 1024 characters before the conversion.
    rate_ = plat::Atoi(rates_->currentText().left(kMaxTextLength).toStdString());
    QDialog::accept();
}
