// The member-table binding: field reads and writes of every kind, views of arrays and sub-objects,
// the error texts, extra tables, owned objects and member-table validation.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "ScriptTestSupport.h"
#include "script/LuaObject.h"

using namespace scripttest;

namespace {

// Checks the binding that lets Lua scripts read and write C++ records through tables of member
// rows. The fixture publishes one zeroed Record as the global r, so a test can set a field in C++
// and read it back as script text, or run a script and look at the C++ field. Sound takes the
// other path, where the Lua object holds the memory itself and a release method runs at
// collection. That method reports through two file-wide counters, which the tests reset first. The
// last tests hand over row tables directly to check refusal, sorting and lookup.
struct Wheel {
    float grip;
    int16_t wear;
};

// Holds one field for each scalar kind plus a char array, a number array and sub-objects. The rows
// find the fields with offsetof, so padding between them does not matter.
struct Record {
    uint8_t on;
    int8_t s8;
    uint8_t u8;
    int16_t s16;
    uint16_t u16;
    int32_t s32;
    uint32_t u32;
    int64_t s64;
    uint64_t u64;
    float f;
    double d;
    char name[8];
    int32_t counts[3];
    Wheel wheel;
    Wheel wheels[2];
    int32_t fixed;
};

int gDeletes = 0;

// The first row names the type and gives its size, and a row with a null name ends the table. In
// the rows between, the second column is the offset, the next to last the element count (0 for a
// single value) and the last is 1 where scripts may write.
LuaMemberRow gWheelMembers[] = {
    {"Wheel", sizeof(Wheel), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Grip", offsetof(Wheel, grip), kLuaFloat, nullptr, nullptr, 0, 1},
    {"Wear", offsetof(Wheel, wear), kLuaInt16, nullptr, nullptr, 0, 1},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

// Declared ahead because the table below names this function while its body names the table.
int RecordAddS32(lua_State* L);

// The rows stand in no sorted order here; PrepareMemberTable sorts them in place. Fixed has 0 in
// the last column, which is what makes its write fail in the misuse test.
LuaMemberRow gRecordMembers[] = {
    {"Record", sizeof(Record), kLuaHeader, nullptr, nullptr, 0, 0},
    {"On", offsetof(Record, on), kLuaBool, nullptr, nullptr, 0, 1},
    {"S8", offsetof(Record, s8), kLuaInt8, nullptr, nullptr, 0, 1},
    {"U8", offsetof(Record, u8), kLuaUInt8, nullptr, nullptr, 0, 1},
    {"S16", offsetof(Record, s16), kLuaInt16, nullptr, nullptr, 0, 1},
    {"U16", offsetof(Record, u16), kLuaUInt16, nullptr, nullptr, 0, 1},
    {"S32", offsetof(Record, s32), kLuaInt32, nullptr, nullptr, 0, 1},
    {"U32", offsetof(Record, u32), kLuaUInt32, nullptr, nullptr, 0, 1},
    {"S64", offsetof(Record, s64), kLuaInt64, nullptr, nullptr, 0, 1},
    {"U64", offsetof(Record, u64), kLuaUInt64, nullptr, nullptr, 0, 1},
    {"F", offsetof(Record, f), kLuaFloat, nullptr, nullptr, 0, 1},
    {"D", offsetof(Record, d), kLuaDouble, nullptr, nullptr, 0, 1},
    {"Name", offsetof(Record, name), kLuaChars, nullptr, nullptr, 8, 1},
    {"Counts", offsetof(Record, counts), kLuaInt32, nullptr, nullptr, 3, 1},
    {"Wheel", offsetof(Record, wheel), kLuaSubObject, nullptr, gWheelMembers, 0, 1},
    {"Wheels", offsetof(Record, wheels), kLuaSubObject, nullptr, gWheelMembers, 2, 1},
    {"Fixed", offsetof(Record, fixed), kLuaInt32, nullptr, nullptr, 0, 0},
    {"AddS32", 0, kLuaMethod, RecordAddS32, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

// Called as r:AddS32(5), the object arrives as argument 1 and the number as argument 2.
// CheckLuaObject raises a Lua error for an object of another type or a plain table, so the
// addition is not reached with a wrong pointer.
int RecordAddS32(lua_State* L) {
    Record* r = static_cast<Record*>(CheckLuaObject(L, 1, gRecordMembers));
    r->s32 += ScriptCheckInteger(L, 2);
    return 0;
}

struct Sound {
    int32_t id;
};

// SoundDelete needs the table for its type check and the table needs SoundDelete, so the array is
// declared first and defined after it.
extern LuaMemberRow gSoundMembers[];

// Starts at -1 so that an id of 0, read from a zeroed record, can be told from a release that
// never ran.
int gDeletedId = -1;

// Counts the call before the type check, so a run is recorded even if CheckLuaObject raises. A
// null object leaves gDeletedId at -1.
int SoundDelete(lua_State* L) {
    ++gDeletes;
    const auto* sound = static_cast<const Sound*>(CheckLuaObject(L, 1, gSoundMembers));
    gDeletedId = sound ? sound->id : -1;
    return 0;
}

// The "__delete" row is an ordinary method row; an owned object has it called when Lua collects
// it.
LuaMemberRow gSoundMembers[] = {
    {"Sound", sizeof(Sound), kLuaHeader, nullptr, nullptr, 0, 0},
    {"Id", offsetof(Sound, id), kLuaInt32, nullptr, nullptr, 0, 1},
    {"__delete", 0, kLuaMethod, SoundDelete, nullptr, 0, 0},
    {nullptr, 0, 0, nullptr, nullptr, 0, 0},
};

class LuaObjectTest : public ::testing::Test {
protected:
    // The metatable is registered before the first push. Lua gets the address of the fixture's
    // record and not a copy, which works because the record is a fixture member and outlives the
    // state closed in TearDown.
    void SetUp() override {
        L = NewScriptState();
        RegisterLuaObjectMetatable(L);
        std::memset(&record, 0, sizeof record);
        ASSERT_TRUE(PushLuaObject(gRecordMembers, L, &record));
        lua_setglobal(L, "r");
    }
    void TearDown() override { CloseScriptState(L); }
    lua_State* L = nullptr;
    Record record;
};

}  // namespace

TEST_F(LuaObjectTest, EveryScalarKindReadsWhatTheEngineWrote) {
    record.on = 1;
    record.s8 = -5;
    record.u8 = 250;
    record.s16 = -30000;
    record.u16 = 60000;
    record.s32 = -123456;
    // Read as a signed 32-bit value this is 3000000000 - 4294967296 = -1294967296.
    record.u32 = 3000000000u;
    // The 5 sits above bit 31 and is lost on reading, leaving 7.
    record.s64 = (int64_t{5} << 32) + 7;
    // The low 32 bits are all ones, which read signed as -1.
    record.u64 = (uint64_t{1} << 40) | 0xFFFFFFFFu;
    record.f = 49.9f;
    record.d = 0.1;
    // All 8 bytes are filled, with the terminator at index 5. The read must stop there and not
    // return the "xy" behind it.
    std::memcpy(record.name, "Coupe\0xy", 8);
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"r.On", "true"},         {"r.S8", "-5"},          {"r.U8", "250"},   {"r.S16", "-30000"},
        {"r.U16", "60000"},       {"r.S32", "-123456"},    {"r.U32", "-1294967296"},  // uint32 reads signed
        {"r.S64", "7"},           {"r.U64", "-1"},         // only the low 32 bits
        {"r.F", "49.9"},          {"r.D", "0.1"},          {"r.Name", "Coupe"},
        {"r:Type()", "Record"},   {"r.Missing", "nil"},    {"r[1]", "nil"},
        {"r.Wheel:Type()", "Wheel"}, {"type(r.AddS32)", "function"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(L, c.key), c.text) << c.key;
}

TEST_F(LuaObjectTest, WritesStoreAtTheFieldsWidth) {
    ASSERT_TRUE(RunLua(L, "r.On = 0 r.S8 = 300 r.U16 = 70000 r.S32 = 12.75 r.U32 = -1 r.S64 = -2 r.F = 49.9 r.D = 0.1"));
    EXPECT_EQ(record.on, 1);  // any value but nil and false is true
    // 300 does not fit in 8 bits and wraps to 300 - 256 = 44 instead of raising an error.
    EXPECT_EQ(record.s8, static_cast<int8_t>(300));
    // Wraps the same way: 70000 - 65536 = 4464.
    EXPECT_EQ(record.u16, static_cast<uint16_t>(70000));
    // The fraction is cut off, not rounded: 12.75 would round to 13.
    EXPECT_EQ(record.s32, 12);
    EXPECT_EQ(record.u32, 0xFFFFFFFFu);
    EXPECT_EQ(record.s64, -2);
    EXPECT_EQ(record.f, 49.9f);
    // The number passes through float on its way into the double, so the field holds 0.1f widened,
    // which differs from 0.1.
    EXPECT_EQ(record.d, static_cast<double>(0.1f));
    ASSERT_TRUE(RunLua(L, "r.On = false"));
    EXPECT_EQ(record.on, 0);
}

TEST_F(LuaObjectTest, ArraysAndSubObjectsAreViewsOfTheRecord) {
    record.counts[0] = 10;
    record.counts[2] = 30;
    // Script indexes start at 1, so Counts[2] is counts[1] and Wheels[2] is wheels[1]. The writes
    // must land in the record itself, not in a temporary copy.
    ASSERT_TRUE(RunLua(L, "r.Counts[2] = 20 r.Wheel.Grip = 0.5 r.Wheels[2].Wear = 9 w = r.Wheels[1]"));
    EXPECT_EQ(record.counts[1], 20);
    EXPECT_EQ(record.wheel.grip, 0.5f);
    EXPECT_EQ(record.wheels[1].wear, 9);
    EXPECT_EQ(Number(L, "r.Counts[1] + r.Counts[3]"), 40);
    // Reading outside 1 to 3 gives nil, while writing there raises an error, as the misuse test
    // shows.
    EXPECT_EQ(Text(L, "r.Counts[0]"), "nil");
    EXPECT_EQ(Text(L, "r.Counts[4]"), "nil");
    EXPECT_EQ(Text(L, "r.Counts.x"), "nil");
    // A view takes only numbers as keys; its Type is reachable through the function itself.
    EXPECT_EQ(Text(L, "r.Counts.Type"), "nil");
    // Type, taken from the record, accepts the array view too and answers with the element's
    // script type.
    EXPECT_EQ(Text(L, "r.Type(r.Counts)"), "number");
    // A sub-object is copied in whole from another object of its type.
    ASSERT_TRUE(RunLua(L, "r.Wheels[1] = r.Wheel r.Wheel = r.Wheel"));
    // The 0.5 was written to r.Wheel.Grip above and came over with the whole-object copy. The
    // second assignment copies a wheel onto itself and must also succeed.
    EXPECT_EQ(record.wheels[0].grip, 0.5f);
}

TEST_F(LuaObjectTest, MisuseRaisesTheFixedTexts) {
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"r.Fixed = 1", "Key 'Fixed' is not writable!"},
        {"r.Nothing = 1", "Key 'Nothing' is not available!"},
        {"r[1] = 1", "Key '1' is not available!"},
        {"r.Type = 1", "Key 'Type' is not writable!"},
        {"r.Counts = 1", "Array 'Counts' is not writable as a whole!"},
        {"r.Name = 'x'", "Array 'Name' is not writable as a whole!"},
        {"r.Counts[0] = 1", "Array index 0 is out of bounds, only 1 to 3 allowed!"},
        {"r.Counts[4] = 1", "Array index 4 is out of bounds, only 1 to 3 allowed!"},
        {"r.Counts.x = 1", "Key 'x' is not available!"},
        {"r.S32 = 'x'", "number expected"},
        {"r.Wheel = r", "LuaObject:Wheel expected"},
        {"r.Wheel = 5", "LuaObject:Wheel expected"},
        {"r.AddS32(r.Wheel, 1)", "LuaObject:Record expected"},
        {"r.AddS32({}, 1)", "LuaObject:Record expected"},
        {"setmetatable(r, {})", "table expected"},
        {"getmetatable(r).__index = nil", "attempt to index"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(L, c.code);
        // Searches for the text inside the error instead of comparing the whole, since Lua may put
        // the chunk position in front.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << " -> " << error;
    }
    EXPECT_EQ(record.fixed, 0);
    // Scripts see this string in place of the real metatable, so they cannot change it. That is
    // why assigning to getmetatable(r).__index fails with an indexing error.
    EXPECT_EQ(Text(L, "getmetatable(r)"), "LuaObject");
}

TEST_F(LuaObjectTest, MethodsCallWithTheirObject) {
    ASSERT_TRUE(RunLua(L, "r:AddS32(5) r:AddS32(6)"));
    EXPECT_EQ(record.s32, 11);
}

TEST_F(LuaObjectTest, ExtraTablesHoldUnknownKeysOnlyWhereAllowed) {
    // The comma expression first pushes r and then yields -1, the index where it now lies. The pop
    // on the next line takes it off again.
    ToLuaObject(L, (lua_getglobal(L, "r"), -1))->extraRef = kLuaExtraOnStore;
    lua_pop(L, 1);
    // Count is close to the array member Counts but matches no row, so it goes to the extra table.
    // Without the extraRef setting both writes would raise "is not available".
    ASSERT_TRUE(RunLua(L, "f = function() end r.OnEnter = f r.Count = 3"));
    EXPECT_EQ(Text(L, "r.OnEnter == f"), "true");
    EXPECT_EQ(Number(L, "r.Count"), 3);
    // The value lives in the extra table, not in the record.
    EXPECT_EQ(record.s32, 0);
}

TEST_F(LuaObjectTest, OwnedObjectsAreReadOnlyAndRunTheirDeleteOnCollection) {
    gDeletes = 0;
    void* body = nullptr;
    // No record is passed in: the Lua object holds the bytes, and body receives their address for
    // the caller to fill.
    ASSERT_TRUE(PushOwnedLuaObject(gSoundMembers, L, &body, sizeof(Sound)));
    static_cast<Sound*>(body)->id = 77;
    lua_setglobal(L, "s");
    EXPECT_EQ(Number(L, "s.Id"), 77);
    // The Id row itself allows writing; it is the owned object that refuses.
    EXPECT_NE(ErrorOf(L, "s.Id = 1").find("Object is not writable!"), std::string::npos);
    // Clearing the global drops the last reference. The second collection shows that the release
    // is not run again.
    ASSERT_TRUE(RunLua(L, "s = nil collectgarbage() collectgarbage()"));
    EXPECT_EQ(gDeletes, 1);
}

// An owned object dropped before its maker filled it (a failed load pops it at once) hands its release
// a zeroed record, not whatever the memory held: a state whose allocator hands out poisoned blocks.
void* PoisonAlloc(void*, void* block, size_t, size_t size) {
    // Lua asks its allocator to free a block by passing size 0 and expects null back.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    if (block) return std::realloc(block, size);
    void* fresh = std::malloc(size);
    // Fills new blocks with a non-zero pattern, so a record nobody zeroed would show an id other
    // than 0.
    if (fresh) std::memset(fresh, 0xAB, size);
    return fresh;
}

TEST(LuaOwnedObject, OneCollectedUnfilledReleasesAZeroedRecord) {
    lua_State* L = lua_newstate(PoisonAlloc, nullptr);
    ASSERT_NE(L, nullptr);
    RegisterLuaObjectMetatable(L);
    gDeletes = 0;
    gDeletedId = -1;
    // Null for the body pointer is accepted when the caller does not want the address.
    ASSERT_TRUE(PushOwnedLuaObject(gSoundMembers, L, nullptr, sizeof(Sound)));
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(gDeletes, 1);
    // 0 proves that the release got a record and that it was zeroed; -1 would mean no record and
    // the poison would give another number.
    EXPECT_EQ(gDeletedId, 0);
    lua_close(L);
}

// A type with no fields or methods of its own is still an object: it answers Type and nothing else.
TEST(LuaMemberTable, ATableWithoutRowsPushesAnObjectWithOnlyItsType) {
    struct Small {
        int32_t a;
    };
    LuaMemberRow bare[] = {
        {"Bare", sizeof(Small), kLuaHeader, nullptr, nullptr, 0, 0},
        {nullptr, 0, 0, nullptr, nullptr, 0, 0},
    };
    lua_State* L = NewScriptState();
    Small s{};
    ASSERT_TRUE(PushLuaObject(bare, L, &s));
    lua_setglobal(L, "b");
    EXPECT_EQ(Text(L, "b:Type()"), "Bare");
    // Small has a field a, but no row names it, so scripts read nil.
    EXPECT_EQ(Text(L, "tostring(b.a)"), "nil");
    CloseScriptState(L);
}

TEST(LuaMemberTable, BrokenTablesAreRefusedAndNothingIsPushed) {
    struct Small {
        int32_t a;
    };
    LuaMemberRow duplicate[] = {
        {"Dup", sizeof(Small), kLuaHeader, nullptr, nullptr, 0, 0},
        {"A", 0, kLuaInt32, nullptr, nullptr, 0, 1},
        {"A", 0, kLuaInt32, nullptr, nullptr, 0, 1},
        {nullptr, 0, 0, nullptr, nullptr, 0, 0},
    };
    LuaMemberRow beyond[] = {
        {"Beyond", sizeof(Small), kLuaHeader, nullptr, nullptr, 0, 0},
        {"A", 0, kLuaInt32, nullptr, nullptr, 2, 1},  // 8 bytes in a 4-byte record
        {nullptr, 0, 0, nullptr, nullptr, 0, 0},
    };
    LuaMemberRow badKind[] = {
        {"BadKind", sizeof(Small), kLuaHeader, nullptr, nullptr, 0, 0},
        {"A", 0, 15, nullptr, nullptr, 0, 1},
        {nullptr, 0, 0, nullptr, nullptr, 0, 0},
    };
    LuaMemberRow methodWithoutFunction[] = {
        {"NoFn", sizeof(Small), kLuaHeader, nullptr, nullptr, 0, 0},
        {"Go", 0, kLuaMethod, nullptr, nullptr, 0, 0},
        {nullptr, 0, 0, nullptr, nullptr, 0, 0},
    };
    // One table per fault: a repeated name, an array past the record's end, a kind that is not
    // accepted and a method without a function.
    LuaMemberRow* tables[] = {duplicate, beyond, badKind, methodWithoutFunction};
    lua_State* L = NewScriptState();
    Small s{};
    for (LuaMemberRow* t : tables) {
        const int top = lua_gettop(L);
        EXPECT_FALSE(PushLuaObject(t, L, &s)) << t[0].name;
        // A refused table must leave the stack at its old height, with no nil or half-built object
        // on it.
        EXPECT_EQ(lua_gettop(L), top);
    }
    CloseScriptState(L);
}

TEST(LuaMemberTable, LookupIsExactAndSorted) {
    // Called here so the test does not depend on an earlier push having prepared the table.
    ASSERT_TRUE(PrepareMemberTable(gRecordMembers));
    const int32_t count = gRecordMembers[0].count;
    // The order is by bytes, so "S16" and "S64" come before "S8". Row 0 is the header and takes no
    // part.
    for (int32_t i = 1; i < count; ++i) EXPECT_LT(std::strcmp(gRecordMembers[i].name, gRecordMembers[i + 1].name), 0);
    for (int32_t i = 1; i <= count; ++i) EXPECT_EQ(FindMemberRow(gRecordMembers, gRecordMembers[i].name), i);
    // Names differ by case, and a mere beginning of a name such as "S3" finds nothing either.
    EXPECT_EQ(FindMemberRow(gRecordMembers, "s32"), -1);
    EXPECT_EQ(FindMemberRow(gRecordMembers, "S3"), -1);
    // Type has no row in the record's own table; it is found in a separate table shared between
    // types.
    EXPECT_EQ(FindSharedMemberRow("Type"), 0);
}
