// Adds annotations to one day file, as a second program writing the same
// database would: annotation_db_writer <folder> <location> <user> <count>.
// Annotation k has the key (1700000000 + k / 10, (k % 10) * 100) and the
// event text "<user> <k>", so two writers collide on every key.
#include <cstdio>
#include <string>

#include "CommonLibrary/KelvorakSessionDatabase.h"
#include "platform/fmt/c_format.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s folder location user count\n", argv[0]);
        return 2;
    }
    const std::string user = argv[3];
    const int count = plat::Atoi(argv[4]);
    KelvorakSessionDatabase db(argv[1], argv[2], 2024, 3, 1);
    bool changed = false;
    db.ReloadIfChanged(&changed);
    for (int k = 0; k < count; ++k) {
        const int32_t ts = 1700000000 + k / 10;
        const int32_t index = (k % 10) * 100;
        const std::string text = plat::Format(
            "<annotation user=\"%s\" labeltitle=\"speaker\" labeldata=\"%s\" index=\"%d\" "
            "ts=\"%d\">%s %d</annotation>",
            user.c_str(), user.c_str(), static_cast<int>(index), static_cast<int>(ts), user.c_str(),
            k);
        db.ReloadIfChanged(&changed);
        if (!db.AddOrReplaceAnnotation(text, ts, index)) {
            std::fprintf(stderr, "add %d failed: %s\n", k, db.GetLastError().c_str());
            return 1;
        }
    }
    return 0;
}
