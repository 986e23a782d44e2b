// The career as a level script sees it: the read-only table "MissionsCasesData" over the front end's
// career, its case queries and case start (refused outside a career game and for wrong arguments),
// the story text box it opens (unless the player switched story texts off) and the requester whose
// answer reaches the script's callback and lets the race go on.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

extern "C" {
#include <lua.h>
}

#include "FrontendFixture.h"
#include "cars/AutoStruct.h"
#include "frontend/CareerScreens.h"
#include "frontend/ScreenFramework.h"
#include "race/MissionsCasesData.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"
#include "script/CareerScript.h"
#include "script/LevelScript.h"
#include "script/ScriptTestSupport.h"

namespace {

using fetest::FrontendTest;
using scripttest::Number;
using scripttest::RunLua;
using scripttest::Text;

// Index into the profile's gameOptions. The story box test sets this entry to 0, and DialogText
// then opens nothing.
constexpr int32_t kStoryTextsOption = 14;

// Each test gets a fresh Lua state whose MissionsCasesData table is registered over the front
// end's own career. A Lua call and a C++ check through C() therefore see the same object, and a
// test can act on one side and assert on the other.
class CareerScript : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        // The order matters: L is read only after the level script is renewed, and the new state
        // needs the career table registered again.
        scripttest::FreshLevelScript();
        L = gLevelScript.L;
        ASSERT_NE(L, nullptr);
        RegisterCareerTable(L, &C());
        // The StartCase test overwrites these globals, so they are kept here and put back in
        // TearDown.
        savedPlayer_ = gPlayerCar;
        savedCars_ = gNumCars;
    }
    void TearDown() override {
        // The script is cleared while the front end still stands, because its table was registered
        // with a pointer to the front end's career.
        gLevelScript.Clear(false);
        gPlayerCar = savedPlayer_;
        gNumCars = savedCars_;
        gCars[0].body.worldPosition = Vec3{};
        FrontendTest::TearDown();
    }
    MissionsCasesData& C() { return *gFrontEnd->missionsCasesData; }
    RaceData& R() { return *gFrontEnd->raceData; }
    // Counts the story boxes directly under the root. A box that is closed but still linked has
    // alive unset and is left out.
    int32_t DialogTexts() {
        int32_t n = 0;
        for (TalGui::Element* e = Root()->firstChild; e; e = e->next)
            if (e->alive && e->id == kDialogTextId) ++n;
        return n;
    }

    lua_State* L = nullptr;
    int32_t savedPlayer_ = 0;
    int32_t savedCars_ = 0;
};

TEST_F(CareerScript, TheTableShowsTheCareerAndRefusesWrites) {
    // Puts the front end into a career game in DemoTown, which the values below rely on.
    C().ReturnToCases(&R());
    EXPECT_EQ(Text(L, "MissionsCasesData.ScenarioName"), "DemoTown");
    EXPECT_EQ(Number(L, "MissionsCasesData.StartCarIndex"), C().StartCarIndex);
    EXPECT_EQ(Number(L, "MissionsCasesData.StartLocation"), C().StartLocation);
    EXPECT_EQ(Text(L, "MissionsCasesData.MadCopFlag"), "false");
    // The write must both raise a Lua error and leave the field unchanged, so each is checked on
    // its own.
    EXPECT_NE(scripttest::ErrorOf(L, "MissionsCasesData.Case = 3"), "");
    EXPECT_EQ(C().Case, 0) << "a script cannot write the career";
}

