/*
 * Lets Lua scripts read and write C++ records in place, through userdata that pair a data address
 * with a table of member rows. A table must be checked and sorted by PrepareMemberTable before
 * lookups find anything in it; PushLuaObject and PushOwnedLuaObject see to that, while
 * PushLuaObjectView relies on it. A read runs from IndexMeta through FindMemberRow to PushScalar,
 * or to a further view for arrays and nested records; a write runs from NewIndexMeta to
 * StoreValue. One registry metatable is shared by all these objects, and ToLuaObject recognises
 * them by it. GcMeta runs an object's release and drops its script-added entries.
 */
#include "script/LuaObject.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "core/ScriptLua.h"

namespace {

int TypeMethod(lua_State* L);

// Members found on objects of all tables. The array has no header row and no order, so it is
// searched from index 0 one by one, and index 0 is a valid result here.
LuaMemberRow gSharedMembers[] = {
    {"Type", 0, kLuaMethod, TypeMethod, nullptr, 0, 0},
};
// Must equal the number of rows above: no terminator row stops the search.
constexpr int32_t kSharedMemberCount = 1;

// Bytes from one array element to the next. A nested record's size is the offset field of its
// table's header; methods and unknown kinds give 0.
int32_t ElementSize(int32_t kind, const LuaMemberRow* subTable) {
    switch (kind) {
        case kLuaChars: case kLuaBool: case kLuaInt8: case kLuaUInt8: return 1;
        case kLuaInt16: case kLuaUInt16: return 2;
        case kLuaInt32: case kLuaUInt32: case kLuaFloat: return 4;
        case kLuaInt64: case kLuaUInt64: case kLuaDouble: return 8;
        case kLuaSubObject: return subTable ? subTable[0].offset : 0;
        default: return 0;
    }
}

// Row 0 is the header. Preparation puts the number of rows in its count and uses its writable
// field as the done mark. A table without rows never passes, so it is walked again on each call
// and lookups in it find nothing.
bool Prepared(const LuaMemberRow* table) {
    return table[0].kind == kLuaHeader && table[0].count > 0 && table[0].writable;
}

// Checks the rows against the record size, prepares nested tables first, then sorts the rows in
// place. On false this table stays unmarked, though nested tables already finished keep their
// mark.
bool PrepareRecursive(LuaMemberRow* table, int32_t depth) {
    if (!table || !table[0].name || table[0].kind != kLuaHeader) return false;
    if (Prepared(table)) return true;
    // A table that embeds itself, directly or not, cannot describe a finite record.
    if (depth > 16) return false;
    const uint32_t recordSize = static_cast<uint32_t>(table[0].offset);
    int32_t count = 0;
    // The rows end at the first one with a null name; the header is not counted.
    for (LuaMemberRow* row = table + 1; row->name; ++row, ++count) {
        int64_t elementSize = 0;
        if (row->kind == kLuaMethod) {
            if (!row->function) return false;
            continue;
        }
        if (row->kind == kLuaSubObject) {
            if (!row->subTable || !PrepareRecursive(row->subTable, depth + 1)) return false;
            elementSize = row->subTable[0].offset;
            // A nested record of no size occupies no bytes, so its offset and count go unchecked.
            if (elementSize <= 0) continue;
        } else {
            // The range test relies on the scalar kinds lying between kLuaChars and kLuaDouble in
            // the enumeration. A new scalar kind has to fall inside it and be given a size in
            // ElementSize.
            if (row->function || row->subTable || row->kind < kLuaChars || row->kind > kLuaDouble) return false;
            elementSize = ElementSize(row->kind, nullptr);
        }
        if (row->offset < 0 || row->count < 0) return false;
        // A count of 0 means a single field, which still takes one element. Three 16-bit values at
        // offset 4 end at 4 + 2 * 3 = 10, so the record must have at least 10 bytes. The sum is
        // 64-bit so that a large count cannot wrap past the test.
        const int64_t end = row->offset + elementSize * (row->count > 0 ? row->count : 1);
        if (static_cast<uint64_t>(end) > recordSize) return false;
    }
    // FindMemberRow's binary search needs this same byte order. Row numbers taken before
    // preparation may name other members afterwards.
    std::sort(table + 1, table + 1 + count,
              [](const LuaMemberRow& a, const LuaMemberRow& b) { return std::strcmp(a.name, b.name) < 0; });
    // After sorting, equal names are neighbours, so comparing each row with the next finds
    // duplicates, which would make a lookup ambiguous.
    for (int32_t i = 1; i < count; ++i)
        if (std::strcmp(table[i].name, table[i + 1].name) >= 0) return false;
    // Marked only once all rows have passed, so a table that contains itself is not taken for
    // prepared during its own walk and runs into the depth limit.
    table[0].count = count;
    table[0].writable = 1;
    return true;
}

// Leaves the userdata on the stack as a read-only single record with no data and no extra table.
// The callers fill it in before attaching the metatable, so the metamethods never see it half
// made.
LuaObject* NewObject(lua_State* L, size_t extraBytes) {
    void* block = lua_newuserdata(L, sizeof(LuaObject) + extraBytes);
    LuaObject* o = static_cast<LuaObject*>(block);
    *o = LuaObject{nullptr, kLuaSubObject, nullptr, 0, 0, kLuaNoExtra};
    return o;
}

void AttachMetatable(lua_State* L) {
    RegisterLuaObjectMetatable(L);
    luaL_getmetatable(L, kLuaObjectMetatable);
    lua_setmetatable(L, -2);
}

// The values are copied out with memcpy because a field may lie at an address its type is not
// aligned to.
void PushScalar(lua_State* L, const uint8_t* p, int32_t kind) {
    switch (kind) {
        case kLuaBool: lua_pushboolean(L, *p != 0); return;
        case kLuaInt8: { int8_t v; std::memcpy(&v, p, 1); ScriptPushInteger(L, v); return; }
        case kLuaUInt8: ScriptPushInteger(L, *p); return;
        case kLuaInt16: { int16_t v; std::memcpy(&v, p, 2); ScriptPushInteger(L, v); return; }
        case kLuaUInt16: { uint16_t v; std::memcpy(&v, p, 2); ScriptPushInteger(L, v); return; }
        // Unsigned and 64-bit fields read as their low 32 bits, signed: scripts compare them with
        // what the engine wrote, and a float could not hold more anyway.
        case kLuaInt32: case kLuaUInt32: case kLuaInt64: case kLuaUInt64: {
            int32_t v;
            std::memcpy(&v, p, 4);
            ScriptPushInteger(L, v);
            return;
        }
        case kLuaFloat: { float v; std::memcpy(&v, p, 4); ScriptPushFloat(L, v); return; }
        case kLuaDouble: { double v; std::memcpy(&v, p, 8); ScriptPushFloat(L, NarrowToFloat(v)); return; }
        default: lua_pushnil(L); return;
    }
}

// The key as text for an error message.
const char* KeyText(lua_State* L, int index) {
    const int t = lua_type(L, index);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        // lua_tostring turns a number into a string in place, so it works on a copy and the
        // caller's key keeps its type. The copy stays on the stack to keep the text alive.
        lua_pushvalue(L, index);
        return lua_tostring(L, -1);
    }
    return luaL_typename(L, index);
}

