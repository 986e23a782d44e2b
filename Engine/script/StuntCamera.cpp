// The stunt camera's flights: the script library that makes and plays them, the path builder, the
// evaluation at any time of a flight, and the end of a flight with its fades and event.
#include "script/StuntCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "cars/AutoStruct.h"
#include "core/GameLoop.h"
#include "core/NumberConvert.h"
#include "core/ReplayState.h"
#include "core/ScriptLua.h"
#include "core/ViewState.h"
#include "race/replay/Replay.h"
#include "render/Camera.h"
#include "script/LevelScript.h"
#include "script/LuaObject.h"
#include "script/ScriptStep.h"
#include "script/ScriptedMotion.h"
#include "sound/SoundSys.h"

StuntCameraKeyList gCameraKeys;
float gCameraKeyTime = 0.0f;
uint8_t gCameraKeyFlagByte = 0;

namespace {

constexpr int32_t kNoReference = -2;
int32_t gStuntCameraRef = kNoReference;  // the value handed to the two script events

// ---- interpolation helpers ----

Quat Conj(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

Quat Slerp(const Quat& a, const Quat& b, float u) {
    Quat out;
    SlerpQuaternion(a, b, out, u);
    return out;
}

Quat QuatExp(const Vec3& v) {
    const float len = Length(v);
    const float s = std::sin(len);
    if (std::fabs(s) <= 1e-8f) return {v.x, v.y, v.z, std::cos(len)};
    const float k = s / len;
    return {v.x * k, v.y * k, v.z * k, std::cos(len)};
}

// The control term of a quaternion: its vector part times sin(theta) / theta, theta = acos(w).
Vec3 ControlTerm(const Quat& q) {
    const float theta = std::acos(std::clamp(q.w, -1.0f, 1.0f));
    const float s = std::sin(theta);
    const Vec3 v{q.x, q.y, q.z};
    if (std::fabs(s) <= 1e-8f) return v;
    return v * (s / theta);
}

// A cubic Hermite curve at u, and its derivative per unit of u.
Vec3 Hermite(const Vec3& p0, const Vec3& p1, const Vec3& t0, const Vec3& t1, float u, Vec3* derivative) {
    const float u2 = u * u, u3 = u2 * u;
    if (derivative)
        *derivative = p0 * (6 * u2 - 6 * u) + t0 * (3 * u2 - 4 * u + 1) + p1 * (-6 * u2 + 6 * u) + t1 * (3 * u2 - 2 * u);
    return p0 * (2 * u3 - 3 * u2 + 1) + t0 * (u3 - 2 * u2 + u) + p1 * (-2 * u3 + 3 * u2) + t1 * (u3 - u2);
}

using Keys = std::vector<StuntCameraKey>;

// Indices of the keys that give the flag, in order.
std::vector<size_t> KeysWith(const Keys& k, int32_t flag) {
    std::vector<size_t> out;
    for (size_t i = 0; i < k.size(); ++i)
        if (k[i].flags & flag) out.push_back(i);
    return out;
}

// The surrounding keys that give the flag: p before (or at) i, n after; -1 when there is none.
void Surrounding(const std::vector<size_t>& given, size_t i, long& p, long& n) {
    p = n = -1;
    for (size_t g : given) {
        if (g < i) p = static_cast<long>(g);
        if (g > i) {
            n = static_cast<long>(g);
            break;
        }
    }
}

// A position channel: Catmull-Rom tangents over the keys that give it, Hermite values for the others.
void BuildVectorChannel(Keys& k, int32_t flag, Vec3 StuntCameraKey::*value, Vec3 StuntCameraKey::*tangent,
                        const Vec3& fallback) {
    const std::vector<size_t> given = KeysWith(k, flag);
    for (size_t j = 0; j < given.size(); ++j) {
        StuntCameraKey& key = k[given[j]];
        key.*tangent = Vec3{0, 0, 0};
        if (j == 0) continue;
        StuntCameraKey& prev = k[given[j - 1]];
        key.*tangent = (key.*value - prev.*value) * (1.0f / (key.time - prev.time));
        if (prev.flags & kKeyStop) continue;
        const StuntCameraKey& from = j >= 2 ? k[given[j - 2]] : prev;
        prev.*tangent = (key.*value - from.*value) * (1.0f / (key.time - from.time));
    }
    for (size_t g : given)
        if (k[g].flags & kKeyStop) k[g].*tangent = Vec3{0, 0, 0};
    for (size_t i = 0; i < k.size(); ++i) {
        if (k[i].flags & flag) continue;
        StuntCameraKey& key = k[i];
        key.*tangent = Vec3{0, 0, 0};
        if (given.empty()) {
            key.*value = fallback;
            continue;
        }
        long p, n;
        Surrounding(given, i, p, n);
        if (p < 0) {
            key.*value = k[given.front()].*value;
        } else if (n < 0) {
            key.*value = k[given.back()].*value;
        } else {
            const StuntCameraKey& a = k[static_cast<size_t>(p)];
            const StuntCameraKey& b = k[static_cast<size_t>(n)];
            const float span = b.time - a.time;
            Vec3 d;
            key.*value = Hermite(a.*value, b.*value, a.*tangent * span, b.*tangent * span, (key.time - a.time) / span, &d);
            key.*tangent = d * (1.0f / span);
        }
    }
}

// An orientation channel: consecutive keys on one side, quadrangle controls, slerps for the others.
void BuildQuatChannel(Keys& k, int32_t flag, Quat StuntCameraKey::*value, Quat StuntCameraKey::*in,
                      Quat StuntCameraKey::*out) {
    const std::vector<size_t> given = KeysWith(k, flag);
    for (size_t j = 0; j < given.size(); ++j) {
        StuntCameraKey& key = k[given[j]];
        if (j == 0) {
            const Quat& q = key.*value;
            if (std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) > 1e-8f) key.*value = QuatNormalised(q);
        } else {
            const Quat& prev = k[given[j - 1]].*value;
            key.*value = QuatNormalised(QuatProduct(prev, QuatRelativeRotation(prev, key.*value)));
        }
        key.*in = key.*out = key.*value;
        if (j < 2) continue;
        StuntCameraKey& p = k[given[j - 1]];
        if (p.flags & kKeyStop) continue;
        const Quat& qp = p.*value;
        const Quat& before = k[given[j - 2]].*value;
        const Quat& next = key.*value;
        const Vec3 sum = ControlTerm(QuatNormalised(QuatProduct(Conj(qp), before))) +
                         ControlTerm(QuatNormalised(QuatProduct(Conj(qp), next)));
        p.*in = p.*out = QuatNormalised(QuatProduct(qp, QuatExp(sum * -0.25f)));
    }
    for (size_t i = 0; i < k.size(); ++i) {
        if (k[i].flags & flag) continue;
        StuntCameraKey& key = k[i];
        if (given.empty()) {
            key.*value = key.*in = key.*out = Quat{0, 0, 0, 1};
            continue;
        }
        long p, n;
        Surrounding(given, i, p, n);
        if (p < 0 || n < 0) {
            const StuntCameraKey& src = k[p < 0 ? given.front() : given.back()];
            key.*value = src.*value;
            key.*in = src.*in;
            key.*out = src.*out;
            continue;
        }
        const StuntCameraKey& a = k[static_cast<size_t>(p)];
        const StuntCameraKey& b = k[static_cast<size_t>(n)];
        const float u = (key.time - a.time) / (b.time - a.time);
        const Quat c = Slerp(a.*out, b.*in, u);
        key.*in = key.*out = c;
        key.*value = Slerp(Slerp(a.*value, b.*value, u), c, 2.0f * u * (1.0f - u));
    }
}

// A channel that keys without the value fill from the keys around them (blend between the two, by
// the time fraction), the first's value before it, the last's after it, the fallback without any.
template <typename T, typename Blend>
void BuildFilledChannel(Keys& k, int32_t flag, T StuntCameraKey::*value, T fallback, Blend blend) {
    const std::vector<size_t> given = KeysWith(k, flag);
    for (size_t i = 0; i < k.size(); ++i) {
        if (k[i].flags & flag) continue;
        if (given.empty()) {
            k[i].*value = fallback;
            continue;
        }
        long p, n;
        Surrounding(given, i, p, n);
        if (p < 0 || n < 0) {
            k[i].*value = k[p < 0 ? given.front() : given.back()].*value;
            continue;
        }
        const StuntCameraKey& a = k[static_cast<size_t>(p)];
        const StuntCameraKey& b = k[static_cast<size_t>(n)];
        k[i].*value = blend(a.*value, b.*value, (k[i].time - a.time) / (b.time - a.time));
    }
}

void BuildScalarChannel(Keys& k, int32_t flag, float StuntCameraKey::*value, float fallback) {
    BuildFilledChannel(k, flag, value, fallback, [](float a, float b, float u) { return (1.0f - u) * a + u * b; });
}

// Car indices take the nearer key's, the later one at exactly half way.
void BuildIndexChannel(Keys& k, int32_t flag, int32_t StuntCameraKey::*value) {
    BuildFilledChannel(k, flag, value, 0, [](int32_t a, int32_t b, float u) { return u < 0.5f ? a : b; });
}

// The car's world position and rotation (column form), or false when the index names no car.
bool CarFrame(int32_t index, Vec3& position, Mat3& rotation) {
    if (index < 0 || index >= kMaxCars || !gCars[index].active) return false;
    position = gCars[index].body.worldPosition;
    rotation = gCars[index].body.orientation;
    return true;
}

Mat3 BasisOf(const Quat& q) {
    Mat3 rows, columns;
    Mat3FromQuat(q, rows);
    Mat3Transpose(rows, columns);
    return columns;
}

void RequestSoundRestart() { gSoundSnap = 1; }

void MarkCameraCut() {
    for (CameraRecord& c : gCameraRecords) c.cutFlag = 1;
}

void ReleaseReference() {
    if (gLevelScript.L && gStuntCameraRef >= 0) luaL_unref(gLevelScript.L, LUA_REGISTRYINDEX, gStuntCameraRef);
    gStuntCameraRef = kNoReference;
}

void SetPlayingCount() { gCameraKeyCount = static_cast<int32_t>(gCameraKeys.keys.size()); }

// ---- script library ----
// Lua errors leave C++ frames without unwinding them: nothing with a destructor may be alive where
// one is raised.

[[noreturn]] void RaiseFieldError(lua_State* L, const char* what, const char* name, const char* coord) {
    char text[128];
    std::snprintf(text, sizeof text, "%s expected for '%s%s%s'", what, name, coord[0] ? "." : "", coord);
    luaL_argerror(L, 1, text);
    std::abort();  // not reached: the error does not return
}

float FieldNumber(lua_State* L, int table, const char* name, bool& present) {
    lua_getfield(L, table, name);
    present = !lua_isnil(L, -1);
    float v = 0.0f;
    if (present) {
        if (!lua_isnumber(L, -1)) RaiseFieldError(L, "number", name, "");
        v = ScriptToFloat(L, -1);
    }
    lua_pop(L, 1);
    return v;
}

// A sub-table of numbers ("pos", "orient", ...): false when absent; every named coordinate required.
bool FieldVector(lua_State* L, int table, const char* name, const char* const* coords, int count, float* out) {
    lua_getfield(L, table, name);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    if (!lua_istable(L, -1)) RaiseFieldError(L, "table", name, "");
    const int sub = lua_gettop(L);
    for (int i = 0; i < count; ++i) {
        lua_getfield(L, sub, coords[i]);
        if (!lua_isnumber(L, -1)) RaiseFieldError(L, "number", name, coords[i]);
        out[i] = ScriptToFloat(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return true;
}

StuntCameraKey ReadKey(lua_State* L, int table) {
    static const char* const kXyz[] = {"x", "y", "z"};
    static const char* const kXyzw[] = {"x", "y", "z", "w"};
    StuntCameraKey k;
    lua_getfield(L, table, "time");
    if (!lua_isnumber(L, -1)) luaL_argerror(L, 1, "number expected for 'time'");
    k.time = ScriptToFloat(L, -1);
    lua_pop(L, 1);
    float v[4];
    if (FieldVector(L, table, "pos", kXyz, 3, v)) {
        k.position = {v[0], v[1], v[2]};
        k.flags |= kKeyPosition;
    }
    // A script writes an orientation as the quaternion of its basis's transpose (the row form's
    // quaternion): a flight keeps the other one, its conjugate, which the game's own flights build.
    if (FieldVector(L, table, "orient", kXyzw, 4, v)) {
        k.orientation = {-v[0], -v[1], -v[2], v[3]};
        k.flags |= kKeyOrientation;
    }
    if (FieldVector(L, table, "pos_rel", kXyz, 3, v)) {
        k.relPosition = {v[0], v[1], v[2]};
        k.flags |= kKeyRelPosition;
    }
    if (FieldVector(L, table, "orient_rel", kXyzw, 4, v)) {
        k.relOrientation = {-v[0], -v[1], -v[2], v[3]};
        k.flags |= kKeyRelOrientation;
    }
    lua_getfield(L, table, "stop");
    if (lua_toboolean(L, -1)) k.flags |= kKeyStop;
    lua_pop(L, 1);
    bool present = false;
    struct Scalar {
        const char* name;
        int32_t flag;
        float* value;
    };
    const Scalar scalars[] = {{"blend_rel", kKeyRelBlend, &k.relBlend},
                              {"blend_orient", kKeyLookBlend, &k.lookBlend},
                              {"zoom", kKeyZoom, &k.zoom},
                              {"tfactor", kKeyTimeFactor, &k.timeFactor}};
    for (const Scalar& s : scalars) {
        const float value = FieldNumber(L, table, s.name, present);
        if (present) {
            *s.value = value;
            k.flags |= s.flag;
        }
    }
    const float relCar = FieldNumber(L, table, "rel_index", present);
    if (present) {
        k.relCar = ToInt32Saturated(relCar);  // a car that does not exist is skipped in flight
        k.flags |= kKeyRelCar;
    }
    const float lookCar = FieldNumber(L, table, "orient_car", present);
    if (present) {
        k.lookCar = ToInt32Saturated(lookCar);
        k.flags |= kKeyLookCar;
    }
    k.controlIn = k.controlOut = k.orientation;
    k.relControlIn = k.relControlOut = k.relOrientation;
    return k;
}

constexpr int32_t kMaxKeys = 4096;

// Engine.StuntCamera.Create(keys): a StuntCamera object, or nil.
int StuntCreate(lua_State* L) {
    if (lua_gettop(L) != 1 || !lua_istable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    int count = 0;
    while (count < kMaxKeys) {
        lua_rawgeti(L, 1, count + 1);
        const bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end) break;
        ++count;
    }
    if (count == 0) {
        lua_pushnil(L);
        return 1;
    }
    // The keys are read into memory that Lua owns, so that a bad key's error leaks nothing.
    auto* read = static_cast<StuntCameraKey*>(lua_newuserdata(L, static_cast<size_t>(count) * sizeof(StuntCameraKey)));
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, 1, i + 1);
        if (!lua_istable(L, -1)) luaL_argerror(L, 1, "table of key tables expected");
        read[i] = ReadKey(L, lua_gettop(L));
        lua_pop(L, 1);
    }
    StuntCameraKeyList list;
    list.keys.assign(read, read + count);
    lua_pop(L, 1);
    BuildStuntCameraPath(list);
    void* record = nullptr;
    const size_t bytes = (list.keys.size() + 1) * sizeof(StuntCameraKey);
    if (list.keys.empty() || !PushOwnedLuaObject(gStuntCameraMembers, L, &record, static_cast<int32_t>(bytes))) {
        lua_pushnil(L);
        return 1;
    }
    auto* keys = static_cast<StuntCameraKey*>(record);
    for (size_t i = 0; i < list.keys.size(); ++i) keys[i] = list.keys[i];
    keys[list.keys.size()] = StuntCameraKey{};
    keys[list.keys.size()].flags = 0;  // the end of the list
    return 1;
}

// Engine.StuntCamera.Stop([seconds]): ends the running flight now or that many seconds later.
int StuntStop(lua_State* L) {
    if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TNUMBER && ScriptToFloat(L, 1) > 0.0f) {
        gStuntCameraTimer = ScriptToFloat(L, 1);
        return 0;
    }
    FinishStuntCamera(false);
    return 0;
}

