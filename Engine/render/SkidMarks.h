// Skid marks and the other effects that a race leaves on the road.
#pragma once

// Empties the skid marks and the effect pools for a new race.
void ClearEffects();

// Clears the spare byte of every live skid segment (after a device reset).
void ClearSkidSpareBytes();
