// Copying a time range of a session's annotations, bracketed by markers.
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fmt/c_format.h"
#include "platform/time/system_time.h"

namespace player {

namespace {

// A "Copy Started" or "Copy Stopped" marker for time t. Its display texts are
// local time at the offset the session's own entries were written with; a
// session without entries shows the machine's local time at t.
ChxAnnotation* MakeMarker(const ChxSession& session, const char* text, double t) {
    int32_t offset = 0;
    if (!session.UpdateAnnotationTimeOffset(&offset)) {
        offset = plat::LocalUtcOffsetSeconds(static_cast<int64_t>(t));
    }
    const WallClockTime time(t, 0);
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    time.GetTimeOfDay(&hour, &minute, &second, offset);
    time.GetDate(&day, &month, &year, offset);
    return new ChxAnnotation("Session Copy", "Speaker", "Session Copy", text,
                             ::ChxAnnotation::FormatTwelveHour(hour, minute, second),
                             plat::Format("%02d:%02d:%02d", hour, minute, second),
                             plat::Format("%02d/%02d/%04d", month, day, year),
                             session.GetLocation(), t, 0);
}

void CopyRange(const ChxSession& from, ChxSession* to, double start, double end) {
    for (int i = 0; i < from.GetAnnotationCount(); ++i) {
        const ChxAnnotation* a = from.GetAnnotation(i);
        const double t = a->UtcSeconds();
        if (t >= start && t <= end) to->AddAnnotation(new ChxAnnotation(*a));
    }
}

}  // namespace

ChxSession* ChxSession::CreateCopyForRange(double start, double end, bool addMarkers) {
    auto* copy = new ChxSession();
    if (addMarkers) copy->AddAnnotation(MakeMarker(*this, "Copy Started", start));
    copy->SetLocation(location_);
    copy->SetDate(year_, month_, day_);
    CopyRange(*this, copy, start, end);
    if (addMarkers) copy->AddAnnotation(MakeMarker(*this, "Copy Stopped", end));
    return copy;
}

bool ChxSession::CopyRangeInto(ChxSession* source, double start, double end, bool addMarkers) {
    if (addMarkers) AddAnnotation(MakeMarker(*this, "Copy Started", start));
    if (source != nullptr) CopyRange(*source, this, start, end);
    if (addMarkers) AddAnnotation(MakeMarker(*this, "Copy Stopped", end));
    return true;
}

}  // namespace player
