// The one shared pseudo-random generator, the colour gamma table, the key-value sorts and small
// text helpers that every subsystem calls.
#pragma once

#include <cstdint>

extern int32_t gRandomSeed;      // 7 at program start
extern int32_t gStreetListSeed;  // the traffic street list's own generator: 7 at program start, runs across loads
extern float gGammaTable[256];   // linear intensity of each 8-bit level

int32_t NextRandom();           // 0 .. 16777215
float RandomFloat();            // [0, 1], 1.0 included
void SeedRandom();              // advances the seed by the low bits of the millisecond clock
void SeedRandomFrom(uint32_t milliseconds);  // the same with a given clock reading

// The step every draw performs (also done inline by many routines on the same state).
inline int32_t AdvanceRandomSeed(int32_t seed) {
    return static_cast<int32_t>(static_cast<uint32_t>(seed) * 52137u);
}
// One draw from a generator of the same kind kept elsewhere: advances its seed, 0 .. 16777215.
inline int32_t NextRandomFrom(int32_t& seed) {
    seed = AdvanceRandomSeed(seed);
    return static_cast<int32_t>((static_cast<uint32_t>(seed) >> 8) & 0xFFFFFFu);
}

void InitGammaTable();
void UnpackColorLinear(uint32_t colour, float out[4]);
uint32_t PackColorGamma(const float rgb[3]);

struct SortPairInt {
    int32_t key;
    int32_t value;
};
struct SortPairFloat {
    float key;
    int32_t value;
};
struct NameEntry {
    const char* name;
    int32_t value;
};

void HeapSortPairs(SortPairInt* items, int32_t count);
void InsertionSortByInt(int32_t count, SortPairInt* items);
void InsertionSortByFloat(int32_t count, SortPairFloat* items);
void ShellSortByFloat(SortPairFloat* items, int32_t count);
int CompareNamesNoCase(const void* a, const void* b);  // qsort comparator over NameEntry

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

// Replaces (or appends) the extension in place. capacity bounds the write (the old form had none):
// a result that would not fit leaves path unchanged.
void SetFileExtension(char* path, const char* ext, int capacity = 260);
int32_t HexToInt(const char* text);
char* FormatGuid(const Guid& guid, char* out);  // out holds at least 39 bytes
