#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Platform/win/Paths.h"
#include "TestSupport.h"

using namespace Platform;
using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(Paths, ResolvesBackslashesAndLetterCase) {
    TempDir d;
    WriteFile(d.file("FrontEnd2/Fonts/Big.vtf"), "x");
    ScopedCwd cwd(d.path());
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"FrontEnd2\\Fonts\\Big.vtf", "FrontEnd2/Fonts/Big.vtf"},
        {"frontend2\\FONTS\\big.VTF", "FrontEnd2/Fonts/Big.vtf"},
        {"frontend2\\fonts\\new.txt", "FrontEnd2/Fonts/new.txt"},  // new file: folder matched, name kept
        {"missing\\Sub\\x", "missing/Sub/x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.in), c.want) << c.in;
    EXPECT_EQ(ResolvePath(d.path() + "\\FRONTEND2\\fonts"), d.path() + "/FrontEnd2/Fonts");
}

TEST(Paths, SafeGamePathRefusesEscapes) {
    TempDir d;
    WriteFile(d.file("Scenarios/Town/V1/Roads.net"), "x");
    std::string out;
    ASSERT_TRUE(SafeGamePath(d.path(), "scenarios\\town\\v1\\roads.net", out));
    EXPECT_EQ(out, d.path() + "/Scenarios/Town/V1/Roads.net");
    const char* refused[] = {"", "/etc/passwd", "\\etc\\passwd", "C:\\x", "c:x", "..\\x", "a\\..\\..\\b", "a/../b", "\\"};
    for (const char* p : refused) EXPECT_FALSE(SafeGamePath(d.path(), p, out)) << p;
    EXPECT_FALSE(SafeGamePath(d.path(), std::string_view("a\0b", 3), out));
}

TEST(Paths, DataFolderIsCreatedForItsOwnerOnly) {
    TempDir d;
    {
        ScopedEnv xdg("XDG_DATA_HOME", d.path().c_str());
        std::string f = GetDataFolder();
        EXPECT_EQ(f, d.path() + "/Quorlan/Mirvalo");
        struct stat st;
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0077, 0u);
        // An existing folder that others could write into loses that right.
        chmod(f.c_str(), 0777);
        EXPECT_EQ(GetDataFolder(), f);
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0022, 0u);
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", nullptr);
        ScopedEnv home("HOME", d.path().c_str());
        EXPECT_EQ(GetDataFolder(), d.path() + "/.local/share/Quorlan/Mirvalo");
    }
    {
        ScopedEnv xdg("XDG_DATA_HOME", "relative/path");  // not absolute: ignored as the spec of XDG says
        ScopedEnv home("HOME", d.path().c_str());
        EXPECT_EQ(GetDataFolder(), d.path() + "/.local/share/Quorlan/Mirvalo");
    }
}

namespace {
uint32_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFFFFFu;
}
}  // namespace

// Only the folders made here, and the data folder itself, are made owner-only: a shared parent such
// as /tmp or a home keeps its rights.
TEST(Paths, FoldersAboveTheDataFolderKeepTheirRights) {
    TempDir d;
    const std::string shared = d.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    {
        ScopedEnv xdg("XDG_DATA_HOME", shared.c_str());
        EXPECT_EQ(GetDataFolder(), shared + "/Quorlan/Mirvalo");
    }
    EXPECT_EQ(ModeOf(shared), 01777u);
    EXPECT_EQ(ModeOf(shared + "/Quorlan"), 0700u);
    EXPECT_EQ(ModeOf(shared + "/Quorlan/Mirvalo"), 0700u);

    EXPECT_TRUE(CreateOwnerFolders(shared + "/a/b/c"));
    EXPECT_EQ(ModeOf(shared), 01777u);
    for (const char* f : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(ModeOf(shared + f), 0700u) << f;
    ASSERT_EQ(chmod((shared + "/a/b/c").c_str(), 0777), 0);
    EXPECT_TRUE(CreateOwnerFolders(shared + "/a/b/c"));
    EXPECT_EQ(ModeOf(shared + "/a/b/c"), 0755u);
    WriteFile(shared + "/file", "x");
    EXPECT_FALSE(CreateOwnerFolders(shared + "/file/sub"));
    EXPECT_FALSE(CreateOwnerFolders(""));
}

// Without a usable per-user folder the caller falls back elsewhere; it is told why, so it can log it.
TEST(Paths, DataFolderSaysWhyItIsMissing) {
    TempDir d;
    const std::string plainFile = d.file("plain-file");
    WriteFile(plainFile, "x");
    struct Case {
        const char* xdg;
        const char* home;
        const char* problemHas;
    } cases[] = {
        {nullptr, nullptr, "HOME"},
        {"relative", "also/relative", "XDG_DATA_HOME"},
        {"", "", "absolute"},
        {plainFile.c_str(), nullptr, "cannot create"},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        std::string problem;
        EXPECT_EQ(GetDataFolder(problem), "") << (c.xdg ? c.xdg : "-");
        EXPECT_NE(problem.find(c.problemHas), std::string::npos) << problem;
    }
    ScopedEnv xdg("XDG_DATA_HOME", d.path().c_str());
    std::string problem = "stale";
    EXPECT_EQ(GetDataFolder(problem), d.path() + "/Quorlan/Mirvalo");
    EXPECT_EQ(problem, "");
}

TEST(Paths, AtomicWriteReplacesWholeFile) {
    TempDir d;
    std::string p = d.file("a.txt");
    ASSERT_TRUE(WriteFileAtomic(p, "first version, long"));
    ASSERT_TRUE(WriteFileAtomic(p, "second"));
    std::string back;
    ASSERT_TRUE(ReadWholeFile(p, back));
    EXPECT_EQ(back, "second");
    EXPECT_FALSE(ReadWholeFile(d.file("none"), back));
    EXPECT_FALSE(WriteFileAtomic(d.file("no/such/dir/f"), "x"));
}
