// The one binding of engine records to Lua. A record type is described by a static member table
// (rows of name, offset, kind, function or sub-table, array count and writable flag); a pushed
// object is a small userdata that points at the record and its table, and one shared metatable
// ("LuaObject") reads, writes and calls members through it. Objects of records that scripts may
// extend keep an extra Lua table for keys the member table does not know (the triggers' event
// functions). Numbers cross at float width (core/ScriptLua.h).
//
// Lifetime: a record pushed with PushLuaObject must outlive every Lua value that refers to it; the
// binding never frees it. An owned object carries its record inside the userdata.
#pragma once

#include <cstdint>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

// Member kinds.
enum LuaMemberKind : int32_t {
    kLuaHeader = 0,
    kLuaMethod = 1,
    kLuaSubObject = 2,
    kLuaChars = 3,
    kLuaBool = 4,
    kLuaInt8 = 5,
    kLuaUInt8 = 6,
    kLuaInt16 = 7,
    kLuaUInt16 = 8,
    kLuaInt32 = 9,
    kLuaUInt32 = 10,
    kLuaInt64 = 11,
    kLuaUInt64 = 12,
    kLuaFloat = 13,
    kLuaDouble = 14,
};

// Row 0 of a table is its header: name = the type name, offset = the record size, kind 0. After
// preparation its count holds the number of member rows and writable is the prepared flag. The
// member rows follow, ended by a row whose name is null; preparation sorts them by name.
struct LuaMemberRow {
    const char* name;
    int32_t offset;
    int32_t kind;
    lua_CFunction function;     // kind 1
    LuaMemberRow* subTable;     // kind 2: the embedded type's table
    int32_t count;              // 0 single value; array length (characters for kind 3)
    uint8_t writable;
};

// Extra-table references of an object.
constexpr int32_t kLuaNoExtra = -2;       // unknown keys cannot be stored
constexpr int32_t kLuaExtraOnStore = -1;  // a table is made on the first store of an unknown key

// The payload of every LuaObject userdata.
struct LuaObject {
    void* data;
    int32_t kind;            // 2 record or sub-object; the element kind of an array view
    LuaMemberRow* members;   // null for an array view of scalars
    int32_t count;           // 0 record; element count of an array view
    uint8_t writable;
    int32_t extraRef;        // kLuaNoExtra, kLuaExtraOnStore, or a registry reference
};

constexpr const char* kLuaObjectMetatable = "LuaObject";

// Validates and sorts a member table once: every kind known, methods with a function, sub-tables that
// prepare themselves, every field inside the record, no name twice. False leaves it unprepared.
bool PrepareMemberTable(LuaMemberRow* table);
// A writable object over the record, without extra table; false (nothing pushed) when the table does
// not prepare.
bool PushLuaObject(LuaMemberRow* table, lua_State* L, void* record);
// An object whose record of size bytes lives inside the userdata, not writable; *record receives its
// address (the bytes are zeroed).
bool PushOwnedLuaObject(LuaMemberRow* table, lua_State* L, void** record, int32_t size);
// A sub-object (count 0) or array view (count > 0); the table is not prepared here. Returns 1.
int PushLuaObjectView(lua_State* L, void* data, int32_t kind, LuaMemberRow* table, int32_t count, bool writable);
// Creates the shared metatable once per state.
void RegisterLuaObjectMetatable(lua_State* L);
// Binary search of a prepared table: row index 1..count, or -1.
int32_t FindMemberRow(const LuaMemberRow* table, const char* name);
int32_t FindSharedMemberRow(const char* name);

// The LuaObject at the index, or null for any other value.
LuaObject* ToLuaObject(lua_State* L, int index);
// For methods: the record of argument arg, which must be a record object of exactly this table;
// anything else raises the argument error "LuaObject:<type> expected".
void* CheckLuaObject(lua_State* L, int arg, const LuaMemberRow* table);
