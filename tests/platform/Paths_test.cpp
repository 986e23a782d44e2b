/*
 * Covers the path from a game's Windows-style file name to bytes on disk: matching names whatever
 * their case, refusing names that leave the game folder, finding and protecting the per-user data
 * folder, and replacing files in one step. The tests work on real files in temporary folders and
 * check modes, links and leftovers as well as return values. Environment variables and the working
 * directory are shared by the whole process, so they are changed through scoped helpers, often in
 * a block of their own so that one setting ends before the next begins.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>

#include "Platform/win/Paths.h"
#include "TestSupport.h"

using namespace Platform;
using testsupport::ScopedCwd;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Folder and file names are matched against the disk part by part. A part with no match keeps its
// spelling, with backslashes still turned into slashes, so a path for a new file lands in the
// existing folder.
TEST(Paths, ResolvesBackslashesAndLetterCase) {
    TempDir d;
    WriteFile(d.file("FrontEnd2/Fonts/Big.vtf"), "x");
    // The relative names below are looked up from the working directory, so it has to be the
    // folder that holds the test file.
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
    // Parent steps are refused outright: a/../b would stay inside the folder and is rejected all
    // the same. Rooted paths and drive letters are refused with either kind of slash.
    const char* refused[] = {"", "/etc/passwd", "\\etc\\passwd", "C:\\x", "c:x", "..\\x", "a\\..\\..\\b", "a/../b", "\\"};
    for (const char* p : refused) EXPECT_FALSE(SafeGamePath(d.path(), p, out)) << p;
    // The explicit length keeps the zero byte in the name; from a plain literal the view would end
    // after the a and be an ordinary valid name.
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
        // The mask 0077 covers every right of group and others, so a newly made folder has none of
        // them.
        EXPECT_EQ(st.st_mode & 0077, 0u);
        // An existing folder that others could write into loses that right.
        chmod(f.c_str(), 0777);
        EXPECT_EQ(GetDataFolder(), f);
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        // On a folder that already existed only the write bits for group and others have to go, so
        // this checks 0022 and not 0077.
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
// Returns the permission bits including the sticky bit. A failed stat gives a value no mode can
// have, so a missing folder fails the comparison.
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
    // The mode given to mkdir is reduced by the umask, so chmod sets the exact rights, with the
    // sticky bit that a shared folder such as /tmp has.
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
    // An existing last folder loses only its write bits for others, 0777 to 0755, whereas the new
    // folders above were made 0700.
    EXPECT_EQ(ModeOf(shared + "/a/b/c"), 0755u);
    WriteFile(shared + "/file", "x");
    // A plain file in the middle of the path cannot hold a folder, so the call has to fail.
    EXPECT_FALSE(CreateOwnerFolders(shared + "/file/sub"));
    EXPECT_FALSE(CreateOwnerFolders(""));
}

// Without a usable per-user folder the caller falls back elsewhere; it is told why, so it can log it.
TEST(Paths, DataFolderSaysWhyItIsMissing) {
    TempDir d;
    const std::string plainFile = d.file("plain-file");
    WriteFile(plainFile, "x");
    const std::string below = plainFile + "/below";
    // Each case sets both variables, null standing for an absent one, and names a piece of text
    // the reported problem must contain.
    struct Case {
        const char* xdg;
        const char* home;
        const char* problemHas;
    } cases[] = {
        {nullptr, nullptr, "HOME"},
        {"relative", "also/relative", "XDG_DATA_HOME"},
        {"", "", "absolute"},
        {plainFile.c_str(), nullptr, "cannot create"},
        // The real cause, never "(Success)": a file stands where a folder of the path must be.
        {plainFile.c_str(), nullptr, "(Not a directory)"},
        {below.c_str(), nullptr, "(Not a directory)"},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        std::string problem;
        EXPECT_EQ(GetDataFolder(problem), "") << (c.xdg ? c.xdg : "-");
        EXPECT_NE(problem.find(c.problemHas), std::string::npos) << problem;
    }
    ScopedEnv xdg("XDG_DATA_HOME", d.path().c_str());
    // The old text must be cleared on success, or a caller would log a problem that did not occur.
    std::string problem = "stale";
    EXPECT_EQ(GetDataFolder(problem), d.path() + "/Quorlan/Mirvalo");
    EXPECT_EQ(problem, "");
}

TEST(Paths, AtomicWriteReplacesWholeFile) {
    TempDir d;
    std::string p = d.file("a.txt");
    ASSERT_TRUE(WriteFileAtomic(p, "first version, long"));
    // The second text is shorter on purpose: overwriting in place without truncating would leave
    // the tail of the first behind it.
    ASSERT_TRUE(WriteFileAtomic(p, "second"));
    std::string back;
    ASSERT_TRUE(ReadWholeFile(p, back));
    EXPECT_EQ(back, "second");
    EXPECT_FALSE(ReadWholeFile(d.file("none"), back));
    // Missing parent folders are not created by a write; it fails.
    EXPECT_FALSE(WriteFileAtomic(d.file("no/such/dir/f"), "x"));
}

// What may already lie at a save's target or at the old fixed temporary name "<target>.tmp": a save
// writes a new file of its own and renames it over the target, so a link is replaced (the file it
// points at keeps its bytes) and a FIFO is never opened.
TEST(Paths, AtomicWritesNeverWriteThroughWhatIsInTheWay) {
    enum class Kind { None, Fifo, LinkToOther, DanglingLink };
    const struct {
        const char* what;
        Kind atTarget;
        Kind atOldTemporary;
    } cases[] = {
        {"plain", Kind::None, Kind::None},
        {"FIFO at the temporary name", Kind::None, Kind::Fifo},
        {"link to another file at the temporary name", Kind::None, Kind::LinkToOther},
        {"dangling link at the temporary name", Kind::None, Kind::DanglingLink},
        {"target is a link to another file", Kind::LinkToOther, Kind::None},
        {"target is a FIFO", Kind::Fifo, Kind::None},
        {"target is a dangling link", Kind::DanglingLink, Kind::Fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const std::string target = d.file("Playlist.txt");
        // The planted links point at this file, so its content shows whether a save wrote through
        // one of them.
        const std::string other = d.file("Config.ini");
        testsupport::WriteFile(other, "[Resolution]\nXres=800\n");
        // A failed ASSERT returns from this lambda only, not from the test.
        const auto plant = [&](Kind kind, const std::string& at) {
            switch (kind) {
                case Kind::None: break;
                // Opening a FIFO for writing normally waits for a reader, so a save that opened
                // this one would hang here.
                case Kind::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
                // The link text is relative and resolves from the link's own folder, which makes
                // it point at the other file.
                case Kind::LinkToOther: ASSERT_EQ(::symlink("Config.ini", at.c_str()), 0); break;
                case Kind::DanglingLink: ASSERT_EQ(::symlink("elsewhere", at.c_str()), 0); break;
            }
        };
        plant(c.atTarget, target);
        plant(c.atOldTemporary, target + ".tmp");
        ASSERT_TRUE(WriteFileAtomic(target, "new list\n"));
        struct stat st {};
        // lstat looks at the entry itself. With stat, a link left in place would pass as the
        // regular file it leads to.
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        std::string back;
        ASSERT_TRUE(ReadWholeFile(target, back));
        EXPECT_EQ(back, "new list\n");
        EXPECT_EQ(testsupport::ReadFile(other), "[Resolution]\nXres=800\n");
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(testsupport::FileExists(d.file("elsewhere")));
        if (c.atOldTemporary != Kind::None) {
            // Whatever was planted at the temporary name must still be there, and of the same
            // kind, since the save uses a name of its own.
            ASSERT_EQ(::lstat((target + ".tmp").c_str(), &st), 0);
            EXPECT_EQ(S_ISFIFO(st.st_mode), c.atOldTemporary == Kind::Fifo);
        }
        // Nothing else is left beside it: the target, the planted things and the other file.
        const size_t expected = 2 + (c.atOldTemporary != Kind::None ? 1 : 0);
        // Counts directory entries, so a dangling link counts as well: two for the plain case,
        // three with something at the temporary name.
        EXPECT_EQ(static_cast<size_t>(std::distance(std::filesystem::directory_iterator(d.path()),
                                                    std::filesystem::directory_iterator())),
                  expected);
    }
}

// Two temporaries for one target are open at the same time, as with two overlapping saves. Each
// keeps its own bytes, and the replacement made last decides the content, here "two".
TEST(Paths, TemporariesAreNewPrivateFilesUnderFreshNames) {
    TempDir d;
    const std::string target = d.file("Global.opt");
    std::string first, second;
    const int a = CreateTemporaryBeside(target, first);
    const int b = CreateTemporaryBeside(target, second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(first, second);
    // The name starts with the full target path, so the temporary lies in the same folder, and a
    // rename within one file system can replace the target in one step.
    EXPECT_EQ(first.rfind(target + ".tmp", 0), 0u) << first;
    struct stat st {};
    ASSERT_EQ(::fstat(a, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::write(a, "one", 3), 3);
    ASSERT_EQ(::write(b, "two", 3), 3);
    ASSERT_TRUE(ReplaceWithTemporary(a, first, target));
    ASSERT_TRUE(ReplaceWithTemporary(b, second, target));
    EXPECT_EQ(testsupport::ReadFile(target), "two");
    // The rename uses up the temporary name, so a finished save leaves nothing beside the target.
    EXPECT_FALSE(testsupport::FileExists(first));
    EXPECT_FALSE(testsupport::FileExists(second));
    // A folder that is not there: no descriptor, and nothing to replace.
    std::string none;
    EXPECT_LT(CreateTemporaryBeside(d.file("no/such/Global.opt"), none), 0);
    // A failed creation can be passed on as it is: the replacement reports failure and the target
    // keeps its content.
    EXPECT_FALSE(ReplaceWithTemporary(-1, none, target));
    EXPECT_EQ(testsupport::ReadFile(target), "two");
}
