// The current mission objective and the calls into the level script that the race rules make.
#pragma once

#include <cstdint>

#include "core/MathLib.h"
#include "race/ScriptEvents.h"

// Objective states: 0 running, 1 undecided at the end, 2 success, 3 failure.
class BaseMissObjective {
public:
    virtual ~BaseMissObjective() = default;
    // True when the objective shows a marker; kind 0..2 indexes the three marker models.
    virtual bool GetTargetPos(Vec3& position, int32_t& kind) { (void)position, (void)kind; return false; }
    // The success test that decides an undecided objective.
    virtual bool TestSuccess() { return false; }

    uint8_t counts = 0;
    int32_t state = 0;
    int32_t points = 0;
    int32_t type = 0;
};

extern BaseMissObjective* gCurrentObjective;
extern int32_t gObjectivePoints[8];  // per objective type: points of the objectives won this race

// Decides the current objective when it counts and is undecided; a success adds its points.
void FinishCurrentObjective();
