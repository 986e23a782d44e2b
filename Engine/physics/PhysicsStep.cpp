// Water buoyancy and the cars' align torque are not written yet: the bodies feel only gravity and
// their contacts.
#include "physics/PhysicsStep.h"

void UpdateWaterForces() {}
void ApplyCarAlignTorque() {}
