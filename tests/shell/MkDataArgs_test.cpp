// mirvalo-mkdata's command line: usage on request, unknown options refused before anything is
// written, and the settings folder of --config made for its owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/win/Profile.h"
#include "TestSupport.h"

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// The exit code stays -1 unless the run ended in a normal exit, so it can't be mistaken for the 0
// or 2 the tests expect.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Runs the tool in folder with the given (fixed, test-written) arguments.
ToolRun MkData(const TempDir& folder, const std::string& args) {
    // The cd happens in the shell that std::system starts, so relative paths land in folder while
    // the test's own working directory stays put. args is left unquoted for the shell to split:
    // "one two" arrives as two arguments, "" as none.
    const std::string command = "cd '" + folder.path() + "' && '" + MIRVALO_BIN_DIR + "/mirvalo-mkdata' " + args +
                                " >'" + folder.file(".out") + "' 2>'" + folder.file(".err") + "'";
    const int status = std::system(command.c_str());
    ToolRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(folder.file(".out"));
    r.err = ReadFile(folder.file(".err"));
    // The captured output lies in the same folder the tool works in; it has to go before EntriesIn
    // counts, or even a run that wrote nothing would show two entries.
    std::filesystem::remove(folder.file(".out"));
    std::filesystem::remove(folder.file(".err"));
    return r;
}

// Counts the top level only, hidden names included: a folder with files in it counts as one.
size_t EntriesIn(const std::string& folder) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        (void)e;
        ++n;
    }
    return n;
}

}  // namespace

TEST(MkDataArgs, HelpAndBadArgumentsWriteNothing) {
    // Help is granted only when it stands alone: "--help data" is refused with 2, as an unknown
    // option is.
    struct Case {
        const char* args;
        int exitCode;
        const char* stdoutHas;  // null: nothing on stdout
        const char* stderrHas;
    } cases[] = {
        {"--help", 0, "usage: mirvalo-mkdata", nullptr},
        {"-h", 0, "usage: mirvalo-mkdata", nullptr},
        {"--bogus", 2, nullptr, "unknown option --bogus"},
        {"data --force", 2, nullptr, "unknown option --force"},
        {"-x data", 2, nullptr, "unknown option -x"},
        {"", 2, nullptr, "usage: mirvalo-mkdata"},
        {"one two", 2, nullptr, "usage: mirvalo-mkdata"},
        {"--config", 2, nullptr, "--config takes one settings file"},
        {"--config a.ini b.ini", 2, nullptr, "--config takes one settings file"},
        {"--help data", 2, nullptr, "unknown option --help"},
    };
    // A new folder for each case, so that one case's leftovers can't fail the next.
    for (const Case& c : cases) {
        TempDir folder;
        const ToolRun r = MkData(folder, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        if (c.stdoutHas) EXPECT_NE(r.out.find(c.stdoutHas), std::string::npos) << c.args << ": " << r.out;
        else EXPECT_EQ(r.out, "") << c.args;
        // Unlike stdout, where null demands silence, a null here leaves stderr unchecked.
        if (c.stderrHas) EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(EntriesIn(folder.path()), 0u) << c.args << ": something was written";
    }
}

TEST(MkDataArgs, AFolderNamedLikeAnOptionAfterTheEndOfOptions) {
    TempDir folder;
    // Without the "--", a leading dash would make the name an option, refused as "-x" is in the
    // table above.
    const ToolRun r = MkData(folder, "-- -data");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(FileExists(folder.file("-data/stdstuff")));
}

TEST(MkDataArgs, ConfigFolderIsTheOwnersAlone) {
    TempDir folder;
    // Starts from a mode other than 0700, so the last check notices if the tool tightens this
    // folder too.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    const ToolRun r = MkData(folder, "--config share/Quorlan/Mirvalo/Config.ini");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* f : {"share", "share/Quorlan", "share/Quorlan/Mirvalo"}) {
        struct stat st;
        ASSERT_EQ(stat(folder.file(f).c_str(), &st), 0) << f;
        // The mask drops the file type bits from st_mode, leaving the permissions: 0755 here would
        // mean that others can list the folder.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
    struct stat st;
    ASSERT_EQ(stat(folder.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "the folder it was started in is not its to change";
    const std::string config = folder.file("share/Quorlan/Mirvalo/Config.ini");
    // The default of -1 tells a missing file or key from a stored 0.
    EXPECT_EQ(Platform::ProfileGetInt("Resolution", "FullScreen", -1, config.c_str()), 0);
}
