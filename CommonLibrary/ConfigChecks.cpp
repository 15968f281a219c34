/*
 * Each check leaves an acceptable value alone; otherwise it adds a warning to notes, when given,
 * and overwrites the value with the fallback. The fallback is not checked itself, so callers must
 * pass a valid one. LogNotes writes the collected lines in their order.
 */
#include "CommonLibrary/ConfigChecks.h"

#include "CommonLibrary/LogTo.h"
#include "CommonLibrary/SafeNames.h"
#include "platform/fmt/c_format.h"

namespace configchecks {

void CheckRange(const char* record, const char* field, int32_t* value, int32_t lo, int32_t hi,
                int32_t fallback, std::vector<std::string>* notes) {
    // Both bounds are accepted: for 1..65535, 65535 stays and 0 is replaced.
    if (*value >= lo && *value <= hi) return;
    if (notes != nullptr) {
        // Built before the assignment below, while *value still holds the rejected number.
        notes->push_back(plat::Format("**WARNING * %s, \"%s\" value %d is outside %d..%d, using %d",
                                      record, field, static_cast<int>(*value), static_cast<int>(lo),
                                      static_cast<int>(hi), static_cast<int>(fallback)));
    }
    *value = fallback;
}

void CheckOneOf(const char* record, const char* field, int32_t* value,
                std::span<const int32_t> allowed, int32_t fallback,
                std::vector<std::string>* notes) {
    // An empty allowed list matches nothing, so the fallback then applies to any value.
    for (const int32_t a : allowed) {
        if (*value == a) return;
    }
    if (notes != nullptr) {
        notes->push_back(plat::Format("**WARNING * %s, \"%s\" value %d is not one the file format "
                                      "allows, using %d",
                                      record, field, static_cast<int>(*value),
                                      static_cast<int>(fallback)));
    }
    *value = fallback;
}

void CheckName(const char* record, const char* field, std::string* value,
               const std::string& fallback, std::vector<std::string>* notes) {
    std::string reason;
    // Empty text is kept without a note; reason carries the cause of a refusal into the message.
    if (value->empty() || IsSafeNameComponent(*value, &reason)) return;
    if (notes != nullptr) {
        notes->push_back(plat::Format("**WARNING * %s, \"%s\" refused because %s, using \"%s\"",
                                      record, field, reason.c_str(), fallback.c_str()));
    }
    *value = fallback;
}

void LogNotes(IAmLoggable* logger, const std::vector<std::string>& notes) {
    for (const std::string& n : notes) LogDiagnosticTo(logger, n);
}

}  // namespace configchecks
