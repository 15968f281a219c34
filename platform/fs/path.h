#pragma once
#include <string>
#include <string_view>
#include <vector>

// Paths are built with "/" and parsed with either "/" or "\" as separator,
// since stored texts and command lines may carry either. A path's case is
// never changed.
namespace plat::path {

constexpr char kSeparator = '/';

bool IsSeparator(char c);
// a + "/" + b with exactly one separator between them; an empty side gives the other.
std::string Join(std::string_view a, std::string_view b);
// The components between separators; empty components are skipped.
std::vector<std::string> Split(std::string_view path);
// Everything after the last separator (the whole text when there is none).
std::string FileName(std::string_view path);
// Everything before the last separator; "" when there is none, "/" for "/name".
// Repeated separators before the name are dropped ("a//b" gives "a").
std::string Parent(std::string_view path);
// The path with one separator at its end (an existing one is kept as written).
// An empty path stays empty rather than becoming the root.
std::string WithTrailingSeparator(std::string_view path);
// Every "\" turned into "/".
std::string ToNative(std::string_view path);
// The extension of the file-name part including its dot ("" when none);
// dots in folder names do not count, and a name whose only dot is its first
// character (".profile") has no extension.
std::string Extension(std::string_view path);
// The path with the file-name part's extension replaced (newExtension with its
// dot; one is added when missing). An empty newExtension removes the extension.
std::string ReplaceExtension(std::string_view path, std::string_view newExtension);

}  // namespace plat::path
