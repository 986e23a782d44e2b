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

extern ObjValueTable gObjValues;
extern ObjViewDistTable gObjViewDists;

void ApplyObjViewDists();
void LoadObjValues();
void FreeObjValues();
void FreeObjViewDists();