// Stores argument 3 into a field of the kind.
void StoreValue(lua_State* L, uint8_t* p, int32_t kind, LuaMemberRow* subTable) {
    switch (kind) {
        // Assigning to a method or a character field changes nothing and raises no error here.
        case kLuaMethod: case kLuaChars: return;
        case kLuaBool: *p = lua_toboolean(L, 3) ? 1 : 0; return;
        // Only the low bits are kept: 300 stores 44 in an 8-bit field, and -1 stores 255 in an
        // unsigned one.
        case kLuaInt8: case kLuaUInt8: { const int32_t v = ScriptCheckInteger(L, 3); *p = static_cast<uint8_t>(v); return; }
        case kLuaInt16: case kLuaUInt16: {
            const uint16_t v = static_cast<uint16_t>(ScriptCheckInteger(L, 3));
            std::memcpy(p, &v, 2);
            return;
        }
        case kLuaInt32: case kLuaUInt32: {
            const int32_t v = ScriptCheckInteger(L, 3);
            std::memcpy(p, &v, 4);
            return;
        }
        case kLuaInt64: case kLuaUInt64: {
            // The script value has 32 bits and is sign-extended, so the upper half of the field is
            // overwritten too: -1 sets all 64 bits.
            const int64_t v = ScriptCheckInteger(L, 3);
            std::memcpy(p, &v, 8);
            return;
        }
        case kLuaFloat: { const float v = ScriptCheckFloat(L, 3); std::memcpy(p, &v, 4); return; }
        case kLuaDouble: { const double v = ScriptCheckFloat(L, 3); std::memcpy(p, &v, 8); return; }
        case kLuaSubObject: {
            LuaObject* source = ToLuaObject(L, 3);
            // A nested record is assigned as a whole, and only from a single record with the very
            // same member table. Arrays and records of another table raise an argument error,
            // which does not return.
            if (!source || source->kind != kLuaSubObject || source->count != 0 || source->members != subTable) {
                lua_pushfstring(L, "LuaObject:%s expected", subTable ? subTable[0].name : "?");
                luaL_argerror(L, 3, lua_tostring(L, -1));
                return;
            }
            const int32_t size = subTable[0].offset;
            // Source and target may be overlapping parts of one record, hence memmove.
            if (size > 0 && source->data != p) std::memmove(p, source->data, static_cast<size_t>(size));
            return;
        }
        default: return;
    }
}

