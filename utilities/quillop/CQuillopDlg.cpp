/*
 * Shows the devices of one driver type and hands back the name the user picks. The constructor
 * builds the window and posts itself a message, which leads to Refresh. Refresh asks the lister,
 * whose answer arrives later as a second message, and OnListed fills the list and the status line
 * from it. Closing with OK goes through accept, which stores the chosen name before the dialog
 * ends, so the caller can read it once exec returns.
 */
#include "utilities/quillop/CQuillopDlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/gui/message_box.h"
#include "recorder/devices/CaptureDeviceLister.h"

namespace {
constexpr uint32_t kRefresh = 1;
// Given to the lister with the dialog's target id, as the message its answer comes back under.
constexpr uint32_t kListed = 2;
constexpr int kMaxNameLength = 256;
}  // namespace

CQuillopDlg::CQuillopDlg(std::string kind, bool loopback, CaptureDeviceLister* lister, QWidget* parent)
    : QDialog(parent), kind_(std::move(kind)), loopback_(loopback), lister_(lister) {
    setObjectName("102");
    setWindowTitle("Configure Audio Device");
    // Both handlers are set before the constructor posts kRefresh, so no message can come in
    // without one.
    target_.On(kRefresh, [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload&) {
        Refresh();
        return intptr_t{0};
    });
    target_.On(kListed,
               [this](plat::msg::WParam, plat::msg::LParam, plat::msg::Payload& payload) { return OnListed(payload); });

    auto* caption = new QLabel("Compatible Audio Capture Devices");
    list_ = new QTreeWidget;
    list_->setObjectName("1000");
    list_->setColumnCount(1);
    list_->setHeaderLabels({QString::fromStdString(ColumnTitle(kind_, loopback_))});
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setMinimumSize(360, 180);
    auto* refresh = new QPushButton("Refresh");
    refresh->setObjectName("1001");
    connect(refresh, &QPushButton::clicked, this, [this] { Refresh(); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->addButton(refresh, QDialogButtonBox::ActionRole);
    // accept is virtual, so this connection reaches the override below, and OK and a double click
    // pass the same check.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
    status_ = new QLabel;
    status_->setObjectName("status");
    status_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption);
    layout->addWidget(list_);
    layout->addWidget(status_);
    layout->addWidget(buttons);
    // The list fills once the dialog is up.
    plat::msg::PostMessage(target_.Id(), kRefresh, 0, 0);
}

// Any kind but WASAPI gets the ASIO title, and loopback then makes no difference.
std::string CQuillopDlg::ColumnTitle(const std::string& kind, bool loopback) {
    if (kind == "WASAPI") return loopback ? "WASAPI Loopback Device Name" : "WASAPI Device Name";
    return "ASIO Device Name";
}

// Tells a failed listing from one that found nothing. For ASIO with listed false and the error
// "timeout" it gives "The installed ASIO drivers could not be listed: timeout"; without an error
// text the sentence ends in a full stop.
std::string CQuillopDlg::EmptyListText(const std::string& kind, bool loopback, bool listed, const std::string& error) {
    const bool server = kind == "WASAPI";
    if (!listed) {
        return std::string(server ? "The sound server could not be asked for its devices"
                                  : "The installed ASIO drivers could not be listed") +
               (error.empty() ? "." : ": " + error);
    }
    if (server) {
        return loopback ? "The sound server has no output whose sound could be recorded."
                        : "The sound server has no input (no microphone or line in is connected or enabled).";
    }
    return "No ASIO driver is installed.";
}

void CQuillopDlg::Refresh() {
    const std::string listed = kind_ == "WASAPI" ? "WASAPI" : "ASIO";
    // Without a lister, or when the request is not taken, the old list and status stay as they
    // are.
    if (lister_ && lister_->Request(listed, target_.Id(), kListed)) {
        listing_ = true;
        status_->setText("Listing the devices\u2026");
    }
}

intptr_t CQuillopDlg::OnListed(plat::msg::Payload& payload) {
    const auto* answer = payload.As<CaptureDeviceList>();
    // A payload of another type is ignored and leaves the list alone.
    if (!answer) return 0;
    listing_ = false;
    std::vector<std::string> names = answer->devices;
    if (kind_ == "WASAPI" && loopback_) names = answer->loopbacks;
    // The list says why it holds nothing to choose.
    status_->setText(names.empty() || !answer->listed
                         ? QString::fromStdString(EmptyListText(kind_, loopback_, answer->listed, answer->error))
                         : QString());
    // Added after the status is set, so a WASAPI list without devices still says why while
    // offering "none" as a choice.
    if (kind_ == "WASAPI") names.push_back("none");
    // Clearing deletes the old rows and the selection with them, so after a refresh the user has
    // to select again.
    list_->clear();
    for (const std::string& name : names) list_->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(name)}));
    return 0;
}

QString CQuillopDlg::StatusText() const { return status_->text(); }

std::vector<std::string> CQuillopDlg::Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) names.push_back(list_->topLevelItem(i)->text(0).toStdString());
    return names;
}

// Streaming has no device to choose and closes without a selection, leaving selected_ as it was.
// For other kinds, no selected row or an empty name brings up a message and the dialog stays open.
void CQuillopDlg::accept() {
    if (kind_ == "Streaming") {
        QDialog::accept();
        return;
    }
    const QList<QTreeWidgetItem*> rows = list_->selectedItems();
    const std::string text = rows.isEmpty() ? std::string() : rows.front()->text(0).left(kMaxNameLength).toStdString();
    if (text.empty()) {
        plat::gui::MessageBox(this, "You must first select a valid ASIO device, or choose cancel to exit.",
                              "Quillop");
        return;
    }
    selected_ = text;
    QDialog::accept();
}
