#include "render/SkidMarks.h"

// No skid mark or effect pool holds anything yet.
void ClearEffects() {}

// STAND-IN: skid marks; until then there is no live segment to clear.
void ClearSkidSpareBytes() {}
