/*
 * Holds one day's annotations in a single owned vector kept in time order, and builds on it
 * insertion, text search, a second-to-position index, the display offset and an XML form.
 * Positions are plain vector indexes, so adding or deleting an entry shifts the ones behind it,
 * and the time index is stale until RebuildTimeIndex runs again. AddAnnotation keeps the order as
 * entries arrive; when the time of a held entry changes, SortAnnotations has to restore it.
 * Deserialize passes what it reads through AddAnnotation, so it joins the entries already there.
 */
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "CommonLibrary/serialization/XmlPacker.h"
#include "platform/fmt/c_format.h"

namespace player {

namespace {

constexpr int32_t kQuarterHourSeconds = 900;
constexpr int32_t kLargestOffsetSeconds = 14 * 3600;

// Splits text at its last separator: the piece after it into *last, the rest
// into *rest. False when there is no separator.
bool SplitAtLast(const std::string& text, char separator, std::string* rest, std::string* last) {
    // "14:30:05" split at ':' gives rest "14:30" and last "05". text and *rest must be different
    // strings: assigning *rest first would shorten text, and the second substr would start past
    // its end.
    const size_t at = text.rfind(separator);
    if (at == std::string::npos) return false;
    *rest = text.substr(0, at);
    *last = text.substr(at + 1);
    return true;
}

}  // namespace

ChxSession::ChxSession() : PackableObject("ChxSession") {}
ChxSession::~ChxSession() = default;

PackableObject* ChxSession::CreateNew() { return new ChxSession(); }

void ChxSession::SetDate(int year, int month, int day) {
    year_ = year;
    month_ = month;
    day_ = day;
}

void ChxSession::GetDate(int* year, int* month, int* day) const {
    if (year != nullptr) *year = year_;
    if (month != nullptr) *month = month_;
    if (day != nullptr) *day = day_;
}

void ChxSession::SetLocation(std::string location) { location_ = std::move(location); }

void ChxSession::SetFromRootAttributes(const char* date, const char* location) {
    // Cut by fixed positions: "20240309" gives 2024, 3 and 9, and characters after the eighth are
    // ignored. A shorter date leaves the session's date unchanged.
    if (date != nullptr && std::string_view(date).size() >= 8) {
        const std::string d(date);
        SetDate(plat::Atoi(d.substr(0, 4)), plat::Atoi(d.substr(4, 2)), plat::Atoi(d.substr(6, 2)));
    }
    if (location != nullptr) SetLocation(location);
}

int ChxSession::GetAnnotationCount() const { return static_cast<int>(annotations_.size()); }

ChxAnnotation* ChxSession::GetAnnotation(int position) const {
    // The cast turns a negative position into a very large one (-1 becomes 4294967295), so one
    // comparison rejects both ends.
    if (static_cast<unsigned>(position) >= annotations_.size()) return nullptr;
    return annotations_[static_cast<size_t>(position)].get();
}

void ChxSession::AddAnnotation(ChxAnnotation* annotation) {
    CHECK_POINTER(annotation);
    // Owned from here on, so the entry is freed if growing the vector throws.
    std::unique_ptr<ChxAnnotation> owned(annotation);
    // A day is read in time order: an entry no earlier than the last goes
    // at the end at once, so reading a day costs one step per entry.
    if (annotations_.empty() || !ChxAnnotation::IsEarlier(annotation, annotations_.back().get())) {
        annotations_.push_back(std::move(owned));
        return;
    }
    // Stops at the first strictly later entry, so equal times keep the order they were added in: a
    // new 10 put into 5, 10, 20 lands just before 20.
    const auto later = std::find_if(annotations_.begin(), annotations_.end(), [&](const auto& a) {
        return a && ChxAnnotation::IsEarlier(annotation, a.get());
    });
    annotations_.insert(later, std::move(owned));
}

void ChxSession::DeleteAnnotation(int position) {
    if (static_cast<unsigned>(position) >= annotations_.size()) return;
    // Destroys the entry, so pointers to it obtained from GetAnnotation or SearchAnnotations are
    // invalid afterwards.
    annotations_.erase(annotations_.begin() + position);
}

void ChxSession::RemoveAllAnnotations() { annotations_.clear(); }

void ChxSession::RemoveUserAnnotations() {
    std::erase_if(annotations_, [](const auto& a) { return !a->IsSystemEntry(); });
}

void ChxSession::SortAnnotations() {
    // Stable, so entries of equal time keep their relative order, as they do in AddAnnotation.
    std::stable_sort(annotations_.begin(), annotations_.end(), [](const auto& a, const auto& b) {
        return ChxAnnotation::IsEarlier(a.get(), b.get());
    });
}

void ChxSession::RebuildTimeIndex() {
    // Started afresh, so a second that no longer holds an entry has no key.
    timeIndex_.clear();
    std::vector<int> keys;
    keys.reserve(annotations_.size());
    for (const auto& a : annotations_) {
        const WallClockTime* t = a->GetTime();
        const double local = t == nullptr ? 0.0
                                          : static_cast<double>(t->GetEpochSeconds()) +
                                                t->GetTzOffsetSeconds() +
                                                t->GetMicroseconds() * 1e-6;
        keys.push_back(static_cast<int>(local));
    }
    // Only the keys are sorted, not the annotations. A key's place matches an entry's position
    // only while the annotations themselves are in time order.
    std::stable_sort(keys.begin(), keys.end());
    for (size_t position = 0; position < keys.size(); ++position) {
        // A later position overwrites an earlier one of the same second: keys 100, 100, 105 give
        // 100 -> 1 and 105 -> 2.
        timeIndex_[keys[position]] = static_cast<int>(position);
    }
}

int ChxSession::GetAnnotationIndexAtTime(double seconds) const {
    // The fraction is dropped and the second must match exactly; 100.7 looks up 100, and no
    // nearest entry is tried. A result of 0 can mean the first entry or no match.
    const auto found = timeIndex_.find(static_cast<int>(seconds));
    return found == timeIndex_.end() ? 0 : found->second;
}

ChxAnnotation* ChxSession::SearchAnnotations(std::string text, const ChxAnnotation* after,
                                             int* positionOut) const {
    size_t from = 0;
    if (after != nullptr) {
        // Compared by address, not content, so a copy of an entry is not found here. Passing the
        // previous result as after steps through the matches one by one.
        const auto it = std::find_if(annotations_.begin(), annotations_.end(),
                                     [&](const auto& a) { return a.get() == after; });
        // An entry of another session: the search runs from the front.
        if (it != annotations_.end()) from = static_cast<size_t>(it - annotations_.begin()) + 1;
    }
    for (size_t i = from; i < annotations_.size(); ++i) {
        if (annotations_[i]->MatchesText(text)) {
            if (positionOut != nullptr) *positionOut = static_cast<int>(i);
            return annotations_[i].get();
        }
    }
    // *positionOut keeps its old value when nothing matches.
    return nullptr;
}

bool ChxSession::UpdateAnnotationTimeOffset(int32_t* secondsOut) const {
    if (annotations_.empty()) return false;
    const ChxAnnotation& first = *annotations_.front();
    std::string rest, piece, hours, minutes, seconds, days, months, years;
    // Pieces are taken from the right: the time yields seconds, then minutes and hours; the date,
    // written month/day/year, yields the year, then day and month.
    if (!SplitAtLast(first.displaytimemilitary, ':', &rest, &seconds) ||
        !SplitAtLast(rest, ':', &hours, &minutes) ||
        !SplitAtLast(first.displaydate, '/', &rest, &years) ||
        !SplitAtLast(rest, '/', &months, &days)) {
        return false;
    }
    const int year = plat::Atoi(years);
    const int month = plat::Atoi(months);
    const int day = plat::Atoi(days);
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31) return false;
    const WallClockTime shown(year, month, day, plat::Atoi(hours), plat::Atoi(minutes),
                              plat::Atoi(seconds), 0, 0);
    const WallClockTime* utc = first.GetTime();
    if (utc == nullptr) return false;
    // Both sides are made signed 64-bit before subtracting, so a zone west of UTC gives a negative
    // difference. Shown 14:30:05 against 18:30:07 UTC is -14402, which rounds to -16 quarter
    // hours, or -14400.
    const int64_t difference =
        static_cast<int64_t>(shown.GetEpochSeconds()) - static_cast<int64_t>(utc->GetEpochSeconds());
    // Display texts hold whole seconds and zones lie on quarter hours.
    const int64_t rounded =
        std::llround(static_cast<double>(difference) / kQuarterHourSeconds) * kQuarterHourSeconds;
    // Tested after rounding, so a difference of 50840 becomes 50400 and passes, while 50860
    // becomes 51300 and fails.
    if (std::llabs(rounded) > kLargestOffsetSeconds) return false;
    if (secondsOut != nullptr) *secondsOut = static_cast<int32_t>(rounded);
    return true;
}

