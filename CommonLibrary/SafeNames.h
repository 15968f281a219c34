#pragma once
#include <string>
#include <string_view>

// A location or job text becomes part of folder and file names
// ("<Databases>/<location>~YYYYMMDD.xml", the recordings tree, event names),
// and "~" separates the fields of those names. A text is accepted only when
// it can neither leave its folder nor break that parsing: not empty, no "/"
// or "\", no "..", no leading ".", no "~", no control characters. On refusal
// *reason (when given) says why, for the log line.
bool IsSafeNameComponent(std::string_view text, std::string* reason = nullptr);
