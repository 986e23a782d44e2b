// Stand-in until the scenery object scripts are read: the tables are marked loaded but stay empty,
// so every object type keeps the "no entry" view distances.
#include "world/SceneryObjects.h"


// STAND-IN: the view-distance tables read from their scripts; until then they stay empty.
void ApplyObjViewDists() {
    if (!gObjViewDists.loaded) gObjViewDists.loaded = true;
}

// STAND-IN: the object value tables read from their scripts; until then they stay empty.
void LoadObjValues() { gObjValues.loaded = true; }

void FreeObjValues() {
    if (!gObjValues.loaded) return;
    gObjValues.entries.clear();
    gObjValues.loaded = false;
}

void FreeObjViewDists() {
    if (!gObjViewDists.loaded) return;
    gObjViewDists.entries.clear();
    gObjViewDists.loaded = false;
}
