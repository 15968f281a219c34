/*
 * Builds the About dialog and the release line it shows. The line's stamp is made by taking a
 * compiler-style date apart, working out the weekday and printing the parts in a new order. A date
 * that cannot be parsed is shown as it came.
 */
#include "player/PlayerAboutDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "platform/gui/window_shape.h"

namespace {
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// 0 Sunday; Sakamoto's method for the Gregorian calendar.
int Weekday(int year, int month, int day) {
    // Indexed by month - 1, so the month must be 1 to 12; StampFrom checks that first.
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, so a leap day takes effect only from March.
    // For 1 December 2025 the sum is 2025 + 506 - 20 + 5 + 4 + 1 = 2521, and 2521 % 7 = 1, Monday.
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}
}  // namespace

std::string PlayerAboutDialog::StampFrom(const char* compilerDate, const char* compilerTime) {
    char monthName[4] = {};
    int day = 0, year = 0;
    // %3s stores at most three letters and the terminator, which just fills monthName.
    if (std::sscanf(compilerDate, "%3s %d %d", monthName, &day, &year) != 3) return compilerDate;
    int month = 0;
    for (int i = 0; i < 12; ++i) {
        if (std::strcmp(monthName, kMonths[i]) == 0) month = i + 1;
    }
    // month is still 0 when no name matched, and would index before the start of both tables
    // below.
    if (month == 0 || day < 1 || day > 31) return compilerDate;
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %s %d", kWeekdays[Weekday(year, month, day)], kMonths[month - 1], day,
                  compilerTime, year);
    return text;
}

std::string PlayerAboutDialog::BuildStamp() { return StampFrom(PLAYER_BUILD_DATE, PLAYER_BUILD_TIME); }

std::string PlayerAboutDialog::ReleaseText() { return "Release 4.1.6 Built " + BuildStamp(); }

PlayerAboutDialog::PlayerAboutDialog(QWidget* owner) : QDialog(owner) {
    setObjectName("103");
    setWindowTitle("About");
    // At least 230 x 75 dialog units of the 8-point system font; wider
    // when the desktop's font needs it for the texts.
    setMinimumSize(345, 122);

    auto* icon = new QLabel(this);
    icon->setObjectName("107");
    const QImage picture = plat::gui::LoadPicture(plat::gui::GraphicsFolder() + "Player/Pellucan.png");
    // Without a picture the label stays empty but keeps its fixed size, so the texts do not shift.
    if (!picture.isNull()) icon->setPixmap(QPixmap::fromImage(picture).scaled(32, 32, Qt::KeepAspectRatio,
                                                                             Qt::SmoothTransformation));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* product = new QLabel("Tamberlo Player", this);
    auto* purpose = new QLabel("Plays, copies and seals recorded hearings", this);
    auto* release = new QLabel(QString::fromStdString(ReleaseText()), this);
    release->setObjectName("1034");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addWidget(purpose);
    texts->addWidget(release);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(texts, 1);
    top->addWidget(ok, 0, Qt::AlignTop);
    setLayout(top);
    // Taken once the layout holds all its widgets, since the hint depends on them. Width and
    // height are compared separately: a hint of 400 x 100 gives 400 x 122.
    setFixedSize(sizeHint().expandedTo(minimumSize()));
}
