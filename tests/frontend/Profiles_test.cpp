// Profiles on disk: file names, the list order, what a save keeps and what a load takes, and that a
// save broken off (by a failed write or by killing the process) never leaves a broken profile.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <lauxlib.h>
#include <lua.h>

#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FrontendFixture.h"
#include "LogCapture.h"
#include "Platform/win/Profile.h"
#include "cars/CarData.h"
#include "frontend/ChunkFile.h"
#include "race/ProfileData.h"
#include "frontend/Profiles.h"
#include "gui/dataset/GuiDataSet.h"
#include "race/MissionsCasesData.h"
#include "race/RaceData.h"
#include "script/LevelScript.h"
#include "shell/FrontEndInterface.h"

namespace {

using fetest::FrontendTest;

class Profiles : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        std::filesystem::create_directories(SavedGame());
    }
    void SetTime(const std::string& file, time_t seconds) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }
    std::vector<std::string> ListedNames() {
        std::vector<ProfileListEntry> list;
        ListProfiles(list);
        std::vector<std::string> names;
        for (const auto& e : list) names.push_back(e.name);
        return names;
    }
    ProfileData& P() { return *gFrontEnd->profile; }
};

TEST_F(Profiles, FileNamesEncodeTheNameInUpperCaseHex) {
    const struct {
        const char* name;
        const char* file;
    } cases[] = {{"Ab", "Mirvalo_4162.sav"}, {"*UnnamedSavegame*", "Mirvalo.sav"}, {"", "Mirvalo_.sav"},
                 {"\xE9t\xE9", "Mirvalo_E974E9.sav"}};
    for (const auto& c : cases) EXPECT_EQ(MakeProfileFileName(c.name), SavedGame() + "/" + c.file) << c.name;
    EXPECT_EQ(MakeProfileFileName(nullptr), SavedGame() + "/Mirvalo.sav");
}

TEST_F(Profiles, ListIsNewestFirstAndDecodesUpToTheFirstBadPair) {
    const struct {
        const char* file;
        time_t time;
    } files[] = {{"Mirvalo_4162.sav", 1000}, {"Mirvalo.sav", 3000}, {"Mirvalo_43.sav", 2000},
                 {"Mirvalo_41zz42.sav", 1500}, {"Other.sav", 4000}, {"Mirvalo_4142.txt", 5000}};
    for (const auto& f : files) {
        testsupport::WriteFile(SavedGame() + "/" + f.file, "x");
        SetTime(SavedGame() + "/" + f.file, f.time);
    }
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"*UnnamedSavegame*", "C", "A", "Ab"}));
    EXPECT_EQ(CountProfiles(), 4);
}

TEST_F(Profiles, EverythingSavedLoadsBack) {
    ResetProfile("Ab");
    P().gameOptions[11] = 55;
    P().raceOptions[15] = 0;  // its default is 1
    P().playerStats[8] = 3;
    P().scoreTotal = 123456789012LL;
    P().floatStats[2] = 49.9f;
    P().collectables[11] = 1;
    P().splitSelections[3] = 9;
    ASSERT_TRUE(SaveProfile());
    EXPECT_TRUE(testsupport::FileExists(SavedGame() + "/Mirvalo_4162.sav"));

    ResetProfile("Ab");
    EXPECT_EQ(P().gameOptions[11], 20);
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(P().gameOptions[11], 55);
    EXPECT_EQ(P().raceOptions[15], 0);
    EXPECT_EQ(P().playerStats[8], 3);
    EXPECT_EQ(P().scoreTotal, 123456789012LL);
    EXPECT_FLOAT_EQ(P().floatStats[2], 49.9f);
    EXPECT_EQ(P().collectables[11], 1);
    EXPECT_EQ(P().splitSelections[3], 9);
    char last[80];
    Platform::ProfileGetString("SaveGame", "LastName", "", last, sizeof last, ConfigIni().c_str());
    EXPECT_STREQ(last, "Ab");
}

