// The scenery object tables: per model file name the object values, and per object type the two
// view distances. Loaded once at start-up and emptied at shutdown.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ObjValueTable {
    std::map<std::string, std::vector<float>> entries;
    bool loaded = false;
};

struct ObjViewDistTable {
    std::map<std::string, std::vector<float>> entries;
    bool loaded = false;
};

// Object value names are compared without regard to case on at most this many characters; the
// table's keys are stored lower-case and cut to it, and the first of equal keys is kept.
constexpr size_t kObjValueNameLength = 48;
std::string ObjValueKey(const char* name);

extern ObjValueTable gObjValues;
extern ObjViewDistTable gObjViewDists;

// Loads the view-distance table on first use, then sets both view distances of every object type
// (shorter in split-screen races).
void ApplyObjViewDists();
void LoadObjViewDists();
void LoadObjValues();
void FreeObjValues();
void FreeObjViewDists();
