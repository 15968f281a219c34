// The day file of a session: reading, the stored form of an entry, and the
// save that merges with what other writers stored meanwhile.
#include <tinyxml.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "CommonLibrary/ExclusiveFileLock.h"
#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "CommonLibrary/PointerChecks.h"
#include "CommonLibrary/SessionFolders.h"
#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "CommonLibrary/serialization/XmlNesting.h"
#include "platform/fmt/c_format.h"
#include "platform/fs/fs.h"

namespace player {

namespace {

// Parses text as a whole document. False when it is not well-formed, holds no
// element or holds a zero byte (the parser would stop there and a save would
// drop the rest). The document keeps what could be read either way.
bool ParseDocument(std::string_view text, std::string&& owned, TiXmlDocument* document, std::string* error) {
    if (text.find('\0') != std::string_view::npos) {
        *error = "it holds a zero byte";
        return false;
    }
    const std::string why = owned.empty() ? xmlnesting::Parse(*document, text)
                                          : xmlnesting::ParseInPlace(*document, std::move(owned));
    if (!why.empty()) {
        *error = why;
        return false;
    }
    if (document->RootElement() == nullptr) {
        *error = "it holds no element";
        return false;
    }
    return true;
}

bool ParseDocument(const char* text, size_t length, TiXmlDocument* document, std::string* error) {
    return ParseDocument(std::string_view(text, length), std::string(), document, error);
}

// A whole file's text, parsed where it lies (a large day is not held twice).
bool ParseDocument(std::string&& text, TiXmlDocument* document, std::string* error) {
    const std::string_view view(text);
    return ParseDocument(view, std::move(text), document, error);
}

std::string Print(const TiXmlNode& node) {
    TiXmlPrinter printer;
    node.Accept(&printer);
    return printer.Str();
}

void ReadAnnotation(const TiXmlElement& element, ChxAnnotation* a) {
    // An entry without "ts" is kept at time 0 rather than dropped, so that a
    // save does not delete it from the file.
    a->SetTimeOnly(WallClockTime(0, 0u, 0));
    for (const TiXmlAttribute* at = element.FirstAttribute(); at != nullptr; at = at->Next()) {
        const std::string name = at->Name();
        const std::string value = at->Value();
        if (name == "ts") {
            a->SetTimeOnly(WallClockTime(plat::Atol(value), 0u, 0));
        } else if (name == "user") {
            a->user = value;
        } else if (name == "createdbyuser") {
            // Another writer's name for the author: read as the user, and
            // kept as it is for that writer.
            a->user = value;
            a->foreignAttributes.emplace_back(name, value);
        } else if (name == "displaytime") {
            a->displaytime = value;
        } else if (name == "displaytimemilitary") {
            a->displaytimemilitary = value;
        } else if (name == "displaydate") {
            a->displaydate = value;
        } else if (name == "labeltitle") {
            a->labeltitle = value;
        } else if (name == "labeldata") {
            a->labeldata = value;
        } else if (name == "location") {
            a->location = value;
        } else if (name == "index") {
            a->index = plat::Atoi(value);
        } else {
            a->foreignAttributes.emplace_back(name, value);
        }
    }
    bool haveEvent = false;
    for (const TiXmlNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText(); text != nullptr && !haveEvent) {
            a->event = text->Value();
            haveEvent = true;
        } else if (const TiXmlElement* inner = child->ToElement()) {
            a->foreignElements.push_back(Print(*inner));
        }
    }
}

TiXmlElement BuildElement(const ChxAnnotation& a, bool alwaysText) {
    TiXmlElement e("annotation");
    e.SetAttribute("ts", plat::Format("%f", a.UtcSeconds()));
    e.SetAttribute("displaytime", a.displaytime);
    e.SetAttribute("displaytimemilitary", a.displaytimemilitary);
    e.SetAttribute("displaydate", a.displaydate);
    // Another writer's author name goes before "user", so that "user" (the
    // later one) still gives the author when the entry is read again.
    for (const auto& [name, value] : a.foreignAttributes) {
        if (name == "createdbyuser") e.SetAttribute(name, value);
    }
    e.SetAttribute("user", a.user);
    e.SetAttribute("labeltitle", a.labeltitle);
    e.SetAttribute("labeldata", a.labeldata);
    e.SetAttribute("index", plat::Format("%d", static_cast<int>(a.index)));
    e.SetAttribute("location", a.location);
    for (const auto& [name, value] : a.foreignAttributes) {
        if (e.Attribute(name) == nullptr) e.SetAttribute(name, value);
    }
    if (alwaysText || !a.event.empty()) e.LinkEndChild(new TiXmlText(a.event));
    for (const std::string& printed : a.foreignElements) {
        TiXmlDocument inner;
        std::string error;
        if (ParseDocument(printed.data(), printed.size(), &inner, &error)) {
            e.InsertEndChild(*inner.RootElement());
        }
    }
    return e;
}

// The stored form of an entry as it reads back (whole seconds, condensed
// white space): equal for an entry and for the same entry read from a file.
std::string StoredForm(const TiXmlElement& element) {
    ChxAnnotation a;
    ReadAnnotation(element, &a);
    return Print(BuildElement(a, false));
}

std::string StoredForm(const ChxAnnotation& a) {
    const std::string text = Print(BuildElement(a, false));
    TiXmlDocument document;
    std::string error;
    if (!ParseDocument(text.data(), text.size(), &document, &error)) return text;
    return StoredForm(*document.RootElement());
}

using FormSet = std::unordered_multiset<std::string>;

// Removes one occurrence of text; false when there is none.
bool TakeOne(FormSet& texts, const std::string& text) {
    const auto it = texts.find(text);
    if (it == texts.end()) return false;
    texts.erase(it);
    return true;
}

// Moves the entries of a parsed database document into the session (each
// element leaves the document once read, so a day of many entries is held
// in memory once); the stored form of each into *forms when given.
void ReadDatabase(TiXmlDocument& document, ChxSession* session, std::vector<std::string>* forms) {
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) return;
    session->SetFromRootAttributes(root->Attribute("date"), root->Attribute("location"));
    TiXmlElement* list = document.RootElement()->FirstChildElement();
    if (list == nullptr) return;
    while (TiXmlElement* e = list->FirstChildElement()) {
        auto a = std::make_unique<ChxAnnotation>();
        ReadAnnotation(*e, a.get());
        // The entry as read is its stored form already.
        if (forms != nullptr) forms->push_back(Print(BuildElement(*a, false)));
        session->AddAnnotation(a.release());
        list->RemoveChild(e);
    }
}

}  // namespace

