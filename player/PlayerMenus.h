#pragma once
#include <QMenu>
#include <functional>

// The player's popup menus, with their item texts and command ids (as each
// action's data and objectName): 109 the player's main menu, 110 the record
// sealer's, 145 the annotation list's. A main menu holds two popups,
// "&File" (shown on a right click) and "&Help". Every triggered item calls
// dispatch with its id.
enum class PlayerMenu { Player = 109, Sealer = 110, Annotation = 145 };

QMenu* BuildPlayerMenu(PlayerMenu which, QWidget* parent, const std::function<void(int)>& dispatch);
// The first popup of a menu (what a right click shows).
QMenu* FirstPopup(QMenu* menu);
// The action of a command id anywhere in the menu; null when it has none.
QAction* FindMenuItem(QMenu* menu, int id);
