/*
 * Checks that one process at a time can hold a name within a folder, and that a later claimant
 * makes the holder see a raise request. Two InstanceLock objects in the same process play the two
 * programs. The holder polls for requests, and reading one consumes it. The last test covers how
 * the folder is chosen from the environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/win/SingleInstance.h"
#include "TestSupport.h"

using namespace Platform;
using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(SingleInstance, SecondClaimFindsTheFirstAndAsksItToRaise) {
    TempDir dir;
    InstanceLock first;
    ASSERT_EQ(first.Claim(dir.path(), "Game"), InstanceClaim::Claimed);
    EXPECT_FALSE(first.TakeRaiseRequest());

    InstanceLock second;
    EXPECT_EQ(second.Claim(dir.path(), "Game"), InstanceClaim::AlreadyRunning);
    EXPECT_TRUE(first.TakeRaiseRequest());
    EXPECT_FALSE(first.TakeRaiseRequest());  // one request, one raise

    struct stat info;
    ASSERT_EQ(stat(dir.file("Game.lock").c_str(), &info), 0);
    // The mask drops the file type bits. The lock file must be exactly 0600, while the socket just
    // has to deny group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("Game.sock").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);

    // Another name is another game; after the holder ends, the next start runs.
    InstanceLock other;
    EXPECT_EQ(other.Claim(dir.path(), "Other"), InstanceClaim::Claimed);
    first.Release();
    // A lock object whose claim was refused can claim again later.
    EXPECT_EQ(second.Claim(dir.path(), "Game"), InstanceClaim::Claimed);
}

TEST(SingleInstance, StaleSocketFromACrashedHolderIsReplaced) {
    TempDir dir;
    // A plain file occupies the socket's path, and binding a Unix socket to an existing path
    // fails, so the claim has to clear it first. With no lock held, the leftover must not count as
    // a running game.
    testsupport::WriteFile(dir.file("Game.sock"), "left over");
    InstanceLock first;
    ASSERT_EQ(first.Claim(dir.path(), "Game"), InstanceClaim::Claimed);
    InstanceLock second;
    EXPECT_EQ(second.Claim(dir.path(), "Game"), InstanceClaim::AlreadyRunning);
    EXPECT_TRUE(first.TakeRaiseRequest());
}

TEST(SingleInstance, MissingFolderRunsWithoutTheGuarantee) {
    InstanceLock lock;
    EXPECT_EQ(lock.Claim("/nonexistent/mirvalo", "Game"), InstanceClaim::Unavailable);
    EXPECT_EQ(lock.Claim("", "Game"), InstanceClaim::Unavailable);
    EXPECT_FALSE(lock.TakeRaiseRequest());
}

TEST(SingleInstance, FolderIsTheRuntimeFolderElseTheDataFolder) {
    TempDir runtime;
    TempDir data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().c_str());
    {
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
        EXPECT_EQ(GetInstanceFolder(), runtime.path());
    }
    // Unset-like, relative and missing folders all fall back to the data folder.
    for (const char* bad : {"", "relative/dir", "/nonexistent/runtime"}) {
        ScopedEnv env("XDG_RUNTIME_DIR", bad);
        EXPECT_EQ(GetInstanceFolder(), data.path() + "/Quorlan/Mirvalo") << bad;
    }
}
