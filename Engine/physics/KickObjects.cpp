/*
 * Forwards touch and blast events to two optional hooks, emptying the mesh's proxy list first so
 * that no earlier body's proxies remain.
 */
#include "physics/KickObjects.h"

void (*gKickTouchedHook)(TriMesh* mesh, RigidBody* body, float radius) = nullptr;
void (*gKickBlastHook)(Vec3 centre, float radius) = nullptr;

void KickObjectsTouchedBy(TriMesh* mesh, RigidBody* body, float radius) {
    mesh->proxyCount = 0;
    if (gKickTouchedHook) gKickTouchedHook(mesh, body, radius);
}

void KickObjectsInBlast(Vec3 centre, float radius) {
    if (gKickBlastHook) gKickBlastHook(centre, radius);
}
