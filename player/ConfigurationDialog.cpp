/*
 * Lets the user edit a copy of the player's configuration together with the meter refresh
 * interval. The constructor fills the widgets from the members, and accept() is the one place that
 * reads them back, so cancelling leaves both members as they were passed in. Browse() changes only
 * the text of the path field, which counts like typed text until OK.
 */
#include "player/ConfigurationDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/gui/message_box.h"

namespace {

// Passing the size converts the whole string, even past an embedded zero byte.
QString Text(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLineEdit* Edit(QWidget* parent, const char* id, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(id);
    // The whole text is kept, however long; the field scrolls.
    edit->setMaxLength(1 << 24);
    return edit;
}

}  // namespace

ConfigurationDialog::ConfigurationDialog(QWidget* parent, PlayerConfiguration configuration,
                                         int meterRefreshMilliseconds)
    : QDialog(parent), configuration_(std::move(configuration)), meterRefreshMilliseconds_(meterRefreshMilliseconds) {
    setObjectName("129");
    setWindowTitle("Configuration");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    root_ = Edit(this, "1000", Text(configuration_.rootPath));
    // Shows the start of a long path; otherwise the field would scroll to its end.
    root_->setCursorPosition(0);
    auto* browse = new QPushButton("Browse...", this);
    browse->setObjectName("1002");
    grid->addWidget(new QLabel("Default Browse Location :", this), 0, 0);
    grid->addWidget(root_, 0, 1);
    grid->addWidget(browse, 0, 2);

    refresh_ = Edit(this, "1004", QString::number(meterRefreshMilliseconds_));
    grid->addWidget(new QLabel("Live Media Refresh Rate : ", this), 1, 0);
    grid->addWidget(refresh_, 1, 1);
    grid->addWidget(new QLabel("Milliseconds", this), 1, 2);

    stayOnTop_ = new QCheckBox("Always on top", this);
    stayOnTop_->setObjectName("1032");
    stayOnTop_->setChecked(configuration_.stayOnTop);
    autoRefresh_ = new QCheckBox("Refresh content from a live recording", this);
    autoRefresh_->setObjectName("1042");
    autoRefresh_->setChecked(configuration_.autoRefresh);
    grid->addWidget(stayOnTop_, 2, 1);
    grid->addWidget(autoRefresh_, 3, 1);

    auto* pedal = new QGroupBox("Pedal Control Configuration", this);
    auto* pedalLayout = new QGridLayout(pedal);
    rewindOnPlay_ = Edit(pedal, "1005", QString::number(configuration_.rewindOnPlaySeconds));
    pedalLayout->addWidget(new QLabel("Rewind on Play (seconds):", pedal), 0, 0);
    pedalLayout->addWidget(rewindOnPlay_, 0, 1);
    pedalLayout->addWidget(new QLabel("Pedal Positions:", pedal), 1, 0, Qt::AlignTop);
    auto* positions = new QVBoxLayout;
    // Radio buttons with the same parent exclude each other, so checking one clears the others.
    // The index i is also the orientation value that accept() stores.
    for (int i = 0; i < 3; ++i) {
        pedals_[i] = new QRadioButton(kPedalTexts[i], pedal);
        pedals_[i]->setObjectName(QString::number(1059 + i));
        positions->addWidget(pedals_[i]);
    }
    const int orientation = configuration_.pedalOrientation;
    // Any value other than 1 or 2, such as -1 or 7, selects the first button. One button is
    // therefore checked from the start, and pressing OK replaces such a value with the position
    // selected.
    pedals_[orientation == 1 || orientation == 2 ? orientation : 0]->setChecked(true);
    pedalLayout->addLayout(positions, 1, 1);
    layout->addWidget(pedal);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // button() returns null for a button the box was not created with, so these names depend on
    // the Ok and Cancel flags above.
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &ConfigurationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ConfigurationDialog::reject);
    connect(browse, &QPushButton::clicked, this, &ConfigurationDialog::Browse);
    resize(654, 318);
}

void ConfigurationDialog::Browse() {
    std::string chosen;
    // A cancelled picker empties the field.
    if (!plat::gui::PickFolder(this, "Please, select a folder", root_->text().toStdString(), &chosen)) chosen.clear();
    root_->setText(Text(chosen));
}

// Overwrites only the fields this dialog shows; anything else in configuration_ keeps the value it
// was constructed with.
void ConfigurationDialog::accept() {
    configuration_.rootPath = root_->text().toStdString();
    // atol reads the leading number and ignores what follows, so "250 ms" gives 250, while an
    // empty field or plain words give 0.
    meterRefreshMilliseconds_ = static_cast<int>(std::atol(refresh_->text().toStdString().c_str()));
    configuration_.stayOnTop = stayOnTop_->isChecked();
    configuration_.autoRefresh = autoRefresh_->isChecked();
    configuration_.rewindOnPlaySeconds = RewindOnPlayFromText(rewindOnPlay_->text().toStdString());
    for (int i = 0; i < 3; ++i) {
        if (pedals_[i]->isChecked()) configuration_.pedalOrientation = i;
    }
    // Comes last because it ends exec(), after which the caller may read the results.
    QDialog::accept();
}
