/*
 * Builds a popup menu as a tree of actions and finds entries in it again. The chosen layout is
 * filled in through a small builder, which stores the command id on the action twice, as data for
 * lookups and as text in the object name, and ties its trigger to the caller's dispatch function.
 * Lookups walk the finished tree, so no table has to be kept in step with it.
 */
#include "player/PlayerMenus.h"

#include <QAction>

namespace {

struct Builder {
    const std::function<void(int)>& dispatch;

    QAction* Item(QMenu* menu, const char* text, int id, bool enabled = true) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(id);
        action->setObjectName(QString::number(id));
        action->setEnabled(enabled);
        // The lambda holds its own copy of dispatch, because the builder and the reference in it
        // are gone once the menu is returned. With the menu as context, the connection ends when
        // that menu is deleted.
        QObject::connect(action, &QAction::triggered, menu, [d = dispatch, id] { d(id); });
        return action;
    }
    QMenu* Popup(QMenu* menu, const char* text) { return menu->addMenu(QString::fromUtf8(text)); }
};

// Texts and ids pair by position, so the ids must be given from the shortest duration to the
// longest: 32784, at index 3 of the advance list, becomes "30 Seconds".
void Durations(Builder& b, QMenu* menu, const int (&ids)[6]) {
    static const char* const kTexts[] = {"1 Second", "5 Seconds", "15 Seconds", "30 Seconds", "1 Minute", "5 Minutes"};
    for (int i = 0; i < 6; ++i) b.Item(menu, kTexts[i], ids[i])->setCheckable(true);
}

}  // namespace

QMenu* BuildPlayerMenu(PlayerMenu which, QWidget* parent, const std::function<void(int)>& dispatch) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QString::number(static_cast<int>(which)));
    Builder b{dispatch};
    if (which == PlayerMenu::Annotation) {
        QMenu* file = b.Popup(menu, "File");
        b.Item(file, "Edit Annotation", 32812, false);
        b.Item(file, "Allow Annotation Edits", 32823)->setCheckable(true);
        b.Item(file, "Enable Follow Play", 32822)->setCheckable(true);
        b.Item(file, "Delete Annotation", 32825, false);
        return menu;
    }
    const bool sealer = which == PlayerMenu::Sealer;
    // Must be added before "&Help", since FirstPopup returns the earliest popup.
    QMenu* file = b.Popup(menu, "&File");
    b.Item(file, "&Open Session", 32771);
    QMenu* configuration = b.Popup(file, "Configuration");
    b.Item(configuration, "Advanced", 32772);
    b.Item(configuration, "Hide video window", 32806)->setCheckable(true);
    Durations(b, b.Popup(configuration, "&Advance Duration"), {32817, 32782, 32783, 32784, 32785, 32786});
    Durations(b, b.Popup(configuration, "&Rewind Duration"), {32818, 32776, 32777, 32778, 32779, 32780});
    b.Item(file, "Save Annotations", 32800);
    b.Item(file, "Print Annotations", 32798);
    file->addSeparator();
    b.Item(file, "Search open session", 32810);
    b.Item(file, "Search all sessions", 32811);
    file->addSeparator();
    if (sealer) {
        b.Item(file, "Copy Selected Range", 32797);
        file->addSeparator();
        b.Item(file, "Seal Selected Range", 32789);
        file->addSeparator();
        b.Item(file, "Unseal", 32790);
        file->addSeparator();
        b.Item(file, "Recover Sealing Session", 32793);
        file->addSeparator();
        file->addSeparator();
        b.Item(b.Popup(file, "Help"), "About", 32803);
    } else {
        b.Item(file, "Export To", 32826);
        b.Item(file, "Copy", 32797);
        file->addSeparator();
        QMenu* help = b.Popup(file, "Help");
        b.Item(help, "About", 32803);
        b.Item(help, "User Guide", 32821);
    }
    b.Item(file, "E&xit", 105);
    b.Item(b.Popup(menu, "&Help"), "&About ...", 104);
    return menu;
}

QMenu* FirstPopup(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) return a->menu();
    }
    return nullptr;
}

// Searches depth first: 32784 is reached through "&File", "Configuration" and "&Advance Duration".
// An action that opens a popup is searched, not compared. Separators are skipped because they
// carry no id and their empty data would read as 0.
QAction* FindMenuItem(QMenu* menu, int id) {
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (QAction* found = FindMenuItem(a->menu(), id)) return found;
        } else if (!a->isSeparator() && a->data().toInt() == id) {
            return a;
        }
    }
    return nullptr;
}
