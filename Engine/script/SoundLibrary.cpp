/*
 * Lets a level script load, play, stop and delete sounds. Load creates a Sound on the heap, stores
 * its pointer in a Lua userdata and adds it to gLiveScriptSoundList. The object's methods get that
 * pointer back from the userdata and hand it to Sound's static functions. Deleting nulls the
 * pointer, after which Play, Stop and SetVolume skip the sound call.
 */
#include "script/SoundLibrary.h"

#include <lauxlib.h>
#include <lua.h>

#include <new>

#include "script/LuaObject.h"
#include "core/ScriptLua.h"
#include "sound/ScriptSounds.h"

namespace {

// The userdata holds the pointer; the sound itself is a heap object released by __delete.
struct SoundSlot {
    Sound* sound;
};

Sound* SelfSound(lua_State* L) {
    auto* slot = static_cast<SoundSlot*>(CheckLuaObject(L, 1, gSoundMembers));
    return slot ? slot->sound : nullptr;
}

int SoundPlay(lua_State* L) {
    if (Sound* s = SelfSound(L)) Sound::Play(s, false);
    return 0;
}

int SoundStop(lua_State* L) {
    if (Sound* s = SelfSound(L)) Sound::Stop(s);
    return 0;
}

int SoundSetVolume(lua_State* L) {
    Sound* s = SelfSound(L);
    // Tested before the null check, so a wrong argument raises an error even on a deleted sound.
    if (lua_type(L, 2) != LUA_TNUMBER) return luaL_error(L, "Required Parameter for SetVolume is a number!");
    if (s) Sound::SetVolume(s, ScriptToFloat(L, 2));
    return 0;
}

int SoundDelete(lua_State* L) {
    auto* slot = static_cast<SoundSlot*>(CheckLuaObject(L, 1, gSoundMembers));
    if (!slot || !slot->sound) return 0;
    // Unlinking comes first, while the pointer still refers to a live sound.
    UnlinkScriptSound(slot->sound);
    Sound::Release(slot->sound);
    delete slot->sound;
    // The null makes a second __delete return early instead of freeing twice.
    slot->sound = nullptr;
    return 0;
}

int SoundLoad(lua_State* L) {
    void* record = nullptr;
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING ||
        !PushOwnedLuaObject(gSoundMembers, L, &record, static_cast<int32_t>(sizeof(SoundSlot)))) {
        lua_pushnil(L);
        return 1;
    }
    // The path is still at index 1, since the new object was pushed above it.
    const char* path = lua_tostring(L, 1);
    auto* sound = new (std::nothrow) Sound();
    if (!sound) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return 1;
    }
    static_cast<SoundSlot*>(record)->sound = sound;
    Sound::Init(sound, path);
    Sound::WaitLoaded(sound);
    sound->pending = false;
    gLiveScriptSoundList.push_back(sound);
    return 1;
}

int SoundPlaySpeaker(lua_State* L) {
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING) return 0;
    PlaySpeakerSound(lua_tostring(L, 1));
    return 0;
}

const luaL_Reg kSoundFunctions[] = {
    {"Load", SoundLoad},
    {"PlaySpeaker", SoundPlaySpeaker},
    {nullptr, nullptr},
};

}  // namespace

LuaMemberRow gSoundMembers[] = {
    {"Sound", static_cast<int32_t>(sizeof(SoundSlot)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Play", 0, kLuaMethod, SoundPlay, nullptr, 0, 0},
    {"Stop", 0, kLuaMethod, SoundStop, nullptr, 0, 0},
    {"SetVolume", 0, kLuaMethod, SoundSetVolume, nullptr, 0, 0},
    {"__delete", 0, kLuaMethod, SoundDelete, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

void OpenSoundLibrary(lua_State* L) {
    luaL_register(L, "Engine.Sound", kSoundFunctions);
    // luaL_register leaves the library table on the stack; popping it restores the caller's stack
    // height.
    lua_pop(L, 1);
}
