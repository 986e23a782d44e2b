#include "world/scenario/ShadowMap.h"

// STAND-IN: the shadow height map reader of the terrain files replaces this; no map means no shadow.
bool IsPointInShadow(float, float, float) { return false; }
