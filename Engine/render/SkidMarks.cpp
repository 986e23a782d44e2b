#include "render/SkidMarks.h"

// No skid mark or effect pool holds anything yet.
void ClearEffects() {}