// A level script's red-herring flag goes to the race's profile, is saved as statistic 1 of "PlayerStats"
// and reads back in the level state of a later session.
TEST_F(Profiles, TheScriptsRedHerringFlagIsSavedAsStatisticOne) {
    ResetProfile("Ab");
    gFrontEnd->BuildRaceSetup();
    gLevelScript.Clear(false);
    ASSERT_TRUE(gLevelScript.OpenState());
    lua_State* L = gLevelScript.L;
    ASSERT_EQ(luaL_dostring(L, "PlayerStats.SetRedHerringFlag(true)"), 0);
    ASSERT_TRUE(SaveProfile());

    ChunkFileReader r;
    ASSERT_TRUE(r.Open(MakeProfileFileName("Ab")));
    int32_t stored = -1;
    while (const char* chunk = r.NextChunk()) {
        if (std::strcmp(chunk, "PlayerStats") != 0) continue;
        while (r.HasData()) {
            const int32_t index = r.ReadInt(nullptr);
            const int32_t value = r.ReadInt(nullptr);
            if (index == kStatRedHerringFlag) stored = value;
        }
    }
    EXPECT_EQ(stored, 1);

    ResetProfile("Ab");
    const auto flag = [L] {
        luaL_dostring(L, "return tostring(PlayerStats.GetRedHerringFlag())");
        const std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    };
    EXPECT_EQ(flag(), "false");
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(flag(), "true");
    gLevelScript.Clear(false);
}

TEST_F(Profiles, ReleasesOfTheLastItemSurviveASave) {
    // The demo's last (and only) track: column 1 of the release row 6 of table 13.
    TFC::CF_NDRow& tracks = gFrontEnd->dataSet->GetTable(kTableTracks).GetRow(6);
    ASSERT_FALSE(tracks.IsNull());
    const size_t last = static_cast<size_t>(tracks.CellCount() - 1);
    ASSERT_GE(last, 1u);
    ResetProfile("Rel");
    tracks.cells[last].SetInt(1);
    ASSERT_TRUE(SaveProfile());
    tracks.cells[last].SetInt(0);
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(tracks.cells[last].ToInt(), 1);
}

// A file built chunk by chunk to show what a load accepts.
std::string Write(const std::string& path, void (*fill)(ChunkFileWriter&)) {
    ChunkFileWriter w;
    EXPECT_TRUE(w.Create(path));
    fill(w);
    EXPECT_TRUE(w.Close());
    return path;
}

// The paint chosen in the car view is the profile's: after a restart (nothing chosen in the new run)
// loading the profile brings it back, colour and metallic flag with it.
TEST_F(Profiles, TheChosenPaintSurvivesARestart) {
    const int32_t metallic = [] {
        for (int32_t row = 1; row < kPaintRowCount; ++row)
            if ((gPaintColourTable[row].value & 0xFF) != 0) return row;
        return -1;
    }();
    ASSERT_GT(metallic, 0) << "the paint table has a metallic row";
    for (int32_t row : {metallic, kPaintRowCount - 1}) {
        SCOPED_TRACE(row);
        ResetProfile("Ab");
        ChoosePaintRow(row);  // as the car view's confirm stores it
        ASSERT_TRUE(SaveProfile());

        gCarChoice[0] = gCarChoice[1] = 0;
        gCarChoiceFlags[0] = 0;
        ResetProfile("Ab");
        ASSERT_TRUE(LoadProfile());
        EXPECT_EQ(gCarChoice[1], static_cast<uint32_t>(row));
        EXPECT_EQ(gCarChoice[0], gPaintColourTable[row].value >> 8);
        EXPECT_EQ(gCarChoiceFlags[0], (gPaintColourTable[row].value & 0xFF) != 0 ? 1 : 0);
    }
    ChoosePaintRow(0);
}

