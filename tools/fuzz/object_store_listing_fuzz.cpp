// Fuzz target: the object store's XML answers as the launcher reads them: a
// page of a bucket's objects, the list of buckets and an error answer.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/fuzz/support/FuzzSupport.h"
#include "utilities/carrowin/ObjectStoreListing.h"

// Gives the same bytes to three readers in turn, whatever the earlier ones answered, and checks
// what each result promises its caller.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An input of exactly 4194304 bytes still runs; one byte more is skipped.
    if (size > (4u << 20)) return 0;
    // The view copies nothing and promises no closing zero, so the readers must keep to its
    // length.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;

    ObjectListingPage page;
    if (ReadObjectListing(text, &page, &error)) {
        for (const ObjectSummary& object : page.objects) {
            fuzz::Check(!object.key.empty(), "a listed object without a key");
            fuzz::Check(std::isfinite(object.lastModified), "a modification time that is no number");
        }
        // A token is demanded only of a truncated page, since the next request needs it to
        // continue.
        fuzz::Check(!page.truncated || !page.nextToken.empty(), "a cut listing with nowhere to go on");
    } else {
        // The string started empty, so any reason found here comes from this call.
        fuzz::Check(!error.empty(), "a refused listing without a reason");
        fuzz::Check(page.objects.empty() && !page.truncated, "a refused listing changed the page");
    }

    std::vector<std::string> buckets;
    if (ReadBucketList(text, &buckets, &error)) {
        for (const std::string& name : buckets) fuzz::Check(!name.empty(), "a bucket without a name");
    }

    std::string code, message;
    // A false return is an ordinary outcome here and asks nothing of code or message.
    if (ReadErrorAnswer(text, &code, &message)) fuzz::Check(!code.empty(), "an error answer without a code");
    return 0;
}