std::string ChxSession::BuildFilePath(const std::string& folder, const std::string& location,
                                      int year, int month, int day) {
    // The recorder's database names the same file.
    return KelvorakSessionDatabase(folder, location, year, month, day).BuildFilePath();
}

bool ChxSession::ParseAnnotationElement(const char* text, size_t length,
                                        ChxAnnotation* annotation) {
    CHECK_POINTER(annotation, false);
    if (text == nullptr) return false;
    TiXmlDocument document;
    std::string error;
    ParseDocument(text, length, &document, &error);
    const TiXmlElement* element = document.RootElement();
    if (element == nullptr) return false;
    ReadAnnotation(*element, annotation);
    return true;
}

std::string ChxSession::BuildAnnotationElementText(const ChxAnnotation* annotation) {
    CHECK_POINTER(annotation, std::string());
    return Print(BuildElement(*annotation, true));
}

bool ChxSession::ParseDatabaseText(const char* text, size_t length, ChxSession* session) {
    CHECK_POINTER(session, false);
    if (text == nullptr) return false;
    TiXmlDocument document;
    const bool whole = ParseDocument(text, length, &document, &session->lastError_);
    ReadDatabase(document, session, nullptr);
    return whole;
}

bool ChxSession::LoadFromFolder(std::string folder, std::string location, int year, int month,
                                int day, ChxSession* session) {
    CHECK_POINTER(session, false);
    session->SetDate(year, month, day);
    session->SetLocation(location);
    session->lastError_.clear();
    const std::string path = BuildFilePath(folder, location, year, month, day);
    if (path.empty()) {
        session->lastError_ = "location \"" + location + "\" is not a safe file name";
        return false;
    }
    std::string bytes;
    if (!plat::fs::IsRegularFile(path) || !plat::fs::ReadFile(path, &bytes) || bytes.empty()) {
        return false;
    }
    TiXmlDocument document;
    std::string error;
    if (!ParseDocument(std::move(bytes), &document, &error)) {
        session->lastError_ = path + " does not parse: " + error;
    }
    std::vector<std::string> forms;
    ReadDatabase(document, session, &forms);
    session->knownFilePath_ = path;
    session->knownEntries_ = std::move(forms);
    return true;
}

