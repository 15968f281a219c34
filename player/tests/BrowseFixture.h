#pragma once
#include <functional>
#include <memory>
#include <string>

#include "player/Win32_DirectoryTreeBrowser.h"
#include "platform/sync/event.h"

namespace browsetest {

// A folder tree with two archive roots under "Archives" (RootA: "Court 1"
// with days on both sides of a year's end and "Court 2"; RootB: "Hearing
// Room"), a database whose date is not eight digits, a location name that is
// refused, a folder holding only files and a hidden folder.
struct ArchiveTree {
    explicit ArchiveTree(const std::string& base);
    std::string base, archives, rootA, rootB, filesOnly, hidden;
};

// Roots for a browser over a test tree: the test tree as the home folder,
// and no mounts.
DirectoryTreeRoots TestRoots(const std::string& home);

// Runs the GUI thread's events until done holds (generous deadline).
bool Pump(const std::function<bool()>& done);

// Holds every worker job until Release (or the worker's cancel); counts
// the jobs that reached it.
class HeldJobs {
public:
    HeldJobs();
    ~HeldJobs();
    void Release();
    int Reached() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace browsetest
