// The recorder's side of the shared day file test: stores annotations
// through the recorder's own store, as a recording would.
//   recorder_annotation_writer <folder> <location> <first second> <count>
// Annotation k is at first + k + 0.25 s, its text "recorder <k>", its
// labeldata with "&" and "=" in it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CommonLibrary/ChxAnnotation.h"
#include "CommonLibrary/AnnotationStore.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    AnnotationStore store(argv[1], argv[2], nullptr);
    const double first = std::atof(argv[3]);
    const int count = std::atoi(argv[4]);
    for (int k = 0; k < count; ++k) {
        ChxAnnotation a("recorder", "speaker", "Smith & Jones = counsel", "recorder " + std::to_string(k), argv[2],
                        first + k + 0.25);
        if (!store.Store(a)) {
            std::fprintf(stderr, "store %d failed\n", k);
            return 1;
        }
    }
    return 0;
}
