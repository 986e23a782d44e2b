// Scenery objects near moving bodies: solid ones become proxy bodies of the world mesh for one step,
// kickable ones are queued to be knocked over. The scenery and the loose bodies live above the physics
// world: the cars' loose-body code sets the two hooks; without them nothing is kicked.
#pragma once

#include "physics/CollShapes.h"
#include "physics/RigidBody.h"
#include "core/MathLib.h"

extern void (*gKickTouchedHook)(TriMesh* mesh, RigidBody* body, float radius);
extern void (*gKickBlastHook)(Vec3 centre, float radius);

// Fills the mesh's proxy list for the body and queues kick requests.
void KickObjectsTouchedBy(TriMesh* mesh, RigidBody* body, float radius);
// Queues every kickable object within the blast's reach.
void KickObjectsInBlast(Vec3 centre, float radius);