bool ChxSession::SaveToFolder(std::string folder, ChxSession* session, double rangeStart,
                              double rangeEnd) {
    CHECK_POINTER(session, false);
    ChxSession& s = *session;
    const auto fail = [&s](std::string reason) {
        s.lastError_ = std::move(reason);
        return false;
    };
    const std::string path = BuildFilePath(folder, s.location_, s.year_, s.month_, s.day_);
    if (path.empty()) return fail("location \"" + s.location_ + "\" is not a safe file name");
    if (!EnsureFolderForFile(path)) return fail("cannot create the folder of " + path);
    ExclusiveFileLock lock;
    std::string error;
    if (!lock.Acquire(path, KelvorakSessionDatabase::kLockTimeoutMs, &error)) return fail(error);

    // The file as it is now, read under the lock.
    TiXmlDocument document;
    std::string bytes;
    if (plat::fs::Exists(path) && !plat::fs::ReadFile(path, &bytes)) {
        return fail("cannot read " + path + "; it is not written");
    }
    if (!bytes.empty() && !ParseDocument(bytes.data(), bytes.size(), &document, &error)) {
        return fail(path + " is not written over since it does not parse: " + error);
    }
    TiXmlElement* root = document.RootElement();
    if (root == nullptr) root = document.LinkEndChild(new TiXmlElement("database"))->ToElement();
    root->SetAttribute("date", plat::Format("%.4d%.2d%.2d", s.year_, s.month_, s.day_));
    root->SetAttribute("location", s.location_);
    TiXmlElement* list = root->FirstChildElement();
    if (list == nullptr) list = root->LinkEndChild(new TiXmlElement("annotations"))->ToElement();

    const bool ranged = rangeStart > 0.0 && rangeEnd > 0.0;
    const auto inRange = [&](const ChxAnnotation& a) {
        const double t = a.UtcSeconds();
        return !ranged || (t >= rangeStart && t <= rangeEnd);
    };
    const bool sameFile = s.knownFilePath_ == path;
    const FormSet knownBefore = sameFile ? FormSet(s.knownEntries_.begin(), s.knownEntries_.end())
                                         : FormSet();
    FormSet known = knownBefore;
    // The stored form of every entry of the session, made once per save.
    std::unordered_map<const ChxAnnotation*, std::string> formOf;
    FormSet sessionForms;
    for (const auto& a : s.annotations_) {
        const std::string& form = formOf[a.get()] = StoredForm(*a);
        sessionForms.insert(form);
    }

    // Entries of the file: those this session knows (within the range saved)
    // are its own to keep, change or delete; every other one stays.
    FormSet fileForms;
    struct Kept {
        std::unique_ptr<ChxAnnotation> entry;
        std::string form;
        bool known = false;
    };
    std::vector<Kept> kept;
    for (const TiXmlElement* e = list->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        auto a = std::make_unique<ChxAnnotation>();
        ReadAnnotation(*e, a.get());
        std::string form = StoredForm(*e);
        fileForms.insert(form);
        const bool isKnown = TakeOne(known, form);
        if (isKnown && inRange(*a)) continue;
        // Already among the entries this session writes (a copy saved again).
        if (!isKnown && inRange(*a) && TakeOne(sessionForms, form)) continue;
        kept.push_back(Kept{std::move(a), std::move(form), isKnown});
    }
    // An entry this session still holds as it read it, gone from the file
    // since: another writer deleted it, or edited it (its new version is
    // among the kept ones). It goes from the session too, so this save does
    // not bring it back. Entries held several times go as often as the
    // file lost them.
    std::unordered_map<std::string, size_t> goneFromFile;
    for (const std::string& form : knownBefore) {
        if (goneFromFile.count(form) != 0) continue;
        const size_t known = knownBefore.count(form), stored = fileForms.count(form);
        if (known > stored) goneFromFile[form] = known - stored;
    }
    std::erase_if(s.annotations_, [&](const auto& a) {
        const auto gone = goneFromFile.find(formOf[a.get()]);
        if (gone == goneFromFile.end() || gone->second == 0) return false;
        --gone->second;
        return true;
    });
    for (const Kept& k : kept) formOf[k.entry.get()] = k.form;

    // What is written, and whether this session will count it as its own
    // at the next save.
    std::vector<std::pair<const ChxAnnotation*, bool>> written;
    if (!ranged) {
        for (Kept& k : kept) s.AddAnnotation(k.entry.release());
        for (const auto& a : s.annotations_) written.emplace_back(a.get(), true);
    } else {
        for (const auto& a : s.annotations_) {
            if (inRange(*a)) written.emplace_back(a.get(), true);
        }
        for (const Kept& k : kept) written.emplace_back(k.entry.get(), k.known);
        std::stable_sort(written.begin(), written.end(), [](const auto& a, const auto& b) {
            return ChxAnnotation::IsEarlier(a.first, b.first);
        });
    }
    list->Clear();
    std::vector<std::string> ownForms;
    for (const auto& [a, own] : written) {
        list->InsertEndChild(BuildElement(*a, false));
        if (own) ownForms.push_back(formOf[a]);
    }
    if (!plat::fs::ReplaceFileAtomically(path, Print(document))) {
        return fail("cannot write " + path);
    }
    s.knownFilePath_ = path;
    s.knownEntries_ = std::move(ownForms);
    s.lastError_.clear();
    return true;
}

}  // namespace player
