#pragma once
#include <functional>

class QMenuBar;

// Builds the main window's menu ("&File", "&Help") with every command id as
// its action's data; each action calls onCommand with its id. The File
// menu's entries are made when it is first about to show.
void BuildMainFrameMenu(QMenuBar* bar, const std::function<void(int)>& onCommand);
