// "SetUp_Loka.ini": the language section, missing texts, lengths, and the demo file of mirvalo-mkdata.
#include <cstdlib>
#include <filesystem>

#include "Platform/win/Paths.h"
#include "SetupFakes.h"

using namespace Setup;
using setuptest::SetupTest;
using testsupport::WriteFile;

// The texts file alone names the language: a "Language" value the machine's data folder may hold (a
// registry file of an older set-up) changes nothing.
TEST_F(SetupTest, LanguageSectionChoice) {
    // An empty data folder ends the test here, since the next lines would otherwise build a path
    // straight under the root.
    const std::string data = Platform::GetDataFolder();
    ASSERT_FALSE(data.empty());
    std::filesystem::create_directories(data);
    // French is the expected section of no case below, so a choice that read this value would show
    // up as a mismatch.
    WriteFile(data + "/Registry.ini", "[Software\\Quorlan\\Mirvalo]\nLanguage=French\n");
    struct Case {
        const char* debugLine;  // [Debug] of the texts file, or null for none
        const char* section;
    } cases[] = {
        {"Language=Deutsch", "Deutsch"},
        {"Language=???", "English"},
        {"language=???", "English"},
        {nullptr, "English"},
        {"Other=Deutsch", "English"},
        {"Language=Deutsch-with-a-name-far-longer-than-sixty-three-characters-in-all-of-it",
         "Deutsch-with-a-name-far-longer-than-sixty-three-characters-in-a"},
    };
    // The first case leaves "Deutsch" selected and the next expects "English", so SelectLanguage
    // has to set the section anew each time, not only when it finds a language.
    for (const auto& c : cases) {
        std::string file = "[English]\nIDOK=OK\n";
        if (c.debugLine) file += std::string("[Debug]\n") + c.debugLine + "\n";
        WriteFile(program_.file("SetUp_Loka.ini"), file);
        SelectLanguage();
        EXPECT_EQ(gLanguageSection, c.section) << (c.debugLine ? c.debugLine : "-");
    }
}

TEST_F(SetupTest, TextsReadFromTheLanguageSectionOrShowQuestionMarks) {
    // 70 characters lie past the 63 kept for a list text, yet fit a caption: the same string is
    // cut for TexResLow and comes back whole for IDC_STATIC1.
    const std::string longText(70, 'x');
    // The file name differs in letter case from "SetUp_Loka.ini" and must still be found.
    WriteFile(program_.file("setup_loka.INI"),
              "[English]\nIDOK=Fine\nTexResLow=" + longText + "\nIDC_STATIC1=" + longText +
                  "\nProfiMsgT=Careful\nProfiMsg=Line one@Line two\n[Deutsch]\nIDOK=Gut\n");
    EXPECT_EQ(ReadDialogText("IDOK", kCaptionTextLength), "Fine");
    EXPECT_EQ(ReadDialogText("IDCANCEL", kCaptionTextLength), "???");
    EXPECT_EQ(ReadDialogText("TexResLow", kListTextLength), longText.substr(0, 63));
    EXPECT_EQ(ReadDialogText("IDC_STATIC1", kCaptionTextLength), longText);
    std::string caption, text;
    // The caption comes from ProfiMsgT and the text from ProfiMsg, where "@" stands for a line
    // break.
    ReadProfiWarning(caption, text);
    EXPECT_EQ(caption, "Careful");
    EXPECT_EQ(text, "Line one\nLine two");
    // Setting the section is enough: the next read must take the German text, not the English one
    // read before.
    gLanguageSection = "Deutsch";
    EXPECT_EQ(ReadDialogText("IDOK", kCaptionTextLength), "Gut");

    // Neither where the program starts nor beside it (this test program's folder holds no texts).
    testsupport::TempDir elsewhere;
    testsupport::ScopedCwd cwd(elsewhere.path());
    EXPECT_EQ(ReadDialogText("IDOK", kCaptionTextLength), "???");
    // Only the start folder is compared in full, because the program's folder depends on where
    // this test was built.
    const std::string missing = MissingDialogTextsMessage();
    EXPECT_NE(missing.find("\"SetUp_Loka.ini\" was not found in " + elsewhere.path() + " nor in the program's folder"),
              std::string::npos)
        << missing;
}