// A stored paint row outside the table loads as the first row; a direct start keeps the paint its
// car file chose.
TEST_F(Profiles, AStoredPaintOutsideTheTableOrUnderADirectStart) {
    const struct {
        int32_t stored;
        uint8_t direct;
        uint32_t expected;
    } cases[] = {{kPaintRowCount, 0, 0}, {-1, 0, 0}, {2, 0, 2}, {2, 1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " direct " << int(c.direct));
        static int32_t stored;
        stored = c.stored;
        Write(MakeProfileFileName("Paint"), [](ChunkFileWriter& w) {
            w.BeginChunk("CarPaint");
            w.WriteInt(stored);
        });
        ResetProfile("Paint");
        ChoosePaintRow(5);
        gCarChoiceFlags[1] = c.direct;
        ASSERT_TRUE(LoadProfile());
        gCarChoiceFlags[1] = 0;
        EXPECT_EQ(gCarChoice[1], c.expected);
        EXPECT_EQ(gCarChoice[0], gPaintColourTable[c.expected].value >> 8);
    }
    ChoosePaintRow(0);
}

TEST_F(Profiles, LoadIgnoresValuesOutsideTheirTables) {
    Write(MakeProfileFileName("Odd"), [](ChunkFileWriter& w) {
        w.BeginChunk("splitsels");  // names match ignoring case
        for (int32_t pair : {0, 5, 5, 6, -1, 7, 3, 8}) w.WriteInt(pair);
        w.BeginChunk("GameOptions");
        for (int32_t pair : {16, 1, -1, 1, 2, 1}) w.WriteInt(pair);
        w.BeginChunk("Unknown");
        w.WriteInt(1);
        w.BeginChunk("Collectables");
        for (int32_t pair : {4, 9, 12, 1}) w.WriteInt(pair);
    });
    ResetProfile("Odd");
    ASSERT_TRUE(LoadProfile());
    // The selection index is taken modulo four: 5 lands in 1 and -1 in 3 (read after 3 and 5 in 1,
    // so the later pair wins).
    EXPECT_EQ(P().splitSelections[0], 5);
    EXPECT_EQ(P().splitSelections[1], 6) << "index 5 lands in selection 1";
    EXPECT_EQ(P().splitSelections[3], 8);
    EXPECT_EQ(P().gameOptions[2], 1);
    EXPECT_EQ(P().gameOptions[0], 0);
    EXPECT_EQ(P().collectables[4], 1);
}

// Distances that are no finite number or below zero start again from 0; one at its limit stays.
TEST_F(Profiles, DamagedDistancesStartAgainFromZero) {
    Write(MakeProfileFileName("Far"), [](ChunkFileWriter& w) {
        const float stored[] = {std::nanf(""), -INFINITY, FLT_MAX};
        w.BeginChunk("PlayerStatsFloat");
        for (int i = 0; i < 3; ++i) {
            w.WriteInt(i);
            w.WriteFloat(stored[i]);
        }
    });
    ResetProfile("Far");
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(P().floatStats[0], 0.0f);
    EXPECT_EQ(P().floatStats[1], 0.0f);
    EXPECT_EQ(P().floatStats[2], FLT_MAX);
}

TEST_F(Profiles, AnUnknownCaseIdIsSkippedWholeAndTheNextStillLoads) {
    MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    career.cases.resize(2);
    career.cases[0].id = 1;
    career.cases[1].id = 7;
    Write(MakeProfileFileName("Cases"), [](ChunkFileWriter& w) {
        w.BeginChunk("CaseProgress");
        for (int32_t v : {3, 4, 1, 0}) w.WriteInt(v);  // three records, level 4, first entry, start car 0
        for (int32_t v : {99, 1, 5, 1, 1, 3, 1, 0}) w.WriteInt(v);
        for (int32_t v : {7, 1, 12, 1, 0, 0, 1, 0}) w.WriteInt(v);
        for (int32_t v : {1, 1, -1, 0, 2, 3, 0, 0}) w.WriteInt(v);
    });
    gFrontEnd->profileName->text = "Cases";
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(career.progressLevel, 4);
    EXPECT_EQ(career.StartCarIndex, 2) << "a start car below 1 becomes 2";
    EXPECT_EQ(gFrontEnd->raceData->playerCarRow, 2);
    EXPECT_EQ(career.cases[1].result, 12);
    EXPECT_EQ(career.cases[1].difficulty, 2) << "a difficulty below 1 becomes 2";
    EXPECT_EQ(career.cases[0].locked, 2);
    EXPECT_EQ(career.cases[0].difficulty, 3);
}

