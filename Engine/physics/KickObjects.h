// Scenery objects near moving bodies: solid ones become proxy bodies of the world mesh for one step,
// kickable ones are queued to be knocked over.
#pragma once

#include "physics/CollShapes.h"
#include "physics/RigidBody.h"
#include "core/MathLib.h"

// Fills the mesh's proxy list for the body and queues kick requests.
void KickObjectsTouchedBy(TriMesh* mesh, RigidBody* body, float radius);
// Queues every kickable object within the blast's reach.
void KickObjectsInBlast(Vec3 centre, float radius);
