#include "physics/KickObjects.h"

// Placed scenery objects are not loaded yet, so nothing near a body is solid or kickable.
void KickObjectsTouchedBy(TriMesh* mesh, RigidBody* body, float radius) {
    (void)body;
    (void)radius;
    mesh->proxyCount = 0;
}

void KickObjectsInBlast(Vec3 centre, float radius) {
    (void)centre;
    (void)radius;
}