// A case record's last value is no running attempt: the attempt, with the car the case drives, has a
// chunk of its own, and an entry there that names no attempt of a known case is dropped.
TEST_F(Profiles, ARunningAttemptComesOnlyFromItsOwnChunk) {
    MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    const int32_t cars = gFrontEnd->dataSet->GetTable(kTableCars).GetRow(1).CellCount();
    ASSERT_GT(cars, 2);
    career.cases.resize(5);
    for (int32_t i = 0; i < 5; ++i) {
        career.cases[static_cast<size_t>(i)].id = i + 1;
        career.cases[static_cast<size_t>(i)].missionCount = 3;
    }
    static int32_t carCount;
    carCount = cars;
    Write(MakeProfileFileName("Runs"), [](ChunkFileWriter& w) {
        w.BeginChunk("CaseProgress");
        for (int32_t v : {1, 1, 0, 2}) w.WriteInt(v);
        for (int32_t v : {1, 1, -1, 0, 0, 2, 0, 2}) w.WriteInt(v);  // an old file's attempt: ignored
        w.BeginChunk("CaseAttempts");
        const int32_t entries[][3] = {
            {2, 1, 2},         // one mission won, in car 2
            {3, 2, carCount},  // a car beyond the table: the case's own car is chosen again
            {4, 3, 2},         // as many missions as the case has: no attempt
            {5, -1, 2},        // none won
            {9, 1, 2},         // no such case
        };
        for (const auto& e : entries)
            for (int32_t v : e) w.WriteInt(v);
        w.WriteInt(1);  // a broken-off entry
    });
    gFrontEnd->profileName->text = "Runs";
    ASSERT_TRUE(LoadProfile());
    const int32_t expectedWon[] = {0, 1, 2, 0, 0};
    const int32_t expectedCar[] = {-1, 2, -1, -1, -1};
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(career.cases[static_cast<size_t>(i)].currentMission, expectedWon[i]);
        EXPECT_EQ(career.cases[static_cast<size_t>(i)].chosenCar, expectedCar[i]);
    }

    // A save writes the attempts back and 0 as every record's last value.
    ASSERT_TRUE(SaveProfile());
    for (CaseRecord& c : career.cases) c.currentMission = 0, c.chosenCar = -1;
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(career.cases[1].currentMission, 1);
    EXPECT_EQ(career.cases[1].chosenCar, 2);
    EXPECT_EQ(career.cases[2].currentMission, 2);
    ChunkFileReader r;
    ASSERT_TRUE(r.Open(MakeProfileFileName("Runs")));
    bool seen = false;
    while (const char* chunk = r.NextChunk()) {
        if (std::strcmp(chunk, "CaseProgress") != 0) continue;
        seen = true;
        for (int i = 0; i < 4; ++i) r.ReadInt(nullptr);
        while (r.HasData()) {
            int32_t v[8] = {};
            for (int32_t& x : v) x = r.ReadInt(nullptr);
            EXPECT_EQ(v[7], 0) << "case " << v[0];
        }
    }
    EXPECT_TRUE(seen);
}

