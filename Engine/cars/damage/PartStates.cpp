/*
 * Lets the movable parts of a model swing, come loose and break off as its nodes gather crash
 * damage. UpdatePartStates needs a list set up by InitPartStateList; it runs the swing timers,
 * then takes the nodes after the first from attached to loose to broken off and writes their
 * angles into the poses. The swing is driven by how the owner's velocities change between steps,
 * with the last values kept in NodeState.swing. BreakPartsAtPoints only hides points and adds
 * damage; the parts react at the next update.
 */
#include "cars/damage/PartStates.h"

#include <cmath>

#include "cars/AutoStruct.h"
#include "cars/explosions/Explosions.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/Random.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBody.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"

namespace {

constexpr float kSwingDamping = 2.0f;
constexpr float kSwingSpring = 60.0f;
constexpr float kLimitBounce = -0.8f;
constexpr float kKickDamage = 95.0f;
constexpr float kKickTakeOff = 99.0f;
constexpr float kDebrisMass = 30.0f;

Vec3 NodeRow(const ModelNode& n, int r) { return Vec3{n.worldMatrix(r, 0), n.worldMatrix(r, 1), n.worldMatrix(r, 2)}; }

// The node's world rotation (rows = its axes), without scale.
Mat3 NodeRotation(const ModelNode& n) {
    Mat3 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = n.worldMatrix(r, c);
    return m;
}

void HidePoints(ModelRecord& model, int32_t node) {
    int32_t guard = 0;
    for (int32_t p = model.nodes[node].pointHead; p >= 0 && p < model.pointCount && guard < model.pointCount;
         p = model.points[p].next, ++guard)
        if (model.points[p].type != 16) model.points[p].flags |= kPointHidden;
}

// Hides the points of node i and of its subtree; a node already hidden is not descended into.
void HideSubtree(ModelRecord& model, PartStateList& L, int32_t i) {
    L.states[i].pointsHidden = 1;
    HidePoints(model, i);
    const int32_t n = L.nodeCount;
    auto valid = [&](int32_t k) { return k >= 0 && k < n; };
    int32_t j = model.nodes[i].firstChild;
    int32_t guard = 0;
    // Goes down to a first child where it can, else to the next sibling, climbing until one is
    // found. With children A and B below i and A1 below A the order is A, A1, B; reaching i again
    // ends it.
    while (valid(j) && j != i && guard++ < 4 * n) {
        bool descend = false;
        if (!L.states[j].pointsHidden) {
            L.states[j].pointsHidden = 1;
            HidePoints(model, j);
            descend = true;
        }
        if (descend && valid(model.nodes[j].firstChild)) {
            j = model.nodes[j].firstChild;
            continue;
        }
        while (valid(j) && j != i && !valid(model.nodes[j].nextSibling)) j = model.nodes[j].parent;
        if (!valid(j) || j == i) break;
        j = model.nodes[j].nextSibling;
    }
}

Vec3 PivotVelocity(const RigidBody& owner, const ModelNode& node) {
    // Node positions are in units ten times finer than the body's, hence the 0.1; the arm is
    // measured from the centre of mass.
    const Vec3 r = node.worldPosition * 0.1f - owner.position - owner.worldCentreOfMassOffset;
    return owner.linearVelocity + Cross(r, owner.angularVelocity);
}

Vec3 Lever(const ModelNode& node) {
    Vec3 a = RowMap(NodeRotation(node), Vec3{node.axis[0], node.axis[1], node.axis[2]}) * 0.1f;
    const float l2 = LengthSq(a);
    // Dividing by the squared length leaves a vector of length 1 / l, which turns a change of
    // speed into one of angular speed: an axis of length 5 becomes 0.5, then 2. A nearly zero axis
    // stays tiny and has barely any effect.
    if (l2 > 0.00001f) a = a * (1.0f / l2);
    return a;
}

// Stops the angle at its limit and sends it back with 80% of its speed: theta 1.2 and omega 5 with
// an upper limit of 1 become 1 and -4.
void Clamp(float& theta, float& omega, float lo, float hi) {
    if (theta < lo) {
        theta = lo;
        omega *= kLimitBounce;
    }
    if (theta > hi) {
        theta = hi;
        omega *= kLimitBounce;
    }
}

// The change of the owner's angular velocity in its own axes since the last step, back in world axes.
Vec3 OwnerTurn(const RigidBody& owner, NodeState& s) {
    const Vec3 local = RowMap(owner.inverseRotation, owner.angularVelocity);
    const Vec3 d = local - Vec3{s.swing[9], s.swing[10], s.swing[11]};
    s.swing[9] = local.x;
    s.swing[10] = local.y;
    s.swing[11] = local.z;
    return RowMap(owner.rotation, d);
}

Vec3 PivotChange(NodeState& s, Vec3 u) {
    const Vec3 d = u - Vec3{s.swing[6], s.swing[7], s.swing[8]};
    s.swing[6] = u.x;
    s.swing[7] = u.y;
    s.swing[8] = u.z;
    return d;
}

void SwingHinge(const RigidBody& owner, const ModelNode& node, NodeState& s, NodePose& pose, float dt, bool kicked) {
    // In swing, 0 to 2 are angular speeds, 3 to 5 angles, 6 to 8 the last pivot velocity and 9 to
    // 11 the owner's last angular velocity; BreakOne hands the speeds on to the body it spawns.
    float& w = s.swing[0];
    float& theta = s.swing[3];
    const Vec3 x0 = NodeRow(node, 0);
    // With w = 1, theta = 0.1 and dt = 0.01 the damping takes 0.02 and the spring 0.06, leaving
    // 0.92.
    w -= w * dt * kSwingDamping + theta * dt * kSwingSpring;
    const Vec3 a = Lever(node);
    Vec3 u = PivotVelocity(owner, node);
    // The kick goes into the remembered velocity too, so the next step without one sees a change
    // of -10 and jolts the part back.
    if (kicked) u.y += 10.0f;
    const Vec3 du = PivotChange(s, u);
    w -= Dot(Cross(a, du), x0);
    w += Dot(OwnerTurn(owner, s), x0);
    theta += w * dt;
    Clamp(theta, w, node.angleLimits[0], node.angleLimits[1]);
    pose.a = theta;
}

void SwingBall(const RigidBody& owner, const ModelNode& node, NodeState& s, NodePose& pose, float dt) {
    float* w = s.swing;
    float* theta = s.swing + 3;
    const Vec3 x[3] = {NodeRow(node, 0), NodeRow(node, 1), NodeRow(node, 2)};
    for (int k = 0; k < 3; ++k) w[k] -= w[k] * dt * kSwingDamping + theta[k] * dt * kSwingSpring;
    const Vec3 a = Lever(node);
    Vec3 du = PivotChange(s, PivotVelocity(owner, node));
    // Added after the change was taken, so gravity is not remembered and pulls again at each step.
    du.y += gPhysicsGravity * dt;
    const Vec3 c = Cross(a, du);
    w[0] -= Dot(c, x[0]);
    w[1] -= Dot(c, x[1]);
    w[2] += Dot(c, x[2]);
    const Vec3 d = OwnerTurn(owner, s);
    w[0] += Dot(d, x[0]);
    w[1] += Dot(d, x[1]);
    w[2] -= Dot(d, x[2]);
    for (int k = 0; k < 3; ++k) {
        theta[k] += w[k] * dt;
        Clamp(theta[k], w[k], node.angleLimits[2 * k], node.angleLimits[2 * k + 1]);
    }
    pose.a = theta[0];
    pose.b = theta[1];
    pose.c = theta[2];
}

void Swing(ModelRecord& model, PartStateList& L, int32_t i, float dt, bool kicked) {
    NodeState& s = L.states[i];
    switch (s.poseSwitch) {
        case 1:
            SwingHinge(*L.owner, model.nodes[i], s, L.poses[i], dt, kicked);
            break;
        case 3:
            SwingBall(*L.owner, model.nodes[i], s, L.poses[i], dt);
            break;
        case 2:
        case 5:
        case 6:
            break;
        default:
            // An unknown switch is cleared in the shared model as well as in this instance, after
            // which UpdatePartStates passes the node over.
            model.nodes[i].fileValues[3] = 0;
            s.poseSwitch = 0;
            break;
    }
}

void BreakOne(ModelRecord& model, PartStateList& L, int32_t j, const NodeState& source, bool kicked, float waterLevel) {
    const RigidBody& owner = *L.owner;
    NodeState& s = L.states[j];
    // The node counts as gone and is hidden before the spawn, so it disappears even when no body
    // could be made for it.
    s.state = -1;
    L.poses[j].flags |= kPoseHidden;
    const ModelNode& node = model.nodes[j];
    Mat3 stored;
    Mat3Transpose(NodeRotation(node), stored);
    SinglePylon* b = SpawnSinglePylon(-1, L.model, j, node.worldPosition.x, node.worldPosition.y, node.worldPosition.z,
                                      stored, 1.0f);
    if (!b) return;
    b->storedVelocity = PivotVelocity(owner, node);
    b->storedAngularVelocity = Vec3{source.swing[0], source.swing[1], source.swing[2]};
    if (kicked) b->storedVelocity += NodeRow(node, 1) * 8.0f + NodeRow(node, 2) * 3.0f;
    b->waterLevel = waterLevel;
    RestoreBodyFromState(*b);
    if (b->mass > kDebrisMass) {
        const float ra = RandomFloat();
        const float rb = RandomFloat();
        Mat3 r;
        Mat3FromDirection(Vec3{2 * rb - 1, 0, 2 * ra - 1}, r);
        AddDebrisInstance(b->position * 10.0f, b->linearVelocity * 10.0f, r, 0.5f);
    }
}

// Breaks node i off with its subtree, deepest nodes first.
void BreakOff(ModelRecord& model, PartStateList& L, int32_t i, bool kicked, float waterLevel) {
    const NodeState source = L.states[i];
    const int32_t n = L.nodeCount;
    auto valid = [&](int32_t k) { return k >= 0 && k < n; };
    auto liveChild = [&](int32_t k) {
        for (int32_t c = model.nodes[k].firstChild, g = 0; valid(c) && g < n; c = model.nodes[c].nextSibling, ++g)
            if (L.states[c].state >= 0) return c;
        return -1;
    };
    int32_t j = i;
    // Takes the deepest live node first, then siblings and parents: with children A and B below i
    // and A1 below A, the order is A1, A, B, i. The pieces share the swing speeds that node i had.
    for (int32_t guard = 0; guard < 4 * n + 4; ++guard) {
        for (int32_t c = liveChild(j), g = 0; c >= 0 && g < n; c = liveChild(j), ++g) j = c;
        if (L.states[j].state >= 0) BreakOne(model, L, j, source, kicked, waterLevel);
        if (j == i) return;
        const int32_t next = model.nodes[j].nextSibling;
        j = valid(next) ? next : model.nodes[j].parent;
        if (!valid(j)) return;
    }
}

// Whether node k is node top or hangs below it (parent links, at most n steps).
bool InSubtree(const ModelRecord& model, int32_t n, int32_t top, int32_t k) {
    for (int32_t guard = 0; k >= 0 && k < n && guard <= n; ++guard) {
        if (k == top) return true;
        k = model.nodes[k].parent;
    }
    return false;
}

}  // namespace