// Arrays take number keys from 1, records take string keys, and a key that does not fit gives nil
// instead of an error. For records the order is own members, shared members, then the extra table,
// so an own member named "Type" would hide the shared one.
int IndexMeta(lua_State* L) {
    LuaObject* o = static_cast<LuaObject*>(luaL_checkudata(L, 1, kLuaObjectMetatable));
    uint8_t* data = static_cast<uint8_t*>(o->data);
    if (o->count > 0) {
        int32_t key = 0;
        if (lua_type(L, 2) != LUA_TNUMBER || !ScriptToInteger(L, 2, &key)) return lua_pushnil(L), 1;
        // Widened before subtracting, since the smallest 32-bit key minus 1 would overflow.
        const int64_t index = static_cast<int64_t>(key) - 1;
        if (index < 0 || index >= o->count) return lua_pushnil(L), 1;
        if (o->kind == kLuaSubObject) {
            const int32_t size = o->members ? o->members[0].offset : 0;
            // Elements are views into the same memory: key 3 with records of 24 bytes gives data +
            // 48. They inherit the array's write permission.
            return PushLuaObjectView(L, data + index * size, kLuaSubObject, o->members, 0, o->writable);
        }
        PushScalar(L, data + index * ElementSize(o->kind, nullptr), o->kind);
        return 1;
    }
    if (lua_type(L, 2) != LUA_TSTRING) return lua_pushnil(L), 1;
    const char* key = lua_tostring(L, 2);
    const int32_t r = o->members ? FindMemberRow(o->members, key) : -1;
    // Row 0 is the header, so a found member is always above 0.
    if (r > 0) {
        const LuaMemberRow& row = o->members[r];
        // A part can be written only when both the object and its row allow it, so nothing below a
        // read-only object becomes writable.
        const bool writable = o->writable && row.writable;
        if (row.count > 0) {
            if (row.kind == kLuaChars) {
                const char* text = reinterpret_cast<const char*>(data + row.offset);
                // The text ends at the first zero byte or at the field's end, so a completely
                // filled field needs no terminator.
                lua_pushlstring(L, text, strnlen(text, static_cast<size_t>(row.count)));
                return 1;
            }
            return PushLuaObjectView(L, data + row.offset, row.kind, row.kind == kLuaSubObject ? row.subTable : nullptr,
                                     row.count, writable);
        }
        if (row.kind == kLuaMethod) return lua_pushcfunction(L, row.function), 1;
        if (row.kind == kLuaSubObject) return PushLuaObjectView(L, data + row.offset, kLuaSubObject, row.subTable, 0, writable);
        PushScalar(L, data + row.offset, row.kind);
        return 1;
    }
    const int32_t shared = FindSharedMemberRow(key);
    if (shared >= 0) return lua_pushcfunction(L, gSharedMembers[shared].function), 1;
    if (o->extraRef >= 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, o->extraRef);
        if (lua_type(L, -1) != LUA_TTABLE) return lua_pushnil(L), 1;
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

// Unlike reads, writes that do not fit raise an error. The object's own flag is tested first, so a
// read-only object takes no extra entries either.
int NewIndexMeta(lua_State* L) {
    LuaObject* o = static_cast<LuaObject*>(luaL_checkudata(L, 1, kLuaObjectMetatable));
    uint8_t* data = static_cast<uint8_t*>(o->data);
    if (!o->writable) return luaL_error(L, "Object is not writable!");
    if (o->count > 0) {
        int32_t key = 0;
        if (lua_type(L, 2) != LUA_TNUMBER) return luaL_error(L, "Key '%s' is not available!", KeyText(L, 2));
        if (!ScriptToInteger(L, 2, &key) || key < 1 || key > o->count)
            return luaL_error(L, "Array index %d is out of bounds, only 1 to %d allowed!",
                              ScriptToInteger(L, 2, &key) ? key : 0, o->count);
        const int64_t index = static_cast<int64_t>(key) - 1;
        if (o->kind == kLuaSubObject) {
            const int32_t size = o->members ? o->members[0].offset : 0;
            StoreValue(L, data + index * size, kLuaSubObject, o->members);
        } else {
            StoreValue(L, data + index * ElementSize(o->kind, nullptr), o->kind, nullptr);
        }
        return 0;
    }
    if (lua_type(L, 2) != LUA_TSTRING) return luaL_error(L, "Key '%s' is not available!", KeyText(L, 2));
    const char* key = lua_tostring(L, 2);
    const int32_t r = o->members ? FindMemberRow(o->members, key) : -1;
    if (r > 0) {
        const LuaMemberRow& row = o->members[r];
        if (!row.writable) return luaL_error(L, "Key '%s' is not writable!", key);
        if (row.count > 0) return luaL_error(L, "Array '%s' is not writable as a whole!", key);
        StoreValue(L, data + row.offset, row.kind, row.subTable);
        return 0;
    }
    // Reads find shared members before the extra table, so an entry stored under such a name could
    // never be read back.
    if (FindSharedMemberRow(key) >= 0) return luaL_error(L, "Key '%s' is not writable!", key);
    if (o->extraRef == kLuaNoExtra) return luaL_error(L, "Key '%s' is not available!", key);
    // kLuaNoExtra forbids extra entries; another negative value allows them, and the table is
    // created at the first such write.
    if (o->extraRef < 0) {
        lua_newtable(L);
        o->extraRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, o->extraRef);
    if (lua_type(L, -1) != LUA_TTABLE) return luaL_error(L, "Key '%s' is not available!", key);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, 3);
    // Assigning nil removes the entry.
    lua_rawset(L, -3);
    return 0;
}