// StuntCamera:Play([value]).
int StuntPlay(lua_State* L) {
    const auto* keys = static_cast<const StuntCameraKey*>(CheckLuaObject(L, 1, gStuntCameraMembers));
    size_t count = 0;
    while (keys[count].flags != 0 && count < static_cast<size_t>(kMaxKeys)) ++count;
    gCameraKeys.keys.assign(keys, keys + count);
    gCameraKeys.startTime = count ? gCameraKeys.keys.front().time : 0.0f;
    gCameraKeys.endTime = count ? gCameraKeys.keys.back().time : 0.0f;
    SetPlayingCount();
    const float timer = gStuntCameraTimer;
    // A running flight ends silently (a fade to black under way turns back); the new one starts now.
    FinishStuntCamera(false);
    gStuntCameraTimer = timer;
    gCameraKeyTime = gGameTime;
    lua_pushvalue(L, lua_gettop(L));  // the last argument, the object itself without one
    gStuntCameraRef = luaL_ref(L, LUA_REGISTRYINDEX);
    gCameraKeysActive = 1;
    gCameraKeyFlagByte = 1;
    MarkCameraCut();
    // Through the protected path: a strict or trapped _G fails this lookup, not the Play call.
    ScriptGetField(L, LUA_GLOBALSINDEX, "StuntCamHasSuccessor", "StuntCamHasSuccessor");
    if (lua_isfunction(L, -1)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, gStuntCameraRef);
        if (ScriptPCall(L, 1, 1, "StuntCamHasSuccessor")) {
            if (lua_toboolean(L, -1)) gCameraKeyFlagByte = 0;
            lua_pop(L, 1);
        }
    } else {
        lua_pop(L, 1);
    }
    gCameraFrozen = 0;
    RequestSoundRestart();
    return 0;
}