// Found as the game finds its data: where the program starts, else in the program's own folder.
TEST_F(SetupTest, TextsFileIsLookedForWhereItStartsThenBesideTheProgram) {
    testsupport::TempDir start, program;
    // A name ending in "/" makes a folder instead of a file; such a folder must not count as the
    // texts file.
    struct Case {
        const char* what;
        const char* inStart;    // file name written in the start folder, or null
        const char* inProgram;  // file name written in the program folder, or null
        int found;              // 0 none, 1 start, 2 program
    } cases[] = {
        {"only where it starts", "SetUp_Loka.ini", nullptr, 1},
        {"only beside the program", nullptr, "SetUp_Loka.ini", 2},
        {"in both", "SetUp_Loka.ini", "SetUp_Loka.ini", 1},
        {"in neither", nullptr, nullptr, 0},
        {"another letter case beside the program", nullptr, "setup_LOKA.ini", 2},
        {"a folder of that name where it starts", "SetUp_Loka.ini/", "SetUp_Loka.ini", 2},
    };
    for (const Case& c : cases) {
        // Both folders are emptied first, or a file left by the previous case could be the one
        // found.
        std::filesystem::remove_all(start.path());
        std::filesystem::remove_all(program.path());
        std::filesystem::create_directories(start.path());
        std::filesystem::create_directories(program.path());
        auto place = [](const std::string& folder, const char* name) {
            if (!name) return;
            const std::string n = name;
            if (n.back() == '/') std::filesystem::create_directories(folder + "/" + n);
            else WriteFile(folder + "/" + n, "[English]\nIDOK=OK\n");
        };
        place(start.path(), c.inStart);
        place(program.path(), c.inProgram);
        const std::string found = FindDialogTextsFile(start.path(), program.path());
        if (c.found == 0) {
            EXPECT_EQ(found, "") << c.what;
        } else {
            const std::string& folder = c.found == 1 ? start.path() : program.path();
            // rfind from position 0 tests for a prefix. The rest of the name is left open, as its
            // letter case varies between the cases.
            EXPECT_EQ(found.rfind(folder + "\\", 0), 0u) << c.what << ": " << found;
            EXPECT_TRUE(Platform::IsFile(found)) << c.what;
        }
    }
}

TEST_F(SetupTest, DemoTextsHoldEveryKeyInThreeLanguages) {
    ASSERT_TRUE(testsupport::WriteDemoContent(program_.path()));
    for (const char* language : {"English", "Deutsch", "French"}) {
        gLanguageSection = language;
        for (const char* key : kDialogTextKeys)
            EXPECT_NE(ReadDialogText(key, kWarningTextLength), "???") << language << " " << key;
    }
    gLanguageSection = "Deutsch";
    EXPECT_EQ(ReadDialogText("IDCANCEL", kCaptionTextLength), "Abbrechen");
    std::string caption, text;
    ReadProfiWarning(caption, text);
    EXPECT_NE(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('@'), std::string::npos);
    // Every list text fits the setup program's 63 characters.
    for (const char* language : {"English", "Deutsch", "French"}) {
        gLanguageSection = language;
        // The limit of 255 lets a text that is too long come back longer than 63; read with the
        // list limit it would be cut and always pass.
        for (const char* key : kDialogTextKeys)
            if (std::string(key).rfind("IDC", 0) != 0 && std::string(key) != "ProfiMsg")
                EXPECT_LT(ReadDialogText(key, 255).size(), 64u) << language << " " << key;
    }
}

TEST_F(SetupTest, TextsWriterRefusesAnIncompleteLanguage) {
    std::map<std::string, std::string> texts;
    // Each key serves as its own text, which makes a complete set from which one key is then
    // taken.
    for (const char* key : kDialogTextKeys) texts[key] = key;
    const std::string path = program_.file("SetUp_Loka.ini");
    texts.erase("ProfiMsg");
    EXPECT_FALSE(WriteDialogTextsSection(path, "English", texts));
    // The refusal must come before the file is created, so not even a partial section is left
    // behind.
    EXPECT_FALSE(testsupport::FileExists(path));
    texts["ProfiMsg"] = "A@B";
    EXPECT_TRUE(WriteDialogTextsSection(path, "English", texts));
    // ReadDialogText returns "@" unchanged; only ReadProfiWarning turns it into a line break.
    EXPECT_EQ(ReadDialogText("ProfiMsg", kWarningTextLength), "A@B");
}
