#pragma once
#include <string>

namespace player {
class ChxAnnotation;
class ChxSession;
}  // namespace player

// The player's search state, shared by "Search current session", "Search
// All Sessions" and F3: the last text searched for and the annotation last
// found in the open session.
struct AnnotationSearch {
    std::string searchText;
    // The last hit; null for none. Only compared, never read: after the
    // annotations were reloaded it names none of them, and the next search
    // starts from the first.
    const player::ChxAnnotation* searchHitIndex = nullptr;

    // The next hit after the last one (from the first when there is none or
    // it is gone); its row in *row. No wrap-around: at the end the hit is
    // forgotten and -1 returned, so the search after starts from the top.
    int FindNext(const player::ChxSession& session);
    // A new search from the first annotation with text.
    int FindFirst(const player::ChxSession& session, const std::string& text);
};
