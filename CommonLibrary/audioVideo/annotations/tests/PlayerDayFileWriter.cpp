// Edits one day file as the player does while a recording runs:
// player_day_file_writer <folder> <location> <count>. Opens the day once, then
// count times adds an entry ("player <k>" at 1700000000 + k / 10 + 0.05) and
// saves the whole session.
#include <cstdio>
#include <string>

#include "CommonLibrary/audioVideo/annotations/ChxSession.h"
#include "platform/fmt/c_format.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s folder location count\n", argv[0]);
        return 2;
    }
    const int count = plat::Atoi(argv[3]);
    player::ChxSession session;
    player::ChxSession::LoadFromFolder(argv[1], argv[2], 2024, 3, 1, &session);
    for (int k = 0; k < count; ++k) {
        const double t = 1700000000.0 + k / 10 + 0.05;
        session.AddAnnotation(new player::ChxAnnotation(
            "player", "Speaker", "player", plat::Format("player %d", k), "", "", "", argv[2], t,
            (k % 10) * 100));
        if (!player::ChxSession::SaveToFolder(argv[1], &session, 0.0, 0.0)) {
            std::fprintf(stderr, "save %d failed: %s\n", k, session.GetLastError().c_str());
            return 1;
        }
    }
    return 0;
}
