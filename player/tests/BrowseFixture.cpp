/*
 * Writes a small archive tree to disk for browsing tests and lets them decide when background jobs
 * run. ArchiveTree creates the folders and files in its constructor and keeps their paths, while
 * Pump serves GUI events until a condition holds. HeldJobs installs a gate on the background
 * workers for its own lifetime, and its state is shared with that gate.
 */
#include "player/tests/BrowseFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>

#include "platform/fs/fs.h"
#include "platform/gui/background_worker.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/wait_until.h"

namespace browsetest {
namespace {

// The ASSERT macros return from the function they stand in and do not compile in a constructor, so
// ArchiveTree writes its databases through this helper.
void Database(const std::string& root, const std::string& name) {
    ASSERT_TRUE(testsupport::WriteWholeFile(root + "/Databases/" + name, "<session/>\n"));
}

void Root(const std::string& root) {
    ASSERT_TRUE(plat::fs::CreateDirectories(root + "/Databases"));
    ASSERT_TRUE(plat::fs::CreateDirectories(root + "/Recordings"));
}

}  // namespace

ArchiveTree::ArchiveTree(const std::string& base_) : base(base_) {
    archives = base + "/Archives";
    rootA = archives + "/RootA";
    rootB = archives + "/RootB";
    filesOnly = base + "/OnlyFiles";
    hidden = base + "/.hidden";
    Root(rootA);
    Root(rootB);
    Database(rootA, "Court 1~20240102.xml");
    Database(rootA, "Court 1~20231230.xml");
    Database(rootA, "Court 1~20231231.xml");
    Database(rootA, "Court 1~2024AB01.xml");
    Database(rootA, "Court 2~20230615.xml");
    Database(rootB, "Hearing Room~20220307.xml");
    Database(rootB, ".Sneaky~20220307.xml");
    plat::fs::CreateDirectories(filesOnly);
    testsupport::WriteWholeFile(filesOnly + "/notes.txt", "x");
    testsupport::WriteWholeFile(filesOnly + "/more.txt", "y");
    plat::fs::CreateDirectories(hidden);
}

DirectoryTreeRoots TestRoots(const std::string& home) {
    DirectoryTreeRoots roots;
    roots.homeFolder = home;
    roots.loginName = "clerk";
    return roots;
}

bool Pump(const std::function<bool()>& done) {
    return testsupport::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// Shared with the gate, which a worker may still be running when the test
// lets go of the jobs.
struct HeldJobs::State {
    // Manual reset: one Set frees every waiting job and lets later ones straight through.
    plat::Event release{plat::EventReset::Manual};
    std::atomic<int> reached{0};
};

HeldJobs::HeldJobs() : state_(std::make_shared<State>()) {
    plat::gui::BackgroundWorker::SetJobGateForTesting([state = state_](plat::Event& cancelled) {
        // Counted before the wait, so Reached() includes jobs that are still held.
        ++state->reached;
        plat::WaitAny({&cancelled, &state->release});
    });
}

HeldJobs::~HeldJobs() {
    // Set first, so that jobs already waiting in the gate go on.
    state_->release.Set();
    plat::gui::BackgroundWorker::SetJobGateForTesting({});
}

void HeldJobs::Release() { state_->release.Set(); }

int HeldJobs::Reached() const { return state_->reached.load(); }

}  // namespace browsetest