int GcMeta(lua_State* L) {
    // ToLuaObject returns null for a foreign value, where luaL_checkudata would raise an error.
    LuaObject* o = ToLuaObject(L, 1);
    if (!o) return 0;
    // The release depends on the member table, not on how the object was made; arrays skip it.
    if (o->members && o->count == 0 && Prepared(o->members)) {
        const int32_t r = FindMemberRow(o->members, "__delete");
        if (r > 0 && o->members[r].kind == kLuaMethod) {
            lua_pushcfunction(L, o->members[r].function);
            lua_pushvalue(L, 1);
            // A protected call keeps an error in the release from reaching the code that triggered
            // the collection; its message is dropped.
            if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
        }
    }
    // Comes after the release, which can still read the extra entries. The reference is then reset
    // so a second run would not free it twice.
    if (o->extraRef >= 0) luaL_unref(L, LUA_REGISTRYINDEX, o->extraRef);
    o->extraRef = kLuaNoExtra;
    return 0;
}

// Arrays of records answer with the element's type name; arrays of scalars have no member table
// and answer with the Lua type.
int TypeMethod(lua_State* L) {
    LuaObject* o = static_cast<LuaObject*>(luaL_checkudata(L, 1, kLuaObjectMetatable));
    if (o->members) {
        lua_pushstring(L, o->members[0].name);
    } else {
        lua_pushstring(L, o->kind == kLuaBool ? "boolean" : "number");
    }
    return 1;
}

}  // namespace

bool PrepareMemberTable(LuaMemberRow* table) { return PrepareRecursive(table, 0); }

// Stores only the address, so the record must outlive the script's use of the object. On false
// nothing has been pushed.
bool PushLuaObject(LuaMemberRow* table, lua_State* L, void* record) {
    if (!L || !record || !PrepareMemberTable(table)) return false;
    LuaObject* o = NewObject(L, 0);
    o->data = record;
    o->members = table;
    o->writable = 1;
    AttachMetatable(L);
    return true;
}

