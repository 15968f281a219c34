/*
 * Writes an application's trace lines, filtered by level, and fetches the program's version text.
 */
#include "CommonLibrary/chxWinApp.h"

#include "CommonLibrary/FileAndFolderHelper.h"
#include "CommonLibrary/DiagnosticTrace.h"

chxWinApp::chxWinApp(std::string applicationName) : applicationName_(std::move(applicationName)) {}

void chxWinApp::DebugOut(int level, const std::string& text) const {
    // With the initial level of 5, a line of level 5 is written and one of level 6 dropped.
    if (diagnosticLevel_ < level) return;
    WriteDebugOutput(FormatTraceLine(plat::LocalSystemTimeNow(), applicationName_, level, text));
}

std::string chxWinApp::GetHXVersion() { return CFileAndFolderHelper::ReadProgramVersion(); }
