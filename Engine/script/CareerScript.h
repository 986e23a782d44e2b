// The script view of the career: the table "MissionsCasesData" with the career's values and the
// operations a level script uses to talk to the player (story texts, requesters) and to start cases.
// The story text box and the requester belong to the front end, which sets the hooks below.
#pragma once

#include <cstdint>

struct lua_State;
struct LuaMemberRow;
class MissionsCasesData;

extern LuaMemberRow gMissionsCasesDataMembers[];

// What the front end does for the script. Texts live only during the call: the front end copies them.
struct CareerScriptHooks {
    // Shows a story text in box `side` (0 left, 1 right) for `seconds`, unless the player switched
    // story texts off.
    void (*showDialogText)(const char* text, int32_t side, float seconds) = nullptr;
    // Freezes the race and opens a requester with the title texts[0] and the buttons texts[1 ..
    // count - 1], focus on button `number`; when the player chooses, the front end calls
    // AnswerScriptRequester with the request. False when it could not open one.
    bool (*openRequester)(const char* const* texts, int32_t count, int32_t number, int32_t request) = nullptr;
};
extern CareerScriptHooks gCareerScriptHooks;

// Sets the global "MissionsCasesData" of the state to the career's view; nothing without a career.
void RegisterCareerTable(lua_State* L, MissionsCasesData* career);
// The player chose `button` in the requester of `request`: the script's callback is called with it
// (errors logged and dropped) and released. A request of a closed script state is dropped.
void AnswerScriptRequester(int32_t request, int32_t button);
// Forgets the requests of the state that is closing (their callbacks die with it).
void DropScriptRequests(lua_State* L);
