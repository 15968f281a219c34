/*
 * Takes path texts apart and puts them together by looking at characters alone; the file system is
 * never asked, so "." and ".." stay as written. One separator test serves all the functions, and a
 * backward search for the last separator is where the file name, the parent and the extension are
 * cut. Inputs are views and results are strings of their own.
 */
#include "platform/fs/path.h"

namespace plat::path {
namespace {

// Index of the last separator, or npos.
size_t LastSeparator(std::string_view path) {
    // Counting down from size() and looking at i - 1 keeps the unsigned index from wrapping below
    // zero; an empty path runs no turn.
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) return i - 1;
    }
    return std::string_view::npos;
}

bool AllSeparators(std::string_view text) {
    for (char c : text) {
        if (!IsSeparator(c)) return false;
    }
    return true;
}

// Offset of the extension's dot inside a file name, or npos. A name that
// starts with its only dot (".profile") and the names "." and ".." have none.
size_t ExtensionDot(std::string_view name) {
    if (name == "." || name == "..") return std::string_view::npos;
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

}  // namespace

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    if (b.empty()) return std::string(a);
    size_t aEnd = a.size();
    while (aEnd > 0 && IsSeparator(a[aEnd - 1])) --aEnd;
    // Leading separators of b are dropped too, so an absolute b lands below a: "/a" and "/b" give
    // "/a/b".
    size_t bStart = 0;
    while (bStart < b.size() && IsSeparator(b[bStart])) ++bStart;
    std::string out(a.substr(0, aEnd));  // "" when a is a root such as "/"
    out += kSeparator;
    out += b.substr(bStart);
    return out;
}

std::vector<std::string> Split(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        // The extra turn at i == size() closes the last component without reading past the view.
        // "a//b/" adds "a" at 1, nothing at 2, "b" at 4 and nothing at 5.
        if (i == path.size() || IsSeparator(path[i])) {
            if (i > start) parts.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string FileName(std::string_view path) {
    size_t sep = LastSeparator(path);
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string Parent(std::string_view path) {
    size_t sep = LastSeparator(path);
    if (sep == std::string_view::npos) return {};
    std::string_view parent = path.substr(0, sep);
    // "a//b" has the parent "a"; "/b" and "//b" have the root.
    size_t end = parent.size();
    while (end > 0 && IsSeparator(parent[end - 1])) --end;
    // Only separators stand before the name here, so path[0] is one, and "\name" gives "\" as
    // written.
    if (end == 0) return std::string(1, path[0]);
    return std::string(parent.substr(0, end));
}

std::string WithTrailingSeparator(std::string_view path) {
    if (path.empty()) return {};
    if (AllSeparators(path)) return std::string(1, path[0]);
    size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    // "a//" has end 1 and gives "a/".
    if (end < path.size()) return std::string(path.substr(0, end + 1));  // keeps the caller's separator
    std::string out(path);
    out += kSeparator;
    return out;
}

std::string ToNative(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string Extension(std::string_view path) {
    size_t sep = LastSeparator(path);
    std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
    size_t dot = ExtensionDot(name);
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ReplaceExtension(std::string_view path, std::string_view newExtension) {
    size_t sep = LastSeparator(path);
    size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
    size_t dot = ExtensionDot(path.substr(nameStart));
    // The dot counts from the name's start: "dir.d/name.txt" has nameStart 6 and dot 4, so the
    // first 10 characters stay.
    std::string out(path.substr(0, dot == std::string_view::npos ? path.size() : nameStart + dot));
    if (!newExtension.empty() && newExtension[0] != '.') out += '.';
    out += newExtension;
    return out;
}

}  // namespace plat::path
