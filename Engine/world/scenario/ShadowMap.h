// The scenario's shadow height map ("Extra\ShdwMap.shg") and the query on it.
#pragma once

// Whether the point (file units) lies behind the shadow height map as seen from the sun; false
// while no height map is loaded.
bool IsPointInShadow(float x, float y, float z);
