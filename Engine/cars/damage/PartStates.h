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

// A wreck's blow-out: every point of the given type that is not yet marked off is marked (hidden) and the
// crash damage of its node and of every node hanging below it grows by `damage`, so that the next
// UpdatePartStates throws those parts off. Returns the number of points marked; `lastAt` (when given)
// receives the rest position of the last one, in model units.
int32_t BreakPartsAtPoints(PartStateList& list, int32_t pointType, float damage, Vec3* lastAt);
