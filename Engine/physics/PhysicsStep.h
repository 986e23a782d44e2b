// Forces the simulation step applies to the car bodies before each physics world update.
#pragma once

void UpdateWaterForces();
// Per car, a torque that turns the car toward its direction of travel.
void ApplyCarAlignTorque();
