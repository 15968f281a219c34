// One player's annotation desk over a day database that other programs write
// too, driven at random as a user would: typing entries, editing and
// deleting its own, reloading, and the window's 200 ms watch. Every step is
// written to a log before it is tried and again once it has been saved, so
// that a test can tell what must be in the file after the other programs
// and a kill -9 had their turn.
//
//   player_day_driver <archive root> <location> <YYYYMMDD> <name> <log> <seed> <stop file>
//
// The entries are "<name>-<n> v<version>" by the speaker <name>, stamped at
// a random second between 08:00 and 18:00 UTC of the day. Log lines:
//   try add <id> <ts> / done add <id> <ts>
//   try edit <id> <version> / done edit <id> <version>
//   try delete <id> / done delete <id>
//   message <caption>: <text>        (any box the desk showed)
// It ends (exit 0) once the stop file exists and its last reload is in.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CommonLibrary/WallClockTime.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"
#include "platform/gui/message_box.h"
#include "player/AnnotationDesk.h"
#include "player/AnnotationDetailsDialog.h"
#include "player/kit/chxAnnotationsList.h"
#include "player/tests/DeskWidgets.h"

namespace {

// Lines reach the kernel at once (no buffer of ours), so a kill -9 right
// after a step leaves its line in the file.
class StepLog {
public:
    explicit StepLog(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {}
    ~StepLog() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    void Line(const std::string& text) {
        const std::string line = text + "\n";
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::perror("log");
    }

private:
    int fd_;
};

struct Driver : playertest::DeskWidgets {
    std::string name;
    StepLog* log;
    std::mt19937 random;
    double dayStart = 0;  // 08:00 UTC
    std::map<std::string, int> versions;  // own entries (this run) and their versions
    int next = 1;

    plat::gui::ScriptedDialogs script;
    size_t messagesLogged = 0;

    int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }

    // The row of an own entry, by its id; -1 when the list does not hold it.
    int RowOf(const std::string& id) const {
        const player::ChxSession& s = desk->Session();
        for (int i = 0; i < s.GetAnnotationCount(); ++i) {
            const std::string& e = s.GetAnnotation(i)->event;
            if (e.rfind(id + " v", 0) == 0) return i;
        }
        return -1;
    }
    void LogMessages() {
        for (; messagesLogged < script.Messages().size(); ++messagesLogged) {
            const auto& m = script.Messages()[messagesLogged];
            log->Line("message " + m.caption + ": " + m.text);
        }
    }

    void Add() {
        const std::string id = name + "-" + std::to_string(next++);
        const double t = dayStart + Pick(10 * 3600);
        slider.SetPlayTime(t);
        const size_t before = script.Messages().size();
        log->Line(plat::Format("try add %s %d", id.c_str(), static_cast<int>(t)));
        playertest::Keys(speaker, QString::fromStdString(name));
        playertest::Key(speaker, Qt::Key_Tab);
        playertest::Keys(event, QString::fromStdString(id + " v0"));
        playertest::Key(event, Qt::Key_Return);
        QCoreApplication::processEvents();  // the posted add, saved at once
        if (script.Messages().size() == before && RowOf(id) >= 0) {
            versions[id] = 0;
            log->Line(plat::Format("done add %s %d", id.c_str(), static_cast<int>(t)));
        }
    }

    void Edit() {
        if (versions.empty()) return;
        auto it = std::next(versions.begin(), Pick(static_cast<int>(versions.size())));
        const int row = RowOf(it->first);
        if (row < 0) return;  // not shown yet (a reload on its way)
        const int version = it->second + 1;
        const std::string text = it->first + " v" + std::to_string(version);
        list->setCurrentIndex(list->model()->index(row, 0));
        const size_t before = script.Messages().size();
        // The dialog is answered from inside its own loop; a refusal shown
        // instead leaves the answer with nothing to do.
        auto edited = std::make_shared<bool>(false);
        QTimer::singleShot(0, [edited, text] {
            auto* dialog = dynamic_cast<AnnotationDetailsDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialog->TextEdit()->setText(QString::fromStdString(text));
            *edited = true;
            dialog->findChild<QPushButton*>("1")->click();
        });
        log->Line("try edit " + it->first + " " + std::to_string(version));
        desk->RunCommand(AnnotationDesk::kEditAnnotation);
        if (*edited && script.Messages().size() == before) {
            it->second = version;
            log->Line("done edit " + it->first + " " + std::to_string(version));
        }
    }

    void Delete() {
        if (versions.empty()) return;
        auto it = std::next(versions.begin(), Pick(static_cast<int>(versions.size())));
        const int row = RowOf(it->first);
        if (row < 0) return;
        list->setCurrentIndex(list->model()->index(row, 0));
        script.Answer(plat::gui::kIdYes);
        const size_t before = script.Messages().size();
        log->Line("try delete " + it->first);
        desk->RunCommand(AnnotationDesk::kDeleteAnnotation);
        // The question, and nothing after it.
        if (script.Messages().size() == before + 1 && RowOf(it->first) < 0) {
            log->Line("done delete " + it->first);
            versions.erase(it);
        }
    }

    void Step() {
        const int what = Pick(100);
        if (what < 40) {
            Add();
        } else if (what < 60) {
            Edit();
        } else if (what < 75) {
            Delete();
        } else if (what < 90) {
            desk->Reload();
        }
        LogMessages();
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s root location YYYYMMDD name log seed stopfile\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string root = argv[1], location = argv[2], date = argv[3], stopFile = argv[7];
    const int year = plat::Atoi(date.substr(0, 4)), month = plat::Atoi(date.substr(4, 2)),
              day = plat::Atoi(date.substr(6, 2));
    StepLog log(argv[5]);
    if (!log.Ok()) {
        std::perror(argv[5]);
        return 2;
    }

    Driver d;
    d.name = argv[4];
    d.log = &log;
    d.random.seed(static_cast<unsigned>(plat::Atol(argv[6])));
    d.dayStart = WallClockTime(year, month, day, 8, 0, 0, 0, 0).ToDouble();
    d.Make(d.dayStart, d.dayStart + 10 * 3600);
    d.owner.show();
    d.desk->Open({root, location, year, month, day});
    d.desk->RunCommand(AnnotationDesk::kAllowEdits);

    // The window's tick watches the database; the user acts now and then.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { d.desk->OnTick(); });
    tick.start(200);
    bool stopping = false;
    QTimer user;
    user.setSingleShot(true);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (plat::fs::Exists(stopFile)) {
            stopping = true;
            return;
        }
        if (d.desk->Reloads() > 0) d.Step();
        user.start(20 + d.Pick(200));
    });
    user.start(0);
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [&] {
        if (stopping && !d.desk->ReloadRunning()) app.quit();
    });
    end.start(50);
    app.exec();
    d.LogMessages();
    return 0;
}
