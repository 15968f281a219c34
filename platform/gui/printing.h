#pragma once
#include <string>

namespace plat::gui {

// Prints an HTML document (Qt's rich-text subset) on the default printer,
// rendered from memory: no file is written and no program is started.
// False, with the reason in *error, when there is no default printer or
// printing fails. While ScriptedDialogs names a PDF file, the document goes
// there instead (ScriptedDialogs::PrintToPdf).
bool PrintHtml(const std::string& html, const std::string& documentName, std::string* error);

}  // namespace plat::gui
