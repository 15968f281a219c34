// Fuzz target: a location's day database (the day's annotations), loaded from
// a file in a folder of its own, counted, and added to, which writes it back
// under its lock.
#include <cstdint>
#include <string>

#include "CommonLibrary/IAmLoggable.h"
#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "CommonLibrary/serialization/XmlText.h"
#include "platform/fs/fs.h"
#include "tools/fuzz/support/FuzzSupport.h"

// Puts the input on disk under the name a day database for Court on 2 January 2024 loads from,
// then drives that database through load, count and add. A successful add is followed by a second
// database object on the same folder, so that its count comes from the file and not from memory.
// The scope around the databases ends before the private folder is cleared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzz::WriteInput("Court~20240102.xml", data, size);
    {
        IAmLoggable quiet("fuzz");  // no queue: its messages are dropped
        KelvorakSessionDatabase database(fuzz::PrivateFolder(), "Court", 2024, 1, 2);
        database.SetLogger(&quiet);
        bool changed = false;
        const bool loaded = database.ReloadIfChanged(&changed);
        const int before = database.GetAnnotationCount();
        fuzz::Check(before >= 0, "a negative count of annotations");
        if (database.AddOrReplaceAnnotation(
                "<annotation ts=\"100\" index=\"1\" user=\"fuzz\" labeldata=\"a\" location=\"Court\">text</annotation>",
                100, 1)) {
            // An add may succeed after a failed load only when no annotations were counted, since
            // the add writes the whole day back and would replace a file that could not be read.
            fuzz::Check(loaded || before == 0, "an add wrote over a file that did not load");
            fuzz::Check(database.GetAnnotationCount() >= before, "an add lost annotations");
            KelvorakSessionDatabase reread(fuzz::PrivateFolder(), "Court", 2024, 1, 2);
            reread.SetLogger(&quiet);
            fuzz::Check(reread.ReloadIfChanged(&changed), "a written database does not load again");
            fuzz::Check(reread.GetAnnotationCount() == database.GetAnnotationCount(),
                        "a written database reads back another count");
            std::string written;
            fuzz::Check(plat::fs::ReadFile(database.BuildFilePath(), &written) && xmltext::IsStorable(written),
                        "a written database holds what XML 1.0 forbids");
        }
    }
    fuzz::ClearPrivateFolder();
    return 0;
}