bool ChxSession::UpdateAnnotationTimes(int* hoursOut) const {
    int32_t seconds = 0;
    if (!UpdateAnnotationTimeOffset(&seconds)) return false;
    // A part of an hour is lost: 19800 gives 5 and -12600 gives -3.
    if (hoursOut != nullptr) *hoursOut = seconds / 3600;
    return true;
}

bool ChxSession::Serialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    TiXmlElement database("database");
    database.SetAttribute("date", plat::Format("%.4d%.2d%.2d", year_, month_, day_));
    database.SetAttribute("location", location_);
    TiXmlElement* list = database.LinkEndChild(new TiXmlElement("annotations"))->ToElement();
    for (const auto& a : annotations_) {
        KelvorakAnnotationsPacker entry("annotation");
        // An entry that cannot be packed, such as one without a time, is left out and the rest are
        // still written.
        if (!a->Serialize(&entry) || entry.GetRoot() == nullptr) continue;
        // InsertEndChild stores a copy, which is needed because entry and its root end with this
        // iteration.
        list->InsertEndChild(*entry.GetRoot());
    }
    TiXmlPrinter printer;
    database.Accept(&printer);
    const std::string text = printer.Str();
    RawMessage buffer(text.data(), static_cast<int32_t>(text.size()));
    packer->LoadFromBuffer(&buffer);
    return !text.empty();
}

