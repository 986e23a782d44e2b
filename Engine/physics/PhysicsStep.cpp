// Water buoyancy and the cars' align torque are not written yet: the bodies feel only gravity and
// their contacts.
#include "physics/PhysicsStep.h"

// STAND-IN: water forces and the cars' align torque
void UpdateWaterForces() {}
// STAND-IN: water forces and the cars' align torque
void ApplyCarAlignTorque() {}
