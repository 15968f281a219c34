// Canonical paths, for the checks that one folder is not another or inside
// it whatever the spelling.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "platform/fs/path.h"

namespace plat::fs {

namespace {

// realpath of an existing path.
bool RealPath(const std::string& path, std::string* out) {
    // Given a null buffer, realpath allocates the result, which is freed here once copied. On
    // failure errno stays set for CanonicalPath to read.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    *out = resolved;
    std::free(resolved);
    return true;
}

}  // namespace

// Returns false with *out untouched on failure. If only /a exists, /a/b/../c resolves /a, collects
// c, .. and b on the way up, and yields /a/c.
bool CanonicalPath(const std::string& path, std::string* out) {
    if (path.empty()) return false;
    const std::string native = path::ToNative(path);
    const std::string absolute = native[0] == '/' ? native : path::Join(CurrentDirectory(), native);
    // Walk up to the longest prefix that exists; the rest is taken lexically.
    std::vector<std::string> rest;
    std::string existing = absolute;
    std::string resolved;
    while (!RealPath(existing, &resolved)) {
        // Only a missing name justifies trying the parent; other errors, such as denied access,
        // end the search.
        if (errno != ENOENT) return false;
        const std::string name = path::FileName(existing);
        const std::string parent = path::Parent(existing);
        if (parent.empty() || parent == existing) return false;
        if (!name.empty()) rest.push_back(name);
        existing = parent;
    }
    std::vector<std::string> parts = path::Split(resolved);
    // The names were collected last first, so they are put back in reverse.
    for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
        if (*it == ".") continue;
        if (*it == "..") {
            // At the root there is nothing to drop, so ".." stays there.
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(*it);
    }
    std::string canonical;
    for (const std::string& part : parts) canonical += "/" + part;
    *out = canonical.empty() ? "/" : canonical;
    return true;
}

bool IsSameOrInside(const std::string& path, const std::string& folder) {
    std::string inner, outer;
    if (!CanonicalPath(path, &inner) || !CanonicalPath(folder, &outer)) return false;
    // The root is handled here because its own slash is the whole prefix, and the separator test
    // below would fail for /a.
    if (inner == outer || outer == "/") return true;
    // The slash after the prefix keeps /data2 from counting as inside /data.
    return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 && inner[outer.size()] == '/';
}

}  // namespace plat::fs
