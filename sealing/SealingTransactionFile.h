#pragma once
// What the two transaction files (sealing and unsealing) share: the checks
// of the lists and paths the readers apply, and the idempotent file steps
// their performers run. Internal to the sealing library.
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "sealing/KelVorakSealingSession.h"

class TiXmlElement;

namespace sealing::txfile {

bool Fail(std::string* reason, std::string text);

// A list element with the count of its entries, appended to root.
TiXmlElement* AddList(TiXmlElement* root, const char* name, size_t count);
void AddEntries(TiXmlElement* root, const char* name, const std::vector<TransactionFileEntry>& entries);
void AddPaths(TiXmlElement* root, const char* name, const std::vector<std::string>& paths);
// The document printed as the files are kept: four spaces, LF line ends.
std::string Print(TiXmlElement* root);

// The places a transaction file may name, on canonical paths.
struct Roots {
    std::string recordings;
    std::string working;
    std::string copies;   // the job's speech-recognition copy tree beside the recordings
    std::string archive;  // empty: none
};
// Recordings: the recordings tree outside the working directory, or the
// copy tree; Tree: the same with the working directory.
enum class Place { Recordings, Tree, Working, Archive };

// The roots of the transaction file at path (working directory = its folder,
// recordings = the folder above) and the archive root it names, which must
// not be, hold or lie inside the session's root.
bool ResolveRoots(const std::string& path, const char* archive, Roots* roots, std::string* reason);
// Loads the transaction file at path (size-bounded) into document text.
bool LoadText(const std::string& path, std::string* text, std::string* reason);

// An absolute path without "." or ".." components that lies, on canonical
// paths, where place says and ends with one of the extensions.
bool PathAllowed(const std::string& path, Place place, std::initializer_list<const char*> extensions,
                 const Roots& roots, std::string* reason);
// Reads the path entries of the list called name under root.
bool ReadPaths(const TiXmlElement* root, const char* name, Place place, std::initializer_list<const char*> extensions,
               const Roots& roots, std::vector<std::string>* out, std::string* reason);
// Reads the source-destination entries of the list called name: the source
// in the working directory, the destination where place says, both with one
// and the same of the extensions. With sameName the two must carry one file
// name.
bool ReadEntries(const TiXmlElement* root, const char* name, Place destination,
                 std::initializer_list<const char*> extensions, const Roots& roots, bool sameName,
                 std::vector<TransactionFileEntry>* out, std::string* reason);

void Log(SealingStatusCallback log, void* context, const std::string& line);

// Deletes path; a file that is gone already counts as deleted.
bool DeleteIdempotent(const std::string& path, const char* step);

// Deletes the archive copies of a transaction (each line + path logged),
// their folders added to folders. An archive root that holds no Recordings
// folder (a share not mounted, a folder gone) is not reached: nothing is
// deleted, every copy left is logged, and *unreached says so. True when
// every copy is gone.
bool DeleteArchiveCopies(const std::vector<std::string>& paths, const std::string& archiveRoot, const char* line,
                         SealingStatusCallback log, void* context, std::set<std::string>* folders,
                         std::string* unreached);

enum class Outcome { Done, Failed, Conflict };
// Whether the entry's source or its destination is a regular file of the
// entry's size: a run that deletes a recording before its copies and moves
// checks this of every one of them first. Otherwise *conflict names both.
bool OneEndHasItsSize(const TransactionFileEntry& entry, std::string* conflict);
// A move that finds its destination holding the expected bytes is done (the
// source, when still there, is removed); a destination holding other bytes,
// or neither file there, is a conflict named in *conflict. The folders are
// not flushed: the caller flushes both ends' folders when its moves are done.
Outcome MoveIdempotent(const TransactionFileEntry& entry, const char* step, std::string* conflict);
// A copy is a second name (a hard link) for the source where one can be
// made, else a copy of its bytes; the destination's folder is the caller's
// to flush.
Outcome CopyIdempotent(const TransactionFileEntry& entry, std::string* conflict);

bool EndsWith(const std::string& text, const char* tail);

}  // namespace sealing::txfile