// A profile hands out only cars the player may drive: a start car or a case's car that is the drone,
// lies outside the car table or is one the case does not allow gives way (the start car to the van,
// the case's car to the one chosen when the case goes on).
TEST_F(Profiles, StoredCarsAreHeldToTheCarsThePlayerMayDrive) {
    MissionsCasesData& career = *gFrontEnd->missionsCasesData;
    static int32_t stored;
    const int32_t cars = gFrontEnd->dataSet->GetTable(kTableCars).GetRow(1).CellCount();
    struct Row {
        int32_t stored;
        const char* allowed;
        int32_t startCar, caseCar;
        const char* why;
    };
    const Row rows[] = {
        {1, "", 1, 1, "the saloon"},
        {2, "1", 2, -1, "the van, in a case for the saloon only"},
        {1, "#1", 1, -1, "the saloon, in a case for any car but it"},
        {3, "", 2, -1, "the drone"},
        {0, "", 2, -1, "no car"},
        {-7, "", 2, -1, "below the table"},
        {cars, "", 2, -1, "beyond the table"},
        {INT32_MAX, "", 2, -1, "far beyond it"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        career.cases.assign(1, CaseRecord{});
        CaseRecord& c = career.cases[0];
        c.id = 2;
        c.missionCount = 3;
        c.allowedCars.Parse(r.allowed);
        stored = r.stored;
        Write(MakeProfileFileName("Cars"), [](ChunkFileWriter& w) {
            w.BeginChunk("CaseProgress");
            for (int32_t v : {0, 1, 0, stored}) w.WriteInt(v);
            w.BeginChunk("CaseAttempts");
            for (int32_t v : {2, 1, stored}) w.WriteInt(v);
        });
        gFrontEnd->profileName->text = "Cars";
        ASSERT_TRUE(LoadProfile());
        EXPECT_EQ(career.StartCarIndex, r.startCar);
        EXPECT_EQ(gFrontEnd->raceData->playerCarRow, r.startCar);
        EXPECT_EQ(c.currentMission, 1);
        EXPECT_EQ(c.chosenCar, r.caseCar);
    }
}

TEST_F(Profiles, AWriteFailureMidSaveKeepsTheOldProfileAndNamesItLast) {
    ResetProfile("Keep");
    P().gameOptions[11] = 33;
    ASSERT_TRUE(SaveProfile());
    Platform::ProfileWriteString("SaveGame", "LastName", "Other", ConfigIni().c_str());

    static int writes;
    writes = 0;
    gChunkFileWrite = [](int fd, const void* data, size_t size) -> ssize_t {
        if (++writes == 20) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    };
    P().gameOptions[11] = 77;
    EXPECT_FALSE(SaveProfile());
    gChunkFileWrite = ::write;

    // The player who tried to save is the last one, and the old file still holds the profile.
    char last[80];
    Platform::ProfileGetString("SaveGame", "LastName", "", last, sizeof last, ConfigIni().c_str());
    EXPECT_STREQ(last, "Keep");
    ResetProfile("Keep");
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(P().gameOptions[11], 33);
}

TEST_F(Profiles, KillingTheProcessMidSaveLeavesTheOldOrTheNewProfile) {
    // Only race options whose range check keeps any count (10 to 14: the win count and the free slots), so that a
    // save that finished before the kill loads back as written.
    static constexpr int kFreeRaceOptions[] = {10, 11, 12, 13, 14};
    ResetProfile("Kill");
    P().playerStats[0] = 1;
    ASSERT_TRUE(SaveProfile());
    for (int round = 0; round < 8; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int32_t n = 2;; ++n) {
                gFrontEnd->profile->playerStats[0] = n;
                for (int i : kFreeRaceOptions) gFrontEnd->profile->raceOptions[i] = n;
                SaveProfile();
            }
        }
        ::usleep(static_cast<useconds_t>(2000 + round * 1500));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ResetProfile("Kill");
        ASSERT_TRUE(LoadProfile()) << "round " << round;
        // Every value comes from one save: the options match the statistic written with them.
        const int32_t n = P().playerStats[0];
        EXPECT_GE(n, 1);
        if (n > 1)
            for (int i : kFreeRaceOptions) EXPECT_EQ(P().raceOptions[i], n) << "round " << round << " option " << i;
    }
}

TEST_F(Profiles, NamesThatCouldBreakConfigIniAreRefused) {
    for (const char* bad : {"a=b", "[x", "tab\tname", "new\nline"}) {
        EXPECT_FALSE(IsValidProfileName(bad)) << bad;
        ResetProfile(bad);
        ASSERT_TRUE(SaveProfile());  // the file is fine: its name is hexadecimal
        char last[80];
        Platform::ProfileGetString("SaveGame", "LastName", "none", last, sizeof last, ConfigIni().c_str());
        EXPECT_STREQ(last, "none") << bad;
    }
    EXPECT_TRUE(IsValidProfileName("Zo\xEB 2"));
}