TEST_F(CareerScript, CaseQueriesAnswerOnlyForCasesThatExist) {
    C().ReturnToCases(&R());
    struct Row {
        const char* call;
        const char* result;
    };
    // Wrong arguments answer false instead of raising an error: the text '2' is not taken as the
    // number 2, and 1e30 lies far outside the int32 range.
    const Row rows[] = {
        {"MissionsCasesData:IsCaseOpen(2)", "true"},    {"MissionsCasesData:IsCaseOpen(3)", "false"},  // not released
        {"MissionsCasesData:IsCaseOpen(0)", "false"},   {"MissionsCasesData:IsCaseOpen(6)", "false"},  // no such case
        {"MissionsCasesData:IsCaseOpen(4)", "true"},  // the race school is open from the start
        {"MissionsCasesData:IsCaseOpen(5)", "true"},  // and the practice
        {"MissionsCasesData:IsCaseOpen('2')", "false"}, {"MissionsCasesData:IsCaseDone(2)", "false"},
        {"MissionsCasesData:IsCaseDone(-1)", "false"},  {"MissionsCasesData:IsCaseDone(1e30)", "false"},
        {"tostring(MissionsCasesData.AllListedCarsReleased)", "nil"},  // the script view has no such method
    };
    for (const Row& r : rows) EXPECT_EQ(Text(L, r.call), r.result) << r.call;
    // Finishing case 2 releases case 3, so the same query that gave false in the table above now
    // gives true.
    C().CompleteCase(2, 1);
    EXPECT_EQ(Text(L, "MissionsCasesData:IsCaseDone(2)"), "true");
    EXPECT_EQ(Text(L, "MissionsCasesData:IsCaseOpen(3)"), "true");
}

TEST_F(CareerScript, StartCaseTakesThePlayersPoseOnlyInACareerGame) {
    gNumCars = 1;
    gPlayerCar = 0;
    gCars[0].body.worldPosition = Vec3{120.0f, 4.0f, -300.0f};
    R().gameKind = kGameKindSingle;
    ASSERT_TRUE(RunLua(L, "MissionsCasesData:StartCase(2, 2, true)"));
    EXPECT_EQ(C().selectedCase, -1) << "outside a career game";
    EXPECT_FALSE(R().caseStartPresent);

    C().ReturnToCases(&R());
    // In order: the flag missing, a number in place of the flag, text in place of the case, and
    // NaN as difficulty. The game is a career by now, so only the arguments can be the reason for
    // the refusal.
    const char* wrong[] = {"MissionsCasesData:StartCase(2, 2)", "MissionsCasesData:StartCase(2, 2, 1)",
                           "MissionsCasesData:StartCase('x', 2, true)", "MissionsCasesData:StartCase(2, 0/0, true)"};
    for (const char* call : wrong) {
        ASSERT_TRUE(RunLua(L, call)) << call;
        EXPECT_EQ(C().selectedCase, -1) << call;
    }
    ASSERT_TRUE(RunLua(L, "MissionsCasesData:StartCase(2, 9, true)"));
    // selectedCase holds an index into cases, not the case id, hence the lookup.
    ASSERT_EQ(C().selectedCase, C().FindCaseIndex(2));
    EXPECT_EQ(C().selectedDifficulty, 2) << "difficulty 9 - 1 is clamped to 2";
    ASSERT_TRUE(R().caseStartPresent);
    EXPECT_FLOAT_EQ(R().caseStartValues[0], 120.0f);
    EXPECT_FLOAT_EQ(R().caseStartValues[2], -300.0f);

    // The drive ends in the hub, not in the case: the case is current and open for the case list.
    gLoadingStartsRace = fetest::CountRaceStart;
    FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
    Step();
    EXPECT_NE(Screen<FE_CasesMain>(), nullptr);
    EXPECT_EQ(fetest::gRaceStarts, 0) << "nothing loads before the player chooses";
    ASSERT_EQ(C().currentCase, C().FindCaseIndex(2));
    EXPECT_EQ(C().cases[static_cast<size_t>(C().currentCase)].secondFlag, 1);
    EXPECT_EQ(C().cases[static_cast<size_t>(C().currentCase)].difficulty, 3);
    // It is taken once: the next drive's end leaves the career as it is.
    C().currentCase = 0;
    // With the game a career again and currentCase moved to 0, a start request still pending would
    // show by switching the current case back to case 2.
    R().gameKind = kGameKindCareer;
    FE_Interface::EngineNotification("QuitRace", gFrontEnd, 0);
    Step();
    EXPECT_EQ(C().currentCase, 0);
    EXPECT_EQ(fetest::gRaceStarts, 0);
}

