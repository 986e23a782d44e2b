/*
 * Checks reading and writing of ini settings against real files in a temporary folder. The first
 * tests cover lookups, path matching and edits that must leave the rest of the text alone. The
 * later ones cover files that cannot be read or written, and files that change between two
 * lookups. Those about failures route diagnostics into a shared list through a process-wide sink,
 * so they clear the list before counting and remove the sink at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/win/Paths.h"
#include "Platform/win/Profile.h"
#include "TestSupport.h"

using namespace Platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Each odd line feeds a case below: padding around the key and value, a negative number, trailing
// letters, an empty value and quotes. The CRLF line ends let the write test see that edits keep
// the file's own style.
const char* kIni =
    "; settings written by hand\r\n"
    "[Resolution]\r\n"
    "DeviceID=0x10de1b80\r\n"
    "  Xres = 1280  \r\n"
    "Neg=-7\r\n"
    "Junk=12abc\r\n"
    "Empty=\r\n"
    "Quoted=\"a b\"\r\n"
    "\r\n"
    "[Sound]\r\n"
    "SampleRate=44100\r\n";

}  // namespace

TEST(Profile, ReadsIgnoringCaseWithDefaults) {
    TempDir d;
    std::string path = d.file("Config.ini");
    WriteFile(path, kIni);
    // The default stands in for a missing or empty value, not for a badly formed one. Digits are
    // read up to the first other character, so "12abc" gives 12, and "0x10de1b80" stops at the x
    // and gives 0 instead of the default 3.
    struct Case {
        const char* section;
        const char* key;
        int32_t def;
        int32_t want;
    } cases[] = {
        {"Resolution", "Xres", 800, 1280},  {"RESOLUTION", "xRES", 800, 1280}, {"Sound", "samplerate", 0, 44100},
        {"Sound", "Missing", 48000, 48000}, {"Nope", "Xres", 5, 5},            {"Resolution", "Neg", 0, -7},
        {"Resolution", "Junk", 0, 12},      {"Resolution", "Empty", 9, 9},     {"Resolution", "DeviceID", 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProfileGetInt(c.section, c.key, c.def, path.c_str()), c.want) << c.section << "/" << c.key;
    EXPECT_EQ(ProfileGetInt("Resolution", "Xres", 42, d.file("absent.ini").c_str()), 42);

    char buf[48];
    // The returned length leaves out the terminator: "0x10de1b80" is 10 characters.
    EXPECT_EQ(ProfileGetString("resolution", "deviceid", "???", buf, sizeof buf, path.c_str()), 10u);
    EXPECT_STREQ(buf, "0x10de1b80");
    ProfileGetString("Resolution", "Quoted", "", buf, sizeof buf, path.c_str());
    EXPECT_STREQ(buf, "a b");
    ProfileGetString("Resolution", "Other", "???", buf, sizeof buf, path.c_str());
    EXPECT_STREQ(buf, "???");
    // Four bytes hold three characters and the terminator, so the value is cut to "0x1" and the
    // result is the copied length, 3, not the full 10.
    char small[4];
    EXPECT_EQ(ProfileGetString("Resolution", "DeviceID", "", small, sizeof small, path.c_str()), 3u);
    EXPECT_STREQ(small, "0x1");
}

TEST(Profile, GamePathWithBackslashAndOtherCase) {
    TempDir d;
    WriteFile(d.file("Sub/Config.ini"), "[A]\nb=3\n");
    // The folder and the file name both differ in case from what is on disk, and the separators
    // are backslashes, so the lookup has to resolve the path before it can open the file.
    std::string gamePath = d.path() + "\\SUB\\config.INI";
    EXPECT_EQ(ProfileGetInt("a", "B", 0, gamePath.c_str()), 3);
}

TEST(Profile, WriteKeepsEverythingElse) {
    TempDir d;
    std::string path = d.file("Config.ini");
    WriteFile(path, kIni);
    ASSERT_TRUE(ProfileWriteString("resolution", "XRES", "1920", path.c_str()));
    ASSERT_TRUE(ProfileWriteString("Resolution", "NewKey", "1", path.c_str()));
    ASSERT_TRUE(ProfileWriteString("Replay", "Rewind", "20", path.c_str()));
    std::string after = ReadFile(path);
    EXPECT_NE(after.find("; settings written by hand\r\n"), std::string::npos);
    EXPECT_NE(after.find("Xres=1920\r\n"), std::string::npos);  // the stored spelling of the key stays
    // A new key goes after the last key of its section and before the blank line, so the gap ahead
    // of [Sound] stays.
    EXPECT_NE(after.find("NewKey=1\r\n\r\n[Sound]"), std::string::npos);
    EXPECT_NE(after.find("[Replay]\r\nRewind=20\r\n"), std::string::npos);
    EXPECT_EQ(ProfileGetInt("Sound", "SampleRate", 0, path.c_str()), 44100);
    EXPECT_EQ(ProfileGetInt("Resolution", "Xres", 0, path.c_str()), 1920);

    // A null value deletes the key, and a null key deletes the whole section. The defaults 5 and 1
    // differ from the stored -7 and 44100, so getting them back proves the entries are gone.
    ASSERT_TRUE(ProfileWriteString("Resolution", "Neg", nullptr, path.c_str()));
    EXPECT_EQ(ProfileGetInt("Resolution", "Neg", 5, path.c_str()), 5);
    ASSERT_TRUE(ProfileWriteString("Sound", nullptr, nullptr, path.c_str()));
    EXPECT_EQ(ProfileGetInt("Sound", "SampleRate", 1, path.c_str()), 1);
    EXPECT_EQ(ProfileGetInt("Replay", "Rewind", 0, path.c_str()), 20);
}

TEST(Profile, WriteCreatesFileAndLeavesNoTemporaries) {
    TempDir d;
    std::string path = d.file("New.ini");
    ASSERT_TRUE(ProfileWriteString("S", "k", "v", path.c_str()));
    // A file made from nothing gets plain newlines; CRLF appears only where the file already used
    // it.
    EXPECT_EQ(ReadFile(path), "[S]\nk=v\n");
    int entries = 0;
    // One entry means the save left no helper file beside the result.
    for (auto& e : std::filesystem::directory_iterator(d.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(ProfileWriteString("S", "k", "v", d.file("missing-dir/x.ini").c_str()));
}

namespace {

std::vector<std::string> gDiagnostics;
// Copies the text, so the list stays valid whatever becomes of the reporter's buffer.
void KeepDiagnostic(const char* text) { gDiagnostics.emplace_back(text); }

}  // namespace

// A settings file that cannot be a real one: each lookup gives its default at once, the refusal is
// reported once however many keys are asked for, and a write does not replace the file.
TEST(Profile, HostileFilesGiveDefaultsAndAreReportedOnce) {
    TempDir d;
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* report;
    } cases[] = {
        {"huge sparse file",
         [](const std::string& p) {
             // The start of the file is a valid setting. A reader that took just the front of it
             // would return 44100 and fail against the expected default of 22050.
             WriteFile(p, "[Sound]\nSampleRate=44100\n");
             // Extending with truncate makes a hole, so the 6 GiB (6442450944 bytes) take almost
             // no disk space. The size also does not fit in 32 bits.
             ASSERT_EQ(::truncate(p.c_str(), off_t{6} << 30), 0);
         },
         "larger than"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, "not a regular file"},
    };
    SetDiagnosticSink(KeepDiagnostic);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = d.file(std::string(c.name) + ".ini");
        c.make(path);
        gDiagnostics.clear();
        // The refusal has to be remembered between calls: these 40 lookups and the two calls after
        // them share a single report.
        for (int i = 0; i < 40; ++i) EXPECT_EQ(ProfileGetInt("Sound", "SampleRate", 22050, path.c_str()), 22050);
        char text[16];
        EXPECT_EQ(ProfileGetString("Sound", "SampleRate", "x", text, sizeof text, path.c_str()), 1u);
        char names[64];
        EXPECT_EQ(ProfileGetSectionNames(names, sizeof names, path.c_str()), 0u);
        // Stops the test on a wrong count, because the next lines index the first entry.
        ASSERT_EQ(gDiagnostics.size(), 1u);
        EXPECT_NE(gDiagnostics[0].find(c.report), std::string::npos) << gDiagnostics[0];
        EXPECT_NE(gDiagnostics[0].find(c.name), std::string::npos) << "the report names the file";
        std::string bytes;
        EXPECT_FALSE(ReadWholeFile(path, bytes));
    }
    // The sparse file keeps its size: a write does not replace what could not be read.
    const std::string huge = d.file("huge sparse file.ini");
    EXPECT_FALSE(ProfileWriteString("Sound", "SampleRate", "48000", huge.c_str()));
    struct stat st;
    ASSERT_EQ(::stat(huge.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t{6} << 30);
    SetDiagnosticSink(nullptr);
}

// A write that cannot be made (here: its folder is gone; a full disk fails the same way) returns false
// and is reported once, naming the file.
TEST(Profile, AWriteThatFailsIsReported) {
    TempDir d;
    const std::string path = d.file("gone/Config.ini");
    SetDiagnosticSink(KeepDiagnostic);
    gDiagnostics.clear();
    EXPECT_FALSE(ProfileWriteString("SaveGame", "LastName", "Alice", path.c_str()));
    ASSERT_EQ(gDiagnostics.size(), 1u);
    EXPECT_NE(gDiagnostics[0].find("gone/Config.ini: cannot be written"), std::string::npos) << gDiagnostics[0];
    SetDiagnosticSink(nullptr);
}

// A file read once is read again when it is replaced or rewritten, whoever writes it.
TEST(Profile, AChangedFileIsReadAgain) {
    TempDir d;
    const std::string path = d.file("Config.ini");
    WriteFile(path, "[A]\nb=1\n");
    EXPECT_EQ(ProfileGetInt("A", "b", 0, path.c_str()), 1);
    // Both versions are 8 bytes long, so the size alone cannot reveal the replacement; the rename
    // does bring in a different inode.
    WriteFile(d.file("other.ini"), "[A]\nb=2\n");
    ASSERT_EQ(std::rename(d.file("other.ini").c_str(), path.c_str()), 0);  // another program's atomic save
    EXPECT_EQ(ProfileGetInt("A", "b", 0, path.c_str()), 2);
    WriteFile(path, "[A]\nb=33\n");  // rewritten in place, one byte longer
    EXPECT_EQ(ProfileGetInt("A", "b", 0, path.c_str()), 33);
    ASSERT_TRUE(ProfileWriteString("A", "b", "4", path.c_str()));
    EXPECT_EQ(ProfileGetInt("A", "b", 0, path.c_str()), 4);
    ASSERT_EQ(std::remove(path.c_str()), 0);
    // Once the file is gone the default must come back, not the 4 from the last read.
    EXPECT_EQ(ProfileGetInt("A", "b", 7, path.c_str()), 7);
}
