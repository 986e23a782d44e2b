/*
 * Turns a compiled Lua chunk into plain C++ settings. The constructor runs the chunk in a private
 * Lua state and empties the stack. From then on a lookup pushes one value through Push, checks its
 * type, converts it and pops it, so between lookups the stack holds just the tables of the open
 * sections. sectionDepth_ counts those tables and decides whether a key is sought in the globals
 * or in the table on top, so a successful EnterSection needs its LeaveSection. The free functions
 * at the end complete element sizes and do arithmetic on packed colours with alpha in the top
 * byte.
 */
#include "hud/HudConfig.h"

#include <lua.h>

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/ScriptLua.h"

namespace {

// The whole file, empty when it cannot be opened; opened tells the two apart.
std::string ReadWhole(const char* luaPath, bool& opened) {
    opened = false;
    FileReader* f = FileReader::OpenCompiledScript(luaPath);
    if (!f) return {};
    opened = true;
    std::string text(static_cast<size_t>(f->fileSize > 0 ? f->fileSize : 0), '\0');
    const int32_t got = text.empty() ? 0 : FileReader::Read(text.data(), f, f->fileSize);
    FileReader::Close(f);
    // A short read cuts the text to the bytes that arrived; a failed read gives an empty text
    // while opened stays true.
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// Lua calls this for an error outside a protected call, with the error value on top of the stack.
// That value can be of any type, hence the string test before it is printed.
int DropPanic(lua_State* L) {
    LogError("hud", "configuration: Lua panic: %s", lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
    return 0;
}

}  // namespace

HudConfigReader::HudConfigReader(const char* luaPath) {
    bool opened = false;
    const std::string chunk = ReadWhole(luaPath, opened);
    if (!opened) return;
    L_ = NewScriptState();
    if (!L_) {
        LogError("hud", "%s: no Lua state", luaPath);
        return;
    }
    lua_atpanic(L_, DropPanic);
    // A chunk that does not load or run still leads to the key lookups: what it assigned before a
    // run-time error counts, and the loader and the call log why it stopped.
    if (LoadScriptChunk(L_, chunk.data(), chunk.size(), luaPath)) ScriptPCall(L_, 0, 0, luaPath);
    // Clears whatever the load or the chunk left, so that index -1 means an open section's table
    // once sectionDepth_ is above zero.
    lua_settop(L_, 0);
}

HudConfigReader::~HudConfigReader() {
    if (L_) CloseScriptState(L_);
}

bool HudConfigReader::SectionExists(const char* name) {
    if (!L_) return false;
    // Looks in the globals even while a section is open, unlike EnterSection.
    ScriptGetField(L_, LUA_GLOBALSINDEX, name, name);
    const bool table = lua_istable(L_, -1);
    lua_pop(L_, 1);
    return table;
}

bool HudConfigReader::EnterSection(const char* name) {
    if (!L_) return false;
    ScriptGetField(L_, sectionDepth_ > 0 ? -1 : LUA_GLOBALSINDEX, name, name);
    if (!lua_istable(L_, -1)) {
        lua_pop(L_, 1);
        return false;
    }
    // The table stays on the stack as the new scope; LeaveSection pops it.
    ++sectionDepth_;
    return true;
}

void HudConfigReader::LeaveSection() {
    if (!L_ || sectionDepth_ <= 0) return;
    lua_pop(L_, 1);
    --sectionDepth_;
}

// After true the caller owes one lua_pop, whatever the type of the value.
bool HudConfigReader::Push(const char* key) {
    if (!L_) return false;
    // A metatable trap in the file fails this lookup only (logged with the file's name).
    ScriptGetField(L_, sectionDepth_ > 0 ? -1 : LUA_GLOBALSINDEX, key, key);
    return true;
}

namespace {

// A number (or numeric string) at the index as float; false for other types.
bool ReadNumberAt(lua_State* L, int index, float& out) {
    if (lua_type(L, index) != LUA_TNUMBER && !(lua_type(L, index) == LUA_TSTRING && lua_isnumber(L, index))) return false;
    out = ScriptToFloat(L, index);
    return true;
}

// Elements 1..n of the table at the top of the stack.
void ReadElements(lua_State* L, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        // Raw access bypasses metatables, so no code from the file can run here, outside a
        // protected call.
        lua_rawgeti(L, -1, i + 1);
        float v;
        if (ReadNumberAt(L, -1, v)) out[i] = v;
        lua_pop(L, 1);
    }
}

}  // namespace

bool HudConfigReader::Number(const char* key, float& out) {
    if (!Push(key)) return false;
    const bool ok = ReadNumberAt(L_, -1, out);
    lua_pop(L_, 1);
    return ok;
}

bool HudConfigReader::Count(const char* key, int32_t& out) {
    if (!Push(key)) return false;
    bool ok = false;
    if (lua_type(L_, -1) == LUA_TNUMBER || lua_type(L_, -1) == LUA_TSTRING) ok = ScriptToInteger(L_, -1, &out);
    lua_pop(L_, 1);
    return ok;
}

bool HudConfigReader::Angle(const char* key, float& out) {
    // Read into a local first, so a failed lookup leaves out untouched.
    float degrees;
    if (!Number(key, degrees)) return false;
    out = degrees * kDegreesToRadians;
    return true;
}

bool HudConfigReader::Numbers(const char* key, float* out, int n) {
    if (!Push(key)) return false;
    const bool table = lua_istable(L_, -1);
    if (table) ReadElements(L_, out, n);
    lua_pop(L_, 1);
    return table;
}

// List i is written at out + i * n, so a skipped entry keeps the old values of its slots. With
// count 3 and the entries table, number, table, lists 0 and 2 are filled and the result is 1.
int HudConfigReader::NumberLists(const char* key, float* out, int count, int n) {
    if (!Push(key)) return 0;
    int lists = 0;
    if (lua_istable(L_, -1)) {
        bool leading = true;
        for (int i = 0; i < count; ++i) {
            lua_rawgeti(L_, -1, i + 1);
            if (lua_istable(L_, -1)) {
                ReadElements(L_, out + i * n, n);
                if (leading) ++lists;
            } else {
                leading = false;
            }
            lua_pop(L_, 1);
        }
    }
    lua_pop(L_, 1);
    return lists;
}

bool HudConfigReader::Colour(const char* key, uint32_t& out) {
    if (!Push(key)) return false;
    const bool table = lua_istable(L_, -1);
    if (table) {
        uint32_t bytes[4];
        for (int i = 0; i < 4; ++i) {
            lua_rawgeti(L_, -1, i + 1);
            float v;
            // A missing or non-numeric element counts as 255, so {255, 128, 0} becomes 0xFFFF8000,
            // fully opaque, and an empty table becomes opaque white.
            uint32_t b = 255;
            if (ReadNumberAt(L_, -1, v)) {
                // Truncated, then held to a byte (the comparison also sends NaN to 0).
                const float t = std::trunc(v);
                b = t >= 255.0f ? 255u : (t > 0.0f ? static_cast<uint32_t>(t) : 0u);
            }
            bytes[i] = b;
            lua_pop(L_, 1);
        }
        out = bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2];
    }
    lua_pop(L_, 1);
    return table;
}

