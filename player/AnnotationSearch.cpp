/*
 * Steps through a session's matches by handing the last hit back to SearchAnnotations and keeping
 * the one it returns for the next call.
 */
#include "player/AnnotationSearch.h"

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"

int AnnotationSearch::FindNext(const player::ChxSession& session) {
    int row = -1;
    searchHitIndex = session.SearchAnnotations(searchText, searchHitIndex, &row);
    return searchHitIndex ? row : -1;
}

int AnnotationSearch::FindFirst(const player::ChxSession& session, const std::string& text) {
    searchText = text;
    searchHitIndex = nullptr;
    return FindNext(session);
}
