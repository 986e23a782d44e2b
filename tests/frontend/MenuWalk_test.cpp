// A walk over every menu a player can reach from the start menu of the demo data set: the graph is
// found by playing it (each focusable entry confirmed, back, and a wait with the hands off), so a
// screen whose opener no entry leads to is missed and the walk fails.
#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <queue>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "FrontendFixture.h"
#include "PluggedDevice.h"
#include "frontend/Profiles.h"
#include "race/ProfileData.h"
#include "race/RaceData.h"

namespace {

using fetest::FrontendTest;

enum class Move { kConfirm, kBack, kIdle };
struct Choice {
    int steps;  // presses of "down" (or of "up" when negative) from the screen's first focus
    Move move;
};
using Path = std::vector<Choice>;

std::string TypeName(const TalGui::Element* e) {
    int status = -1;
    char* name = abi::__cxa_demangle(typeid(*e).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(*e).name();
    std::free(name);
    return out;
}

class MenuWalk : public FrontendTest {
protected:
    // The dialogs from the root down to the one that holds the focus: "FE_MainDialog",
    // "FE_ProfileSel/FE_Requester1".
    std::string Where() {
        std::vector<std::string> chain;
        for (TalGui::Element* e = Controller().focus[0]; e && e != Root(); e = e->parent)
            if (dynamic_cast<TalGui::Dialog*>(e)) chain.insert(chain.begin(), TypeName(e));
        std::string key;
        for (const std::string& s : chain) key += (key.empty() ? "" : "/") + s;
        return key;
    }
    // Every dialog alive anywhere under the root.
    void Collect(TalGui::Element* e, std::set<std::string>& seen) {
        for (TalGui::Element* c = e->firstChild; c; c = c->next) {
            if (c->alive && dynamic_cast<TalGui::Dialog*>(c)) seen.insert(TypeName(c));
            Collect(c, seen);
        }
    }
    // A fresh program state: two saved profiles (so continue opens the profile list), the start menu.
    void Restart() {
        while (Root()->lastChild) Root()->lastChild->Kill();
        Step();
        gQuitRequested = 0;
        std::filesystem::remove_all(SavedGame());
        for (const char* name : {"Runner", "Walker"}) {
            ResetProfile(name);
            ASSERT_TRUE(SaveProfile());
        }
        NewStartMenu(Root());
        Step();
    }
    void Play(const Choice& c, std::set<std::string>& seen) {
        for (int i = 0; i < std::abs(c.steps); ++i) Press(c.steps > 0 ? TalGui::kButtonDown : TalGui::kButtonUp);
        // The quit flag is held over the press so the loops that block the menus (the credits roll,
        // the key capture) return at once instead of waiting for a player.
        gQuitRequested = 1;
        if (c.move == Move::kConfirm) Press(TalGui::kButtonConfirm);
        if (c.move == Move::kBack) Press(TalGui::kButtonBack);
        gQuitRequested = 0;
        if (c.move == Move::kIdle) {
            for (int i = 0; i < 64; ++i) {
                Step(1, 0.5f);
                Collect(Root(), seen);
            }
        }
        for (int i = 0; i < 5; ++i) {
            Collect(Root(), seen);
            Step();
        }
        Collect(Root(), seen);
    }
    bool Replay(const Path& path, std::set<std::string>& seen) {
        Restart();
        for (const Choice& c : path) Play(c, seen);
        return !::testing::Test::HasFatalFailure();
    }
    // How many distinct entries "down" (or "up") reaches from the first focus, that one included.
    int CountEntries(TalGui::ButtonID direction, std::set<TalGui::Element*>& visited) {
        int n = 0;
        while (n < 40) {
            TalGui::Element* f = Controller().focus[0];
            if (!f || !visited.insert(f).second) break;
            ++n;
            Press(direction);
        }
        return n;
    }
};

TEST_F(MenuWalk, EveryScreenIsReachableFromTheStartMenu) {
    fetest::PluggedDevice keyboard;  // the keyboard's slot always has its device in the game
    fetest::Plug(0, keyboard);
    std::set<std::string> seen;
    std::map<std::string, Path> reached;
    std::queue<std::string> open;
    ASSERT_TRUE(Replay({}, seen));
    reached[Where()] = {};
    open.push(Where());
    while (!open.empty() && reached.size() < 80) {
        const std::string node = open.front();
        open.pop();
        const Path base = reached[node];
        ASSERT_TRUE(Replay(base, seen));
        if (Where() != node) continue;  // a state that does not replay the same way (a saved choice)
        std::vector<Choice> moves;
        std::set<TalGui::Element*> visited;
        const int below = CountEntries(TalGui::kButtonDown, visited);
        ASSERT_TRUE(Replay(base, seen));
        visited.erase(Controller().focus[0]);
        const int above = CountEntries(TalGui::kButtonUp, visited);
        for (int k = 0; k < below; ++k) moves.push_back({k, Move::kConfirm});
        for (int k = 1; k < above; ++k) moves.push_back({-k, Move::kConfirm});
        moves.push_back({0, Move::kBack});
        moves.push_back({0, Move::kIdle});
        for (const Choice& m : moves) {
            Path next = base;
            next.push_back(m);
            ASSERT_TRUE(Replay(next, seen));
            const std::string at = Where();
            if (!at.empty() && !reached.count(at) && next.size() <= 8) {
                reached[at] = next;
                open.push(at);
            }
        }
    }
    // The screens the player's menu choices must lead to. The walk starts with a new player, whose
    // career has released nothing yet: the case list and what lies behind it open with the career's
    // progress (the career tests play there). The race's own screens (pause menu,
    // results, the save before a mission, the load-failure message, the script's text box, the
    // closing video) are opened by the game's notifications and walked by the race tests.
    const char* const kMenuScreens[] = {
        "FE_StartMenu",   "FE_MainDialog",     "FE_Language",   "FE_InitialScreen", "FE_EnterPlayerName",
        "FE_ProfileSel",  "FE_Requester1",     "FE_Saving1",    "FE_Loading1",      "FE_GameOptions",
        "FE_RaceOptions", "FE_SplitOptions",   "FE_TrackSel1",  "FE_TrackSel2",
        "FE_CarSel2",     "FE_SplitCarSel",    "FE_MusicManager", "FE_GfxSetup",    "FE_ControlsConfig1",
        "FE_ControlsConfigPC", "FE_CasesMain", "FE_GiaReq1",
    };
    std::string all;

    for (const std::string& s : seen) all += s + " ";
    for (const char* name : kMenuScreens) EXPECT_TRUE(seen.count(name)) << name << " is not reachable; seen: " << all;
    EXPECT_GE(fetest::gRaceStarts, 1) << "a race is started from the menus";
    fetest::Unplug(0, keyboard);
}

}  // namespace