bool ChxSession::Deserialize(ObjectPacker* packer) {
    CHECK_POINTER(packer, false);
    std::unique_ptr<RawMessage> printed(packer->SaveToBuffer());
    if (!printed) return false;
    XmlPacker document("database");
    document.LoadFromBuffer(printed.get());
    const TiXmlElement* root = document.GetRoot();
    if (root == nullptr) return false;
    // Applied before the container is looked for, so date and location may have changed even when
    // the result is false.
    SetFromRootAttributes(root->Attribute("date"), root->Attribute("location"));
    const TiXmlElement* list = root->FirstChildElement();
    if (list == nullptr) return false;
    for (const TiXmlElement* e = list->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        // Each child is printed back to text because the entry's packer is filled from a buffer.
        TiXmlPrinter printer;
        e->Accept(&printer);
        const std::string text = printer.Str();
        RawMessage buffer(text.data(), static_cast<int32_t>(text.size()));
        KelvorakAnnotationsPacker entry("annotation");
        entry.LoadFromBuffer(&buffer);
        auto annotation = std::make_unique<ChxAnnotation>();
        // The result is ignored so that an entry lacking some fields is still added with those it
        // has.
        annotation->Deserialize(&entry);
        AddAnnotation(annotation.release());
    }
    return true;
}

}  // namespace player
