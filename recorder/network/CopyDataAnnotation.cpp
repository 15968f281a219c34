/*
 * Turns the bytes of an annotation document into a ChxAnnotation in steps that can each refuse:
 * size, parsing, then fields. The first to fail puts its reason in *why and ends the call.
 */
#include "recorder/network/CopyDataAnnotation.h"

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/KelvorakAnnotationsPacker.h"
#include "CommonLibrary/serialization/RawMessage.h"
#include "platform/fmt/c_format.h"

bool ReadCopyDataAnnotation(const std::string& bytes, ChxAnnotation* annotation, std::string* why) {
    // Checked before any parsing; exactly 65536 bytes still pass. The limit also keeps the size
    // within int32_t for the cast below.
    if (bytes.size() > kMaxCopyDataAnnotationBytes) {
        *why = plat::Format("the annotation is %zu bytes, more than the %zu the recorder takes", bytes.size(),
                            kMaxCopyDataAnnotationBytes);
        return false;
    }
    RawMessage raw(bytes.data(), static_cast<int32_t>(bytes.size()));
    KelvorakAnnotationsPacker packer("annotation");
    packer.LoadFromBuffer(&raw);
    if (!packer.HasRoot()) {
        *why = "no annotation document (" + packer.LastParseError() + ")";
        return false;
    }
    // Another program's text, stored as valid UTF-8 without control characters.
    packer.MakeTextStorable();
    // Reads from the packer, so its texts must be made storable before this.
    if (!annotation->Deserialize(&packer)) {
        *why = "the annotation lacks some of its fields";
        return false;
    }
    return true;
}
