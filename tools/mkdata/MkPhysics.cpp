// Collision models of the demo car and of the scenery objects that can be knocked about.
#include <cmath>
#include <vector>

#include "MkData.h"
#include "physics/CollisionModel.h"

namespace {

// All sizes below are file units (ten to an engine unit).

// A box hull through its eight corners, faces counter-clockwise seen from outside.
CpoShape BoxHull(Vec3 size, Vec3 position) {
    CpoShape s;
    s.kind = kCpoKindHull;
    const Vec3 h = size * 0.5f;
    for (int i = 0; i < 8; ++i) s.vertices.push_back({(i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z});
    s.faces = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    s.position = position;
    return s;
}

// A cut cone standing on the origin: `sides` corners on the ground ring of radius r0, the same number
// on the top ring of radius r1 at height h.
CpoShape FrustumHull(int sides, float r0, float r1, float h) {
    CpoShape s;
    s.kind = kCpoKindHull;
    for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i < sides; ++i) {
            const double a = 2.0 * M_PI * i / sides;
            const float r = ring ? r1 : r0;
            s.vertices.push_back({static_cast<float>(r * std::cos(a)), ring ? h : 0.0f, static_cast<float>(r * std::sin(a))});
        }
    for (int i = 0; i < sides; ++i) {
        const int16_t j = static_cast<int16_t>((i + 1) % sides);
        const int16_t b = static_cast<int16_t>(i), t = static_cast<int16_t>(sides + i);
        s.faces.push_back({b, t, static_cast<int16_t>(sides + j), j});
    }
    std::vector<int16_t> bottom, top;
    for (int i = 0; i < sides; ++i) {
        bottom.push_back(static_cast<int16_t>(i));
        top.push_back(static_cast<int16_t>(2 * sides - 1 - i));
    }
    s.faces.push_back(bottom);
    s.faces.push_back(top);
    return s;
}

bool WriteModel(const std::string& dir, const std::string& gamePath, const std::vector<CpoShape>& shapes) {
    const std::string bytes = WriteCollisionModel(shapes);
    return mkdata::WriteBytes(dir, gamePath, bytes.data(), bytes.size());
}

bool WritePhysicsContent(const std::string& dir) {
    // The car: a box for the body with the cabin on top as a narrower hull.
    CpoShape body;
    body.kind = kCpoKindBox;
    body.size = {18.0f, 6.0f, 44.0f};
    body.position = {0.0f, 5.0f, 0.0f};
    CpoShape cabin = BoxHull({15.0f, 5.0f, 20.0f}, {0.0f, 10.5f, -2.0f});
    if (!WriteModel(dir, "Autos\\Demo\\Demo_colli.cpo", {body, cabin})) return false;

    if (!WriteModel(dir, "Scenarios\\Demo\\V1\\Colli\\Pylon.cpo", {FrustumHull(8, 1.6f, 0.3f, 5.0f)})) return false;
    return WriteModel(dir, "Scenarios\\Demo\\V1\\Colli\\Crate.cpo", {BoxHull({10.0f, 10.0f, 10.0f}, {0.0f, 5.0f, 0.0f})});
}

}  // namespace

MKDATA_WRITER(physics, WritePhysicsContent);
