// The forces the simulation step applies to the race cars' bodies beside the solver, before each physics
// world update (physics/PhysicsStep.h does the work per body).
#pragma once

// Per car, buoyancy and drag at the car's water level.
void UpdateWaterForces();
// Per car, a torque that turns a fast airborne car toward its direction of travel.
void ApplyCarAlignTorque();
