// Sparks: short-lived bright streaks from scraping metal, kept in their own pool.
#pragma once

#include <cstdint>

// Empties the spark pool and reads the gravity of the spark kinds; at every race start.
void InitSparks();
void UpdateSparks();
// True while any spark lives.
bool SparksAlive();
void RenderSparks();

extern uint8_t gSparkVerticesDirty;
