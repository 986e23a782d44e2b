// Swinging and breaking model nodes. Once per simulation step each car, trailer and traffic car runs
// its PartStateList through UpdatePartStates: a node that took enough crash damage comes loose and
// swings against its owner's motion (a hinge about one axis, a ball joint about three), one that took
// more breaks off with its subtree as loose bodies, and marked parts swing for a while after the owner
// has spun. A force of 100 or more (a destruction) makes every movable node break off at once.
#pragma once

#include "cars/damage/DeformKeyframes.h"

constexpr float kNodeLooseDamage = 0.5f;
constexpr float kNodeBreakDamage = 2.0f;
constexpr float kPartForceBreaksAll = 100.0f;
constexpr int32_t kNodeFlagKeepOn = 2;      // the node never breaks off
constexpr int32_t kNodeFlagSwingOnSpin = 4; // an attached node swings while its owner spins

// dt in seconds; force F; water level W (file units) handed to the loose bodies that break off.
void UpdatePartStates(PartStateList& list, float dt, float force, float waterLevel);
