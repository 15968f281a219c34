/*
 * Lets the user pick a camera and then one of its formats. The first dialog sends its request from
 * the constructor and fills its combo box when the answer arrives as a message, so typing is
 * possible meanwhile. The second reads the formats straight from the device, with the table row
 * serving as the format's index. In both, accept stores the choice in selected_ before closing.
 */
#include "utilities/quillop/VideoDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "CommonLibrary/DeviceInfo.h"
#include "recorder/devices/CaptureDeviceLister.h"
#include "utilities/quillop/RecordSessionSettings.h"

namespace {
constexpr uint32_t kListed = 1;
constexpr int kMaxTextLength = 1024;
constexpr int kColumnWidth = 100;

// The connection names QDialog::accept, but that slot is virtual, so OK runs the override of the
// dialog passed in and its choice is stored.
QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
}  // namespace

VideoDriverDialog::VideoDriverDialog(CaptureDeviceLister* lister, QWidget* parent) : QDialog(parent) {
    setObjectName("131");
    setWindowTitle("Video Device Drivers");
    // The handler uses status_ and drivers_, which are created further down; the request that
    // leads to it therefore stays at the end of the constructor.
    target_.On(kListed, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) {
        const auto* answer = payload.As<CaptureDeviceList>();
        // A payload of another type is ignored and the dialog goes on showing that it is listing.
        if (!answer) return intptr_t{0};
        listing_ = false;
        cameras_ = answer->cameras;
        status_->setText(cameras_.empty() ? QString::fromStdString(NoCameraText(answer->listed, answer->error))
                                          : QString());
        // Text typed while the cameras were being listed would be lost in clear(), so it is kept
        // and put back after the items are in.
        const QString typed = drivers_->currentText();
        drivers_->clear();
        for (const plat::video::Device& camera : cameras_) drivers_->addItem(QString::fromStdString(camera.name));
        // Undoes the selection of the first item that filling an empty combo box causes. It also
        // empties the edit field, so the typed text has to be restored after it.
        drivers_->setCurrentIndex(-1);
        drivers_->setEditText(typed);
        drivers_->lineEdit()->setPlaceholderText(QString());
        return intptr_t{0};
    });
    drivers_ = new QComboBox;
    drivers_->setObjectName("1008");
    drivers_->setEditable(true);
    drivers_->setInsertPolicy(QComboBox::NoInsert);
    drivers_->setMinimumWidth(320);
    auto* form = new QFormLayout;
    form->addRow("Video Driver :", drivers_);
    status_ = new QLabel;
    status_->setObjectName("status");
    status_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(status_);
    layout->addWidget(OkCancel(this));
    // With no lister, or a request that is refused, listing_ stays false, the status line stays
    // empty and a name can still be typed.
    if (lister && lister->Request(kVideoDeviceKind, target_.Id(), kListed)) {
        listing_ = true;
        drivers_->lineEdit()->setPlaceholderText(QString::fromUtf8("\u2026"));
        // Cameras can take seconds to answer.
        status_->setText(QString::fromUtf8("Looking for cameras\u2026"));
    }
}

std::string VideoDriverDialog::NoCameraText(bool listed, const std::string& error) {
    // An empty error ends the sentence with a full stop; "timed out" gives "The cameras could not
    // be listed: timed out".
    if (!listed) return "The cameras could not be listed" + (error.empty() ? std::string(".") : ": " + error);
    return "No camera was found. A camera's name can still be typed.";
}

QString VideoDriverDialog::StatusText() const { return status_->text(); }

void VideoDriverDialog::accept() {
    selected_ = drivers_->currentText().left(kMaxTextLength).toStdString();
    QDialog::accept();
}

VideoResolutionDialog::VideoResolutionDialog(chxVideoDeviceInfo* device, QWidget* parent)
    : QDialog(parent), device_(device) {
    setObjectName("132");
    setWindowTitle("Video Format and Resolution");
    const QStringList columns = {"Bit Count",  "Width",           "Height",           "Compression",
                                 "Planes",     "X Pels Per Meter", "Y Pels Per Meter", "Image Size"};
    // A null device gives an empty table, and the loop that reads headers does not run.
    const int rows = device_ ? device_->GetBitmapHeaderCount() : 0;
    formats_ = new QTableWidget(rows, static_cast<int>(columns.size()));
    formats_->setObjectName("1011");
    formats_->setHorizontalHeaderLabels(columns);
    formats_->verticalHeader()->hide();
    formats_->setShowGrid(true);
    formats_->setSelectionBehavior(QAbstractItemView::SelectRows);
    formats_->setSelectionMode(QAbstractItemView::SingleSelection);
    formats_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int c = 0; c < columns.size(); ++c) formats_->setColumnWidth(c, kColumnWidth);
    for (int r = 0; r < rows; ++r) {
        // Zeroed for each row, so nothing of the row before can show if the copy leaves a field
        // unwritten.
        BITMAPINFOHEADER h{};
        device_->CopyBitmapHeader(r, &h);
        // The order must match columns above, as both are indexed by c; a new column needs an
        // entry in each.
        const QString cells[] = {QString::number(h.biBitCount),      QString::number(h.biWidth),
                                 QString::number(h.biHeight),        QString::fromStdString(CompressionText(h.biCompression)),
                                 QString::number(h.biPlanes),        QString::number(h.biXPelsPerMeter),
                                 QString::number(h.biYPelsPerMeter), QString::number(h.biSizeImage)};
        for (int c = 0; c < columns.size(); ++c) formats_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    formats_->verticalHeader()->setDefaultSectionSize(formats_->fontMetrics().height() + 6);
    formats_->horizontalHeader()->setToolTip(columns.join(", "));
    // Every column in view beside the scroll bar.
    formats_->setMinimumSize(kColumnWidth * static_cast<int>(columns.size()) + 4 +
                                 formats_->verticalScrollBar()->sizeHint().width(),
                             260);
    connect(formats_, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(formats_);
    layout->addWidget(OkCancel(this));
}

void VideoResolutionDialog::accept() {
    const QList<QTableWidgetSelectionRange> ranges = formats_->selectedRanges();
    // Single selection of whole rows leaves at most one range, whose top row is the format's
    // index. With no row selected, selected_ stays zero and the dialog still closes as accepted.
    if (device_ && !ranges.isEmpty()) device_->CopyBitmapHeader(ranges.front().topRow(), &selected_);
    QDialog::accept();
}