TEST_F(Profiles, AListEntryKeepsItsOwnFile) {
    // "Mirvalo_41zz.sav" lists as "A", but loading or deleting it must not touch the real "A".
    ResetProfile("A");
    P().gameOptions[11] = 61;
    ASSERT_TRUE(SaveProfile());
    const std::string odd = SavedGame() + "/Mirvalo_41zz.sav";
    Write(odd, [](ChunkFileWriter& w) {
        w.BeginChunk("GameOptions");
        w.WriteInt(11);
        w.WriteInt(5);
    });
    std::vector<ProfileListEntry> list;
    ListProfiles(list);
    ASSERT_EQ(list.size(), 2u);
    for (const auto& e : list) EXPECT_EQ(e.name, "A");
    const ProfileListEntry& oddEntry = list[0].path == odd ? list[0] : list[1];
    ResetProfile("A");
    ASSERT_TRUE(LoadProfileFile(oddEntry.path));
    EXPECT_EQ(P().gameOptions[11], 5);
    ASSERT_TRUE(DeleteProfileFile(oddEntry.path));
    EXPECT_TRUE(testsupport::FileExists(MakeProfileFileName("A")));
}

TEST_F(Profiles, DefaultNamesAndFormatsAreBounded) {
    const std::string name = GetDefaultPlayerName();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 12u);
    EXPECT_TRUE(IsValidProfileName(name.c_str()));

    char out[24];
    FormatWithName("Profile %s: %d%% %s %n", "Ab", out, sizeof out);
    EXPECT_STREQ(out, "Profile Ab: %d% %s %n");
    FormatWithName("%s", "a-very-long-name-that-does-not-fit", out, sizeof out);
    EXPECT_EQ(std::strlen(out), sizeof out - 1);
    // The music manager's track count: one whole number, the data set's other conversions as text.
    const struct {
        const char* format;
        const char* shown;
    } counts[] = {{"%d Tracks", "12 Tracks"}, {"%s %i %d %n", "%s 12 %d %n"}, {"", "12"}, {"100%% %d", "100% 12"}};
    for (const auto& c : counts) {
        FormatWithCount(c.format, 12, out, sizeof out);
        EXPECT_STREQ(out, c.shown) << c.format;
    }
}