int32_t BreakPartsAtPoints(PartStateList& L, int32_t pointType, float damage, Vec3* lastAt) {
    if (L.nodeCount < 2 || L.model < 0 || L.model >= kMaxModels) return 0;
    ModelRecord* model = gModels[L.model];
    if (!model || !model->nodes || !model->points || model->nodeCount < L.nodeCount) return 0;
    const int32_t n = L.nodeCount;
    int32_t marked = 0;
    for (int32_t node = 0; node < n; ++node) {
        int32_t guard = 0;
        for (int32_t p = model->nodes[node].pointHead; p >= 0 && p < model->pointCount && guard < model->pointCount;
             p = model->points[p].next, ++guard) {
            ModelPoint& pt = model->points[p];
            if (pt.type != pointType || (pt.flags & kPointHidden)) continue;
            pt.flags |= kPointHidden;
            // The damage goes to the point's node and to what hangs below it, and two matching
            // points on one node add it twice. The hidden flag keeps a point from counting again
            // in a later call.
            for (int32_t k = 0; k < n; ++k)
                if (InSubtree(*model, n, node, k)) L.states[k].crashDamage += damage;
            if (lastAt) *lastAt = pt.position;
            ++marked;
        }
    }
    return marked;
}

void UpdatePartStates(PartStateList& L, float dt, float F, float W) {
    if (L.nodeCount < 2 || L.model < 0 || L.model >= kMaxModels || !L.owner) return;
    ModelRecord* model = gModels[L.model];
    if (!model || !model->nodes || model->nodeCount < L.nodeCount) return;
    const RigidBody& owner = *L.owner;
    float& P = L.swingTimer;
    float& Q = L.spinTimer;

    // Above zero the timer lets parts swing; on running out it jumps to -1 and climbs back to zero
    // while they settle.
    if (P != 0.0f) {
        if (P > 0.0f) {
            P -= dt;
            if (P <= 0.0f) P = -1.0f;
        }
        if (P < 0.0f) {
            P += dt;
            if (P > 0.0f) P = 0.0f;
        }
    }
    // The share of the fade still left: with dt = 0.1, P goes from -1 to -0.9 for a factor of 0.9,
    // then to -0.8 for 0.889, together 0.8, so the angles shrink evenly to zero.
    const float fade = P < 0.0f ? P / (P - dt) : 0.0f;

    const Vec3& w = owner.angularVelocity;
    const float turn = w.x * w.x + w.y * w.y + w.z * w.z;
    // Tumbling faster than 3, or turning faster than 5 in total, has to last about 0.1 before
    // swinging starts; while it goes on, P is set back to 3 each time Q runs out.
    if (w.x * w.x + w.z * w.z > 9.0f || turn > 25.0f) {
        if (Q > 0.0f) {
            Q -= dt;
            if (Q <= 0.0f) P = 3.0f;
        }
        if (Q <= 0.0f) Q = 0.1f;
    } else {
        Q = 0.0f;
    }
    if (P > 0.0f && P < 1.0f && turn > 4.0f) P = 1.0f;

    // The nodes' world matrices are only read by a node that swings or breaks off: the model is posed at
    // the owner the first time one does, so a car with every part still and in place costs no pose.
    bool posed = false;
    auto PoseOnce = [&] {
        if (posed) return;
        posed = true;
        // The poses are taken as they stand at the first call, so a node moved in this step does
        // not shift the pivots of those handled after it.
        UpdateModelPose(owner.inverseRotation, L.model, 1.0f, owner.position * 10.0f, L.poses, false);
    };

    if (L.startDelay > 0) {
        // InitPartStateList sets 2: the first call returns here with only the timers advanced, the
        // second goes on.
        const int32_t before = L.startDelay--;
        if (before > 1) return;
    }

    for (int32_t i = 1; i < L.nodeCount; ++i) {
        NodeState& s = L.states[i];
        NodePose& pose = L.poses[i];
        bool kicked = false;
        if (s.crashDamage > kKickDamage) {
            // What is left, 51 out of 150 but -3 out of 96, is what the loose and break tests
            // below compare.
            s.crashDamage -= kKickTakeOff;
            kicked = true;
        }
        if (s.poseSwitch == 0 || s.poseSwitch == 4 || s.state < 0) continue;
        const int32_t flags = model->nodes[i].nodeFlags;
        if (s.state == 0) {
            if (s.crashDamage > kNodeLooseDamage || F >= kPartForceBreaksAll) {
                // A node loosened here goes straight on to the break test, so one hard hit can do
                // both in a single step.
                s.state = 1;
                if (!s.pointsHidden) HideSubtree(*model, L, i);
            } else {
                if (!(flags & kNodeFlagSwingOnSpin)) continue;
                if (P > 0.0f) {
                    PoseOnce();
                    Swing(*model, L, i, dt, kicked);
                } else {
                    // the pose is taken with the angles of the last step, before any node moves
                    if (pose.a != 0.0f || pose.b != 0.0f || pose.c != 0.0f) PoseOnce();
                    for (float& v : s.swing) v *= fade;
                    pose.a *= fade;
                    pose.b *= fade;
                    pose.c *= fade;
                    pose.flags = 0;
                }
                continue;
            }
        }
        if (!(flags & kNodeFlagKeepOn) && (s.crashDamage > kNodeBreakDamage || F >= kPartForceBreaksAll)) {
            PoseOnce();
            BreakOff(*model, L, i, kicked, W);
            continue;
        }
        PoseOnce();
        Swing(*model, L, i, dt, kicked);
    }
}