bool HudConfigReader::Flag(const char* key, uint8_t& out) {
    if (!Push(key)) return false;
    const bool ok = lua_isboolean(L_, -1);
    if (ok) out = lua_toboolean(L_, -1) ? 1 : 0;
    lua_pop(L_, 1);
    return ok;
}

bool HudConfigReader::Align(const char* key, int32_t& out) {
    if (!Push(key)) return false;
    bool ok = false;
    const int t = lua_type(L_, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        const char* s = lua_tostring(L_, -1);  // a copy on the stack: converting it in place is harmless
        // The index of the word is the stored value, so the order must match the kHudAlign
        // constants.
        static const char* const kWords[3] = {"left", "center", "right"};
        for (int i = 0; s && i < 3; ++i) {
            if (strcasecmp(s, kWords[i]) == 0) {
                out = i;
                ok = true;
            }
        }
    }
    lua_pop(L_, 1);
    return ok;
}

bool HudConfigReader::Text(const char* key, char* out, size_t size) {
    if (!Push(key) || size == 0) return false;
    bool ok = false;
    const int t = lua_type(L_, -1);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        size_t len = 0;
        const char* s = lua_tolstring(L_, -1, &len);
        if (s) {
            // Leaves room for the terminator: with size 4, "abcdef" is stored as "abc".
            if (len > size - 1) len = size - 1;
            std::memcpy(out, s, len);
            out[len] = 0;
            ok = true;
        }
    }
    lua_pop(L_, 1);
    return ok;
}

// With both sizes given nothing changes. A 128 x 512 reference and a width of 90 give a height of
// 90 * 512 / 128 = 360; a reference side of zero gives 0 instead of a division by zero.
void CompleteElementSize(const float rect[4], bool widthGiven, bool heightGiven, float& width, float& height) {
    const float rw = rect[2] - rect[0], rh = rect[3] - rect[1];
    if (!heightGiven) {
        height = rw != 0.0f ? width * rh / rw : 0.0f;
    } else if (!widthGiven) {
        width = rh != 0.0f ? height * rw / rh : 0.0f;
    }
}

// The shift by 8 makes room for the product, which fits 32 bits as long as m is at most 256. Alpha
// 128 with m = 128 gives 64.
uint32_t HudScaleAlpha(uint32_t colour, uint32_t m) {
    const uint32_t a = static_cast<uint32_t>((colour >> 8) * m) >> 24;
    return (colour & 0x00FFFFFFu) | a << 24;
}

uint32_t HudBlendColour(uint32_t c1, uint32_t c2, float f) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = static_cast<float>((c1 >> shift) & 0xFF), b = static_cast<float>((c2 >> shift) & 0xFF);
        // Rounded to nearest, so bytes 0 and 255 at f = 0.5 give 128; the clamp below covers an f
        // outside 0..1.
        float v = std::floor(a * (1.0f - f) + b * f + 0.5f);
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

uint32_t HudWhite(float a) {
    float v = std::floor(a * 255.0f + 0.5f);
    v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
    return static_cast<uint32_t>(v) << 24 | 0x00FFFFFFu;
}

// Full alpha gives 256, not 255, so HudScaleAlpha then returns the colour unchanged.
uint32_t HudAlpha256(float a) {
    float v = std::floor(a * 256.0f + 0.5f);
    v = v < 0.0f ? 0.0f : (v > 256.0f ? 256.0f : v);
    return static_cast<uint32_t>(v);
}
