/*
 * Tests the named event between a parent and a forked child, then its auto-reset behaviour and the
 * life of its name within one process. A pipe orders the two processes, so that the child has seen
 * the event unsignalled before the parent sets it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/sync/named_event.h"

namespace {

// The process id keeps test runs that overlap on one machine from sharing an event.
std::string UniqueName(const char* what) {
    return std::string("Recording Started : ") + what + " " + std::to_string(getpid());
}

TEST(NamedEventTest, AnotherProcessOpensTheEventByNameAndWaitsForIt) {
    const std::string name = UniqueName("Court/1");  // a "/" in a location is made safe
    plat::NamedEvent event;
    ASSERT_TRUE(event.Create(name)) << event.LastError();
    // The search starts at 1 because the system name itself begins with a slash.
    EXPECT_EQ(plat::NamedEvent::SystemName(name).find('/', 1), std::string::npos);

    // The child reports through a pipe that it opened the event and found it
    // not yet signalled; the parent sets it only then.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    // The child leaves through _exit, so its copy of event is never destroyed; that destructor
    // would unlink the name the parent still owns. The exit codes tell the failures apart: 2 not
    // opened, 3 already signalled, 4 timed out, 5 pipe write failed.
    if (child == 0) {
        close(ready[0]);
        plat::NamedEvent opened;
        if (!opened.Open(name)) _exit(2);
        if (opened.Wait(0)) _exit(3);
        const char byte = 'r';
        if (write(ready[1], &byte, 1) != 1) _exit(5);
        _exit(opened.Wait(30000) ? 0 : 4);
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking for good.
    close(ready[1]);
    char byte = 0;
    const ssize_t got = read(ready[0], &byte, 1);
    close(ready[0]);
    EXPECT_EQ(got, 1) << "the child ended before it was ready";
    ASSERT_TRUE(event.Set());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child consumed the signal.
    EXPECT_FALSE(event.Wait(0));
}

TEST(NamedEventTest, BehavesAsAnAutoResetEvent) {
    plat::NamedEvent event;
    ASSERT_TRUE(event.Create(UniqueName("auto")));
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(20));
    // Several signals before a wait wake it once.
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    EXPECT_TRUE(event.Set());
    EXPECT_TRUE(event.Wait(plat::kInfinite));
}

TEST(NamedEventTest, TheNameLeavesWithItsCreator) {
    const std::string name = UniqueName("gone");
    plat::NamedEvent missing;
    EXPECT_FALSE(missing.Open(name));
    EXPECT_FALSE(missing.LastError().empty());
    EXPECT_FALSE(missing.Set());
    EXPECT_FALSE(missing.Wait(0));
    {
        plat::NamedEvent creator;
        ASSERT_TRUE(creator.Create(name));
        // Destroyed before creator, being declared later; the name goes when creator closes.
        plat::NamedEvent opener;
        EXPECT_TRUE(opener.Open(name));
    }
    EXPECT_FALSE(missing.Open(name));
}

}  // namespace
