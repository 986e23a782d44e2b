// What a player's choices do to the saved state around them: a profile picked from the list loads
// from the file its name stands for (and an odd file only from itself), deleting it takes only that
// file, a save that cannot even create its file still names the player last, and a car confirmed for
// the career marks and orders the town's start locations anew.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FrontendFixture.h"
#include "Platform/win/Profile.h"
#include "frontend/ChunkFile.h"
#include "frontend/Profiles.h"
#include "frontend/ScreenFramework.h"
#include "race/MissionsCasesData.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"

namespace {

using fetest::FrontendTest;

class ProfileChoices : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        std::filesystem::create_directories(SavedGame());
    }
    ProfileData& P() { return *gFrontEnd->profile; }
    MissionsCasesData& C() { return *gFrontEnd->missionsCasesData; }
    RaceData& R() { return *gFrontEnd->raceData; }
    std::string LastName() {
        char last[80];
        Platform::ProfileGetString("SaveGame", "LastName", "", last, sizeof last, ConfigIni().c_str());
        return last;
    }
    ProfileListEntry Listed(const std::string& path) {
        std::vector<ProfileListEntry> list;
        ListProfiles(list);
        for (const ProfileListEntry& e : list)
            if (e.path == path) return e;
        ADD_FAILURE() << path << " is not listed";
        return {};
    }
};

TEST_F(ProfileChoices, AListedProfileLoadsAndDeletesOnlyItsOwnFile) {
    ResetProfile("");
    P().gameOptions[11] = 44;
    ASSERT_TRUE(SaveProfile());
    const std::string plain = MakeProfileFileName("");
    // "Mirvalo_4a.sav" lists with the empty name too (decoding stops at the lower-case pair).
    const std::string odd = SavedGame() + "/Mirvalo_4a.sav";
    {
        ChunkFileWriter w;
        ASSERT_TRUE(w.Create(odd));
        w.BeginChunk("GameOptions");
        w.WriteInt(11);
        w.WriteInt(9);
        ASSERT_TRUE(w.Close());
    }
    struct Row {
        std::string path;
        int32_t music;
    };
    for (const Row& row : {Row{plain, 44}, Row{odd, 9}}) {
        const ProfileListEntry e = Listed(row.path);
        EXPECT_EQ(e.name, "");
        P().gameOptions[11] = 0;
        ASSERT_TRUE(LoadListedProfile(e)) << row.path;
        EXPECT_EQ(P().gameOptions[11], row.music) << row.path;
    }
    ASSERT_TRUE(DeleteListedProfile(Listed(odd)));
    EXPECT_FALSE(testsupport::FileExists(odd));
    EXPECT_TRUE(testsupport::FileExists(plain)) << "the other profile of that name stays";
    ASSERT_TRUE(DeleteListedProfile(Listed(plain)));
    EXPECT_FALSE(testsupport::FileExists(plain));
}

TEST_F(ProfileChoices, ASaveThatCannotCreateItsFileStillNamesThePlayerLast) {
    Platform::ProfileWriteString("SaveGame", "LastName", "Other", ConfigIni().c_str());
    // The saved-game folder is a plain file: no profile file can be created in it.
    std::filesystem::remove_all(SavedGame());
    std::ofstream(SavedGame()) << "in the way";
    ResetProfile("Nora");
    EXPECT_FALSE(SaveProfile());
    EXPECT_EQ(LastName(), "Nora");
    std::filesystem::remove(SavedGame());
}

TEST_F(ProfileChoices, ConfirmingACareerCarMarksTheStartLocationsAnew) {
    C().ReturnToCases(&R());
    C().CompleteCase(2, 1);               // the harbour run opens: its start, the harbour, is marked
    ASSERT_EQ(C().locations.size(), 4u);  // three starts and the fountain's collectable
    // Marks and order gone stale, as after the car filter of another place.
    for (StartLocationEntry& e : C().locations) e.marked = 0;
    std::reverse(C().locations.begin(), C().locations.end());

    R().gameKind = kKindCaseAtLocation;
    auto* cars = static_cast<FE_CarSel1*>(NewCarSel1(Root(), nullptr));
    ASSERT_NE(cars, nullptr);
    Step();
    ASSERT_EQ(cars->currentCar, 1);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(C().StartCarIndex, 1);
    std::vector<int32_t> order;
    for (const StartLocationEntry& e : C().locations) {
        order.push_back(e.locationRow);
        EXPECT_EQ(e.marked, e.locationRow == 1 || e.locationRow == 3 ? 1 : 0) << "location " << e.locationRow;
    }
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2, 4}))
        << "plain places first, released first, then by row, the collectable last";
}

}  // namespace
