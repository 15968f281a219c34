#pragma once
#include <string>

// Small readers of media file paths, separated by "/" or "\". They touch no
// file system; a missing part gives an empty string.

// The text after the last "." of the file name (a dot in a folder name does
// not count, nor a name's leading dot): "a/b.c/Room~1.mp3" gives "mp3",
// "a.b/file" gives "".
std::string getFileExtension(std::string path);
// The text after the last separator; "" when the path has none.
std::string getFileNameFromPath(std::string path);
// The file name without its extension; "" when the path has no separator or
// the file name no ".".
std::string getFileBaseName(std::string path);
// The text before the last separator (without it); "" when the path has none.
std::string getFolderFromPath(std::string path);
