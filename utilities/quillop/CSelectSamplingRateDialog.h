#pragma once
#include <QDialog>
#include <cstdint>

class QComboBox;

// "Select the sampling rate to use when opening the ASIO driver": an
// editable list (1002) of the usual rates showing the current one; OK takes
// the text's leading number as typed (any value).
class CSelectSamplingRateDialog : public QDialog {
public:
    explicit CSelectSamplingRateDialog(int32_t rate, QWidget* parent = nullptr);

    int32_t Rate() const { return rate_; }
    QComboBox* RateBox() const { return rates_; }
    void accept() override;

private:
    int32_t rate_;
    QComboBox* rates_;
};
