// The "Engine.Sound" library of the level script: Load (a Sound object once its file is read) and
// PlaySpeaker (plays a file once as soon as it is read); Sound objects have Play, Stop and SetVolume.
#pragma once

struct lua_State;
struct LuaMemberRow;

void OpenSoundLibrary(lua_State* L);

extern LuaMemberRow gSoundMembers[];