TEST_F(CareerScript, DialogTextOpensTheStoryBoxUnlessStoryTextsAreOff) {
    ASSERT_TRUE(RunLua(L, "MissionsCasesData:DialogText('Dispatch calling', 2, 1.5)"));
    Step();
    ASSERT_EQ(DialogTexts(), 1);
    FE_DialogText* box = Below<FE_DialogText>(Root());
    ASSERT_NE(box, nullptr);
    // One step has already run, so the box has used up one kStep of its 1.5.
    EXPECT_NEAR(box->remaining, 1.5f - kStep, 1e-4f);
    Step(80);
    EXPECT_EQ(DialogTexts(), 0) << "the box closes after its time";

    const char* nothing[] = {"MissionsCasesData:DialogText('', 1, 3)", "MissionsCasesData:DialogText('x', 1)",
                             "MissionsCasesData:DialogText({}, 1, 3)", "MissionsCasesData:DialogText('x', 'a', 3)"};
    for (const char* call : nothing) {
        ASSERT_TRUE(RunLua(L, call)) << call;
        EXPECT_EQ(DialogTexts(), 0) << call;
    }
    gFrontEnd->profile->gameOptions[kStoryTextsOption] = 0;
    ASSERT_TRUE(RunLua(L, "MissionsCasesData:DialogText('quiet', 1, 3)"));
    EXPECT_EQ(DialogTexts(), 0);
}

TEST_F(CareerScript, TheRequesterAnswerReachesTheCallbackAndResumesTheRace) {
    // The list ends at the empty table, so 'never' is dropped. Four entries remain, the question
    // and the answers 'Yes', 'No' and 7, which makes the count 3. The argument 2 puts the focus on
    // 'No', and confirming passes 2 to the callback.
    ASSERT_TRUE(RunLua(L, "Answer = 0\n"
                          "MissionsCasesData:Requester({'Start?', 'Yes', 'No', 7, {}, 'never'}, 2,"
                          " function(b) Answer = b end)"));
    EXPECT_TRUE(gFrontEnd->frozenByDialog) << "the race waits for the answer";
    EXPECT_EQ(gFrontEnd->dialogResult, 0);
    Step();
    // The requester may be the current screen itself or sit below the root's last child, so both
    // places are searched.
    FE_Requester1* ask = Screen<FE_Requester1>();
    if (!ask) ask = Below<FE_Requester1>(Root()->lastChild);
    ASSERT_NE(ask, nullptr);
    ASSERT_NE(ask->params, nullptr);
    EXPECT_EQ(ask->params->count, 3) << "the texts up to the first that is neither text nor number";
    EXPECT_EQ(Focused(), 2);
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(Number(L, "Answer"), 2.0);
    EXPECT_EQ(gFrontEnd->dialogResult, 1) << "the race input resumes the race on it";

    // A callback that raises an error is dropped; a requester whose script closed answers nobody.
    ASSERT_TRUE(RunLua(L, "MissionsCasesData:Requester({'Q', 'A'}, 1, function(b) error('boom') end)"));
    Step();
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(gFrontEnd->dialogResult, 1);
    ASSERT_TRUE(RunLua(L, "MissionsCasesData:Requester({'Q', 'A'}, 1, function(b) Answer = 9 end)"));
    // Replaces the script while its requester is still waiting. L keeps pointing at the old state
    // and must not be used from here on, so only dialogResult is checked.
    scripttest::FreshLevelScript();
    Step();
    Press(TalGui::kButtonConfirm);
    EXPECT_EQ(gFrontEnd->dialogResult, 1);
}

}  // namespace
