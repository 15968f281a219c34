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
std::string Parent(std::string_view path);
// The path with one separator at its end.
std::string WithTrailingSeparator(std::string_view path);
// Every "\" turned into "/".
std::string ToNative(std::string_view path);
// The extension of the file-name part including its dot ("" when none);
// dots in folder names do not count.
std::string Extension(std::string_view path);
// The path with the file-name part's extension replaced (newExtension with its dot).
std::string ReplaceExtension(std::string_view path, std::string_view newExtension);

}  // namespace plat::path