// Someone else's file where the old saves put their fixed temporary name "<file>.tmp": a FIFO made the
// save wait for a reader for good, a link made it write the profile through the link into whatever it
// named. Each save now ends with the real file written, the planted thing and what it points at
// untouched. The saves run in a child so that a save that waits ends the case instead of the suite.
TEST_F(Profiles, SavesNeverWriteThroughWhatLiesAtTheTemporaryName) {
    enum class Planted { Fifo, LinkToConfig, DanglingLink };
    const struct {
        const char* what;
        Planted planted;
        bool globalOptions;  // Global.opt instead of the profile
    } cases[] = {
        {"FIFO beside the profile", Planted::Fifo, false},
        {"link to Config.ini beside the profile", Planted::LinkToConfig, false},
        {"dangling link beside the profile", Planted::DanglingLink, false},
        {"FIFO beside Global.opt", Planted::Fifo, true},
        {"link to Config.ini beside Global.opt", Planted::LinkToConfig, true},
    };
    const std::string config = ConfigIni();
    const std::string configBytes = "[Resolution]\nXres=800\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(config, configBytes);
        ResetProfile("Tmp");
        P().playerStats[0] = 41;
        const std::string target = c.globalOptions ? GlobalOptionsFileName() : MakeProfileFileName("Tmp");
        std::filesystem::remove(target);
        const std::string planted = target + ".tmp";
        const std::string elsewhere = SavedGame() + "/elsewhere";
        std::filesystem::remove(planted);
        std::filesystem::remove(elsewhere);
        switch (c.planted) {
            case Planted::Fifo: ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0); break;
            case Planted::LinkToConfig: std::filesystem::create_symlink("../Config.ini", planted); break;
            case Planted::DanglingLink: std::filesystem::create_symlink("elsewhere", planted); break;
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(60);  // a save that waits on the FIFO ends here as a failure
            _exit((c.globalOptions ? WriteGlobalOptions() : SaveProfile()) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the save did not end (signal " << WTERMSIG(status) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The settings keep their keys (a profile save adds "LastName" there) and hold no profile bytes.
        const std::string configAfter = testsupport::ReadFile(config);
        EXPECT_NE(configAfter.find("Xres=800"), std::string::npos) << configAfter;
        EXPECT_EQ(configAfter.find("DataInt"), std::string::npos);
        EXPECT_EQ(configAfter.find("PreviewData"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(elsewhere));
        struct stat st {};
        ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
        EXPECT_EQ(c.planted == Planted::Fifo, S_ISFIFO(st.st_mode));
        if (c.planted == Planted::LinkToConfig) EXPECT_EQ(std::filesystem::read_symlink(planted), "../Config.ini");
        ChunkFileReader r;
        ASSERT_TRUE(r.Open(target));
        if (!c.globalOptions) {
            ResetProfile("Tmp");
            ASSERT_TRUE(LoadProfile());
            EXPECT_EQ(P().playerStats[0], 41);
        }
        std::filesystem::remove(planted);
    }
}

// Saves killed before their rename leave "<file>.tmpXXXXXX" behind; the next save of each file clears
// the old ones away (a young one may belong to a save running now and stays), and a FIFO put where
// the profile belongs is replaced by the saved file with a log line, never opened.
TEST_F(Profiles, SavesClearStaleTemporariesAndReplaceAFifoWithALogLine) {
    ResetProfile("Tmp");
    const std::string profile = MakeProfileFileName("Tmp"), options = GlobalOptionsFileName();
    const time_t hourAgo = ::time(nullptr) - 3600;
    for (const std::string& target : {profile, options}) {
        testsupport::WriteFile(target + ".tmpAbC123", "half");
        testsupport::WriteFile(target + ".tmpXyZ789", "half");
        SetTime(target + ".tmpAbC123", hourAgo);
    }
    testsupport::WriteFile(SavedGame() + "/Other.sav.tmpQqQ111", "someone else's");
    SetTime(SavedGame() + "/Other.sav.tmpQqQ111", hourAgo);
    ASSERT_EQ(::mkfifo(profile.c_str(), 0600), 0);

    testsupport::LogCapture log;
    P().playerStats[0] = 52;
    ASSERT_TRUE(SaveProfile());
    ASSERT_TRUE(WriteGlobalOptions());
    for (const std::string& target : {profile, options}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(testsupport::FileExists(target + ".tmpAbC123")) << "stale: removed";
        EXPECT_TRUE(testsupport::FileExists(target + ".tmpXyZ789")) << "young: kept";
    }
    EXPECT_TRUE(testsupport::FileExists(SavedGame() + "/Other.sav.tmpQqQ111")) << "another file's temporary";
    EXPECT_TRUE(log.Mentions(profile + ": not a regular file; the saved file replaces it"));
    struct stat st {};
    ASSERT_EQ(::lstat(profile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ResetProfile("Tmp");
    ASSERT_TRUE(LoadProfile());
    EXPECT_EQ(P().playerStats[0], 52);

    // No temporary can be made: the save says the profile was not written (the file may well exist).
    std::filesystem::remove_all(SavedGame());
    testsupport::WriteFile(SavedGame(), "a file where the folder belongs");
    EXPECT_FALSE(SaveProfile());
    EXPECT_TRUE(log.Mentions(profile + ": the profile cannot be written"));
}

TEST_F(Profiles, GlobalOptionsHoldTheLanguage) {
    gFrontEnd->SelectLanguage(4);
    ASSERT_TRUE(WriteGlobalOptions());
    ChunkFileReader r;
    ASSERT_TRUE(r.Open(GlobalOptionsFileName()));
    ASSERT_STREQ(r.NextChunk(), "DataInt");
    EXPECT_EQ(r.ReadInt(nullptr), 0);
    EXPECT_EQ(r.ReadInt(nullptr), 4);
}

}  // namespace
