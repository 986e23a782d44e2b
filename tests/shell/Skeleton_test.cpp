/*
 * Checks that a temporary folder takes a nested file and is gone once its object leaves scope.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"

TEST(Skeleton, TempDirIsCreatedAndRemoved) {
    std::string p;
    {
        testsupport::TempDir d;
        p = d.path();
        testsupport::WriteFile(d.file("a/b.txt"), "x");
        EXPECT_EQ(testsupport::ReadFile(d.file("a/b.txt")), "x");
    }
    EXPECT_FALSE(testsupport::FileExists(p));
}
