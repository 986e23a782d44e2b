#include "race/MissionObjective.h"

BaseMissObjective* gCurrentObjective = nullptr;
int32_t gObjectivePoints[8] = {};

void FinishCurrentObjective() {
    BaseMissObjective* o = gCurrentObjective;
    if (!o || !o->counts || (o->state != 0 && o->state != 1)) return;
    o->state = o->TestSuccess() ? 2 : 3;
    if (o->state == 2 && o->type >= 0 && o->type < 8) gObjectivePoints[o->type] += o->points;
}
