// Starting a program the way "Play !" starts the game.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "Setup/SetupLaunch.h"
#include "TestSupport.h"

using testsupport::TempDir;

TEST(SetupLaunch, StartsTheProgramDirectlyInTheCurrentFolder) {
    TempDir bin, cwd;
    // A name with a blank and a quote: run as a file, never through a shell.
    const std::string program = bin.file("Mir valo'");
    testsupport::WriteFile(program, "#!/bin/sh\npwd > started.txt\n");
    chmod(program.c_str(), 0755);
    testsupport::ScopedCwd here(cwd.path());
    ASSERT_TRUE(Setup::StartProgram(program));
    const std::string marker = cwd.file("started.txt");
    for (int i = 0; i < 200 && testsupport::ReadFile(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_NE(testsupport::ReadFile(marker).find(cwd.path()), std::string::npos);
}

TEST(SetupLaunch, MissingOrNonExecutableProgramFails) {
    TempDir bin;
    EXPECT_FALSE(Setup::StartProgram(bin.file("Mirvalo")));
    testsupport::WriteFile(bin.file("Mirvalo"), "not a program");
    chmod(bin.file("Mirvalo").c_str(), 0644);
    EXPECT_FALSE(Setup::StartProgram(bin.file("Mirvalo")));
}