const luaL_Reg kStuntCameraFunctions[] = {
    {"Create", StuntCreate},
    {"Stop", StuntStop},
    {nullptr, nullptr},
};

}  // namespace

LuaMemberRow gStuntCameraMembers[] = {
    {"StuntCamera", static_cast<int32_t>(sizeof(StuntCameraKey)), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Play", 0, kLuaMethod, StuntPlay, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

void OpenStuntCameraLibrary(lua_State* L) {
    luaL_register(L, "Engine.StuntCamera", kStuntCameraFunctions);
    lua_pop(L, 1);
}

void BuildStuntCameraPath(StuntCameraKeyList& list) {
    Keys& k = list.keys;
    k.erase(std::remove_if(k.begin(), k.end(), [](const StuntCameraKey& key) { return key.flags == 0; }), k.end());
    if (k.empty()) {
        list.startTime = list.endTime = 0.0f;
        return;
    }
    list.startTime = k.front().time;
    list.endTime = k.back().time;
    if (k.size() == 1) return;  // a lone key keeps its own values and the defaults
    BuildVectorChannel(k, kKeyPosition, &StuntCameraKey::position, &StuntCameraKey::tangent, Vec3{0, 0, 0});
    BuildQuatChannel(k, kKeyOrientation, &StuntCameraKey::orientation, &StuntCameraKey::controlIn,
                     &StuntCameraKey::controlOut);
    BuildVectorChannel(k, kKeyRelPosition, &StuntCameraKey::relPosition, &StuntCameraKey::relTangent, Vec3{0, 15, -50});
    BuildQuatChannel(k, kKeyRelOrientation, &StuntCameraKey::relOrientation, &StuntCameraKey::relControlIn,
                     &StuntCameraKey::relControlOut);
    BuildScalarChannel(k, kKeyRelBlend, &StuntCameraKey::relBlend, 1.0f);
    BuildScalarChannel(k, kKeyLookBlend, &StuntCameraKey::lookBlend, 0.0f);
    BuildScalarChannel(k, kKeyZoom, &StuntCameraKey::zoom, 1.0f);
    BuildScalarChannel(k, kKeyTimeFactor, &StuntCameraKey::timeFactor, 1.0f);
    BuildIndexChannel(k, kKeyRelCar, &StuntCameraKey::relCar);
    BuildIndexChannel(k, kKeyLookCar, &StuntCameraKey::lookCar);
}

StuntCameraKey EvaluateStuntCamera(const StuntCameraKeyList& list, float t) {
    const Keys& k = list.keys;
    if (k.empty()) {
        StuntCameraKey key;
        key.relPosition = {0, 10, -30};
        return key;
    }
    // The first key later than t.
    size_t lo = 0, hi = k.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (k[mid].time > t) hi = mid;
        else lo = mid + 1;
    }
    if (lo == 0) return k.front();
    if (lo == k.size()) return k.back();
    const StuntCameraKey& a = k[lo - 1];
    const StuntCameraKey& b = k[lo];
    const float span = b.time - a.time;
    const float s = (t - a.time) / span;
    StuntCameraKey key;
    key.position = Hermite(a.position, b.position, a.tangent * span, b.tangent * span, s, &key.tangent);
    key.controlIn = key.controlOut = Slerp(a.controlOut, b.controlIn, s);
    key.orientation = Slerp(Slerp(a.orientation, b.orientation, s), key.controlOut, 2.0f * s * (1.0f - s));
    key.relPosition = Hermite(a.relPosition, b.relPosition, a.relTangent * span, b.relTangent * span, s, &key.relTangent);
    key.relControlIn = key.relControlOut = Slerp(a.relControlOut, b.relControlIn, s);
    key.relOrientation = Slerp(Slerp(a.relOrientation, b.relOrientation, s), key.relControlOut, 2.0f * s * (1.0f - s));
    key.relBlend = (1.0f - s) * a.relBlend + s * b.relBlend;
    key.lookBlend = (1.0f - s) * a.lookBlend + s * b.lookBlend;
    key.zoom = (1.0f - s) * a.zoom + s * b.zoom;
    key.timeFactor = (1.0f - s) * a.timeFactor + s * b.timeFactor;
    const bool fromA = (1.0f - s) >= s;
    key.relCar = fromA ? a.relCar : b.relCar;
    key.lookCar = fromA ? a.lookCar : b.lookCar;
    key.time = t;
    key.flags = 0;
    return key;
}

void GetCarRelativeCameraPose(const StuntCameraKey& key, Vec3& position, Quat& orientation) {
    position = key.position;
    orientation = key.orientation;
    Vec3 carPosition;
    Mat3 carRotation;
    if (key.relBlend > 0.0f && CarFrame(key.relCar, carPosition, carRotation)) {
        const float b = key.relBlend;
        const Vec3 relative = carPosition + Mat3MulVec(carRotation, key.relPosition);
        position = b < 1.0f ? key.position * (1.0f - b) + relative * b : relative;
        if (key.lookBlend < 1.0f) {
            Quat car;
            QuatFromMat3(carRotation, car);
            const Quat carRelative = QuatNormalised(QuatProduct(car, key.relOrientation));
            orientation = b < 1.0f ? Slerp(key.orientation,
                                           QuatNormalised(QuatProduct(key.orientation,
                                                                      QuatRelativeRotation(key.orientation, carRelative))),
                                           b)
                                   : carRelative;
        }
    }
    Vec3 target;
    Mat3 unused;
    if (key.lookBlend > 0.0f && CarFrame(key.lookCar, target, unused)) {
        const Vec3 d = target - position;
        if (LengthSq(d) > 1e-8f) {
            const Vec3 forward = d * (1.0f / Length(d));
            Vec3 side{d.z, 0.0f, -d.x};
            if (LengthSq(side) < 1e-8f) side = {1, 0, 0};
            side = side * (1.0f / Length(side));
            Vec3 up = Cross(forward, side);
            up = up * (1.0f / std::max(Length(up), 1e-8f));
            const Mat3 basis{{side.x, up.x, forward.x, side.y, up.y, forward.y, side.z, up.z, forward.z}};
            Quat look;
            QuatFromMat3(basis, look);
            orientation = key.lookBlend < 1.0f
                              ? Slerp(orientation,
                                      QuatNormalised(QuatProduct(orientation, QuatRelativeRotation(orientation, look))),
                                      key.lookBlend)
                              : look;
        }
    }
}

void FinishStuntCamera(bool callEvent) {
    lua_State* L = gLevelScript.L;
    if (!callEvent || !L) {
        ReleaseReference();
        gStuntCameraTimer = -1.0f;
        gCameraKeysActive = 0;
        MarkCameraCut();
        for (AutoStruct& car : gCars) car.screenFade = std::min(car.screenFade, 1.0f);
        RequestSoundRestart();
        return;
    }
    // This runs from the race frame, outside any protected call: a plain lua_getglobal would let a
    // strict or looping __index on _G end the game through Lua's panic.
    ScriptGetField(L, LUA_GLOBALSINDEX, "OnStuntCameraDone", "OnStuntCameraDone");
    const int32_t ref = gStuntCameraRef;
    gStuntCameraRef = kNoReference;
    gCameraKeysActive = 0;
    MarkCameraCut();
    if (lua_isfunction(L, -1)) {
        if (ref >= 0) lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        else lua_pushnil(L);
        // The handler runs at the flight's end on the game clock.
        const float now = gGameTime;
        gGameTime = gCameraKeyTime + gCameraKeys.endTime;
        ScriptPCall(L, 1, 0, "OnStuntCameraDone");  // errors are logged and dropped
        gGameTime = now;
    } else {
        lua_pop(L, 1);
    }
    if (ref >= 0) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    // A handler that started the next flight keeps its timer.
    if (!(gCameraKeysActive && !gCameraKeys.keys.empty())) gStuntCameraTimer = -1.0f;
    RequestSoundRestart();
}

void StartCameraKeyFlight(float startTime) {
    SetPlayingCount();
    gCameraKeyTime = startTime;
    gCameraKeysActive = gCameraKeys.keys.empty() ? 0 : 1;
    gCameraKeyFlagByte = 1;
    MarkCameraCut();
}

void StuntCameraTimerRanOut() {
    // The countdown keeps pace with the flight, so it usually runs out in the frame that the flight
    // reaches its end: the flight then ends with its event, a delayed Stop without.
    const bool atEnd = gCameraKeysActive && gGameTime - gCameraKeyTime >= gCameraKeys.endTime;
    FinishStuntCamera(atEnd);
}

bool UpdateStuntCameraView(Vec3& eye, Mat3& basis, float& zoom, int32_t followedCar) {
    if (!gCameraKeysActive || gCameraKeys.keys.empty()) return false;
    if (gGameTime - gCameraKeyTime >= gCameraKeys.endTime) {
        // The flight ends at its own last instant of the game clock; a flight its event starts plays on.
        const float now = gGameTime;
        gGameTime = gCameraKeyTime + gCameraKeys.endTime;
        FinishStuntCamera(true);
        gGameTime = now;
        if (!gCameraKeysActive || gCameraKeys.keys.empty()) return false;
    }
    const float tau = gGameTime - gCameraKeyTime;
    const StuntCameraKey key = EvaluateStuntCamera(gCameraKeys, tau);
    Quat orientation;
    GetCarRelativeCameraPose(key, eye, orientation);
    basis = BasisOf(orientation);
    zoom = 2.0f * key.zoom;
    gTimeScaleOnce = std::max(key.timeFactor, 0.001f);
    if (gCameraKeyFlagByte) {
        const float left = gCameraKeys.endTime - tau;
        if (gStuntCameraTimer < 0.0f || gStuntCameraTimer > left) gStuntCameraTimer = std::max(left, 0.0f);
    }
    if (followedCar >= 0 && followedCar < kMaxCars) {
        AutoStruct& car = gCars[followedCar];
        if (car.screenFade <= 0.0f && gStuntCameraTimer >= 0.0f && gStuntCameraTimer < 1.0f)
            car.screenFade = gStuntCameraTimer + 1.0f;
    }
    return true;
}

namespace {
// The rewind's crash flight is a flight of this list too: the replay plays it (mode 14), the race's
// cameras do not, so the flight is built but not started.
struct CrashFlightHooks {
    CrashFlightHooks() {
        gReplayFlightHooks.running = [] { return gCameraKeysActive != 0 && !gCameraKeys.keys.empty(); };
        gReplayFlightHooks.finish = [] { FinishStuntCamera(false); };
        gReplayFlightHooks.build = [](const ReplayFlightKey* in, int32_t count, float start) {
            if (!in || count <= 0) return false;
            Keys& keys = gCameraKeys.keys;
            keys.assign(static_cast<size_t>(count), StuntCameraKey{});
            for (int32_t i = 0; i < count; ++i) {
                StuntCameraKey& key = keys[static_cast<size_t>(i)];
                key.position = in[i].position;
                key.orientation = key.controlIn = key.controlOut = in[i].orientation;
                key.time = in[i].time;
                key.flags = kKeyPosition | kKeyOrientation;
            }
            // World poses only for the whole flight.
            keys[0].relBlend = 0.0f;
            keys[0].flags |= kKeyRelBlend;
            BuildStuntCameraPath(gCameraKeys);
            SetPlayingCount();
            gCameraKeyTime = start;
            return !keys.empty();
        };
        gReplayFlightHooks.evaluate = [](float t, Vec3& eye, Mat3& basis, float& zoom, float& timeFactor) {
            if (gCameraKeys.keys.empty()) return false;
            const StuntCameraKey key = EvaluateStuntCamera(gCameraKeys, t);
            Quat orientation;
            GetCarRelativeCameraPose(key, eye, orientation);
            basis = BasisOf(orientation);
            zoom = 2.0f * key.zoom;
            timeFactor = key.timeFactor;
            return true;
        };
    }
} gCrashFlightHookSetter;
}  // namespace