// The record lives inside the userdata and goes when that is collected. Members are reached by the
// table's offsets, so size must cover the header's record size. Scripts get it read-only; the
// maker fills it through the returned pointer.
bool PushOwnedLuaObject(LuaMemberRow* table, lua_State* L, void** record, int32_t size) {
    if (!L || size < 0 || !PrepareMemberTable(table)) return false;
    // The record follows the payload at an alignment every engine record accepts.
    constexpr size_t kHead = (sizeof(LuaObject) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    // kHead rounds the payload size up to the alignment: 40 bytes at an alignment of 16 would give
    // 48, and the 8 bytes of padding are added to the request.
    LuaObject* o = NewObject(L, kHead - sizeof(LuaObject) + static_cast<size_t>(size));
    uint8_t* body = reinterpret_cast<uint8_t*>(o) + kHead;
    // Zeroed: an object collected before its maker filled the record (a failed load pops it at once)
    // hands its release nothing to free.
    std::memset(body, 0, static_cast<size_t>(size));
    o->data = body;
    o->members = table;
    o->writable = 0;
    AttachMetatable(L);
    if (record) *record = body;
    return true;
}

// With a count above 0, kind is the element kind; with 0 it is one record. The result of 1 lets a
// metamethod return it directly as its number of Lua results.
int PushLuaObjectView(lua_State* L, void* data, int32_t kind, LuaMemberRow* table, int32_t count, bool writable) {
    LuaObject* o = NewObject(L, 0);
    o->data = data;
    o->kind = kind;
    o->members = table;
    o->count = count;
    o->writable = writable ? 1 : 0;
    AttachMetatable(L);
    return 1;
}

void RegisterLuaObjectMetatable(lua_State* L) {
    // When the name is already registered, the existing metatable is pushed and only needs
    // popping, so calling this for each new object is cheap.
    if (!luaL_newmetatable(L, kLuaObjectMetatable)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, IndexMeta);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, NewIndexMeta);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, GcMeta);
    lua_setfield(L, -2, "__gc");
    // getmetatable answers with the name: a script holding the shared metatable could run an object's
    // release while it lives, or drop the release of every object and leak what they hold.
    lua_pushstring(L, kLuaObjectMetatable);
    lua_setfield(L, -2, "__metatable");
    lua_pop(L, 1);
}

// Returns a row number from 1 up, or -1 for an unknown name or an unprepared table.
int32_t FindMemberRow(const LuaMemberRow* table, const char* name) {
    if (!table || !name || !Prepared(table)) return -1;
    int32_t lo = 1, hi = table[0].count;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = std::strcmp(name, table[mid].name);
        if (c == 0) return mid;
        if (c < 0) hi = mid - 1; else lo = mid + 1;
    }
    return -1;
}

int32_t FindSharedMemberRow(const char* name) {
    if (!name) return -1;
    for (int32_t i = 0; i < kSharedMemberCount; ++i)
        if (std::strcmp(name, gSharedMembers[i].name) == 0) return i;
    return -1;
}

// Never raises an error and leaves the stack as it was. Light userdata is refused because its
// pointer does not lead to a LuaObject. The C calls ignore the "__metatable" field, so the
// comparison still sees the real metatable.
LuaObject* ToLuaObject(lua_State* L, int index) {
    void* p = lua_touserdata(L, index);
    if (!p || lua_islightuserdata(L, index) || !lua_getmetatable(L, index)) return nullptr;
    luaL_getmetatable(L, kLuaObjectMetatable);
    const bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same ? static_cast<LuaObject*>(p) : nullptr;
}

// For methods that need their record: the tables are compared by address, and an array, another
// type or an object without data raises an argument error.
void* CheckLuaObject(lua_State* L, int arg, const LuaMemberRow* table) {
    LuaObject* o = ToLuaObject(L, arg);
    if (!o || o->kind != kLuaSubObject || o->count != 0 || o->members != table || !o->data) {
        lua_pushfstring(L, "LuaObject:%s expected", table && table[0].name ? table[0].name : "?");
        luaL_argerror(L, arg, lua_tostring(L, -1));
        return nullptr;
    }
    return o->data;
}
