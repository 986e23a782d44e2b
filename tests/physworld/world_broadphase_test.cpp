/*
 * Drives the physics world's broadphase directly and compares the pairs it records with an
 * all-against-all test of the bodies' bounds. New bodies wait in pending arrays until a run takes
 * them in, and removed ones keep their index and pairs until a flush, so the tests mix additions,
 * removals and runs in different orders. BroadphaseScene owns the bodies and refreshes the keys
 * before each run. The last two tests need no bodies: they check the pool that stores the pairs
 * and the float-to-key conversion behind the sorting.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "WorldScene.h"

namespace {

using PairSet = std::set<std::pair<int32_t, int32_t>>;

PairSet RecordedPairs(const PhysicsWorld& w) {
    PairSet s;
    int32_t count = 0;
    for (int32_t p = w.usedPairHead; p >= 0; p = w.pairs[p].listLink) {
        s.insert({w.pairs[p].lower, w.pairs[p].higher});
        ++count;
    }
    EXPECT_EQ(count, w.pairCount);
    // The set drops repeats, so a count above its size means that two slots hold the same pair.
    EXPECT_EQ(static_cast<size_t>(count), s.size()) << "a pair is recorded twice";
    return s;
}

// Only x and z are compared, and strictly, so height plays no part and bodies that merely touch
// make no pair. Pairs go in as walked, {i, j}, which matches RecordedPairs' lower-higher order
// only because the used list ascends by index.
PairSet BruteForcePairs(const PhysicsWorld& w) {
    PairSet s;
    for (int32_t i = w.usedHead; i >= 0; i = w.registry[i].next)
        for (int32_t j = w.registry[i].next; j >= 0; j = w.registry[j].next) {
            const RigidBody* a = w.registry[i].body;
            const RigidBody* b = w.registry[j].body;
            if (a->boundsMin.x < b->boundsMax.x && b->boundsMin.x < a->boundsMax.x && a->boundsMin.z < b->boundsMax.z &&
                b->boundsMin.z < a->boundsMax.z)
                s.insert({i, j});
        }
    return s;
}

// Bodies without a world: the broadphase alone, fed the way the update feeds it.
struct BroadphaseScene {
    PhysicsWorld world;
    std::vector<std::unique_ptr<RigidBody>> bodies;
    // Shared by all the bodies, which therefore get their size from scale instead of from a shape
    // of their own.
    Ball shape;

    RigidBody* Make(Vec3 p, float radius) {
        auto b = std::make_unique<RigidBody>();
        RigidBody::Reset(b.get());
        b->shapes = &shape;
        b->scale = radius;
        b->position = p;
        // A step of zero time brings the bounds in line with the new position and scale before the
        // body is added.
        RigidBody::Integrate(b.get(), 0.0f);
        bodies.push_back(std::move(b));
        return bodies.back().get();
    }
    void Run() {
        // The keys must be written first, because the bodies have moved since the last run and the
        // sort works on keys.
        world.WriteEndpointKeys();
        world.RunBroadphase();
    }
    // A destructor's body runs before the members go, so the world is cleared while the bodies and
    // the shape still exist.
    ~BroadphaseScene() { world.Clear(); }
};

TEST(WorldBroadphase, PairSetMatchesBruteForceOverRandomMovesAdditionsAndRemovals) {
    BroadphaseScene s;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> pos(-60.0f, 60.0f), size(0.5f, 6.0f), step(-2.0f, 2.0f), coin(0.0f, 1.0f);
    std::vector<RigidBody*> live;
    for (int i = 0; i < 40; ++i) {
        RigidBody* b = s.Make({pos(rng), 0, pos(rng)}, size(rng));
        s.world.AddBody(b);
        live.push_back(b);
    }
    for (int round = 0; round < 300; ++round) {
        for (RigidBody* b : live) {
            // Mostly small moves, now and then a jump across the field.
            if (coin(rng) < 0.05f)
                b->position = {pos(rng), 0, pos(rng)};
            else
                b->position += Vec3{step(rng), 0, step(rng)};
            RigidBody::Integrate(b, 0.0f);
        }
        const float r = coin(rng);
        if (r < 0.25f) {
            // The bound is drawn again at each check, so one to four bodies are added, and four
            // only seldom.
            for (int k = 0; k < 1 + static_cast<int>(coin(rng) * 4); ++k) {
                RigidBody* b = s.Make({pos(rng), 0, pos(rng)}, size(rng));
                ASSERT_EQ(s.world.AddBody(b), b);
                live.push_back(b);
            }
        } else if (r < 0.5f && live.size() > 4) {
            for (int k = 0; k < 1 + static_cast<int>(coin(rng) * 3); ++k) {
                // Scaling by size - 1 keeps the index in range even for a draw of 1. The scene
                // still owns the removed body, so its pointer stays valid after the erase.
                const size_t at = static_cast<size_t>(coin(rng) * static_cast<float>(live.size() - 1));
                s.world.RemoveBody(live[at]);
                EXPECT_EQ(live[at]->registryIndex, -1);
                live.erase(live.begin() + static_cast<long>(at));
            }
        }
        s.Run();
        ASSERT_EQ(RecordedPairs(s.world), BruteForcePairs(s.world)) << "round " << round;
        // Ranks agree with the sorted arrays.
        for (int32_t k = 0; k < s.world.mainCount; ++k) {
            const Endpoint e = s.world.mainX[k];
            // The sign bit of id marks a maximum end and the other 31 bits are the registry index:
            // 0x80000005 is the maximum end of body 5.
            const RegistryEntry& entry = s.world.registry[e.id & 0x7FFFFFFF];
            EXPECT_EQ(e.id < 0 ? entry.xMaxRank : entry.xMinRank, k);
            if (k > 0) EXPECT_LE(s.world.mainX[k - 1].key, e.key);
        }
    }
    // Guards against a run in which both sets were empty and agreed for that reason alone.
    EXPECT_GT(s.world.pairCount, 0);
}

TEST(WorldBroadphase, BodiesAddedTogetherAndLaterBothPair) {
    BroadphaseScene s;
    RigidBody* a = s.Make({0, 0, 0}, 2);
    s.world.AddBody(a);
    s.Run();
    // Added while the main arrays are sorted: one overlapping an old body, two overlapping each other.
    RigidBody* b = s.Make({1, 0, 1}, 2);
    RigidBody* c = s.Make({30, 0, 30}, 2);
    RigidBody* d = s.Make({31, 0, 30}, 2);
    s.world.AddBody(b);
    s.world.AddBody(c);
    s.world.AddBody(d);
    s.Run();
    EXPECT_TRUE(s.world.HasPair(a->registryIndex, b->registryIndex));
    EXPECT_TRUE(s.world.HasPair(c->registryIndex, d->registryIndex));
    EXPECT_FALSE(s.world.HasPair(a->registryIndex, c->registryIndex));
    // Exactly two also rules out a pair between b and either of the far bodies.
    EXPECT_EQ(s.world.pairCount, 2);
}

TEST(WorldBroadphase, RemovedIndexIsNotReusedBeforeTheFlushAndItsPairsGo) {
    BroadphaseScene s;
    RigidBody* a = s.Make({0, 0, 0}, 2);
    RigidBody* b = s.Make({1, 0, 0}, 2);
    s.world.AddBody(a);
    s.world.AddBody(b);
    s.Run();
    ASSERT_TRUE(s.world.HasPair(0, 1));
    s.world.RemoveBody(a);
    EXPECT_EQ(s.world.removedCount, 2);
    EXPECT_TRUE(s.world.HasPair(0, 1)) << "pairs leave with the flush";
    // The flush in AddBody releases index 0, which is the lowest free one again.
    RigidBody* c = s.Make({50, 0, 50}, 1);
    s.world.AddBody(c);
    // If the old pair outlived the reuse of index 0, c would inherit a's overlap with b although
    // it lies 50 units away.
    EXPECT_EQ(c->registryIndex, 0);
    EXPECT_FALSE(s.world.HasPair(0, 1));
    EXPECT_EQ(s.world.usedHead, 0);
    // The reused index goes in ahead of 1 and not at the end, which keeps the used list ascending.
    EXPECT_EQ(s.world.registry[0].next, 1);
    // Index 0 now belongs to c, so a second removal of a must not take c out.
    s.world.RemoveBody(a);  // not registered any more: nothing happens
    EXPECT_EQ(s.world.bodyCount, 2);
}

TEST(WorldBroadphase, RemovingEveryBodyKeepsWaitingBodiesUsable) {
    BroadphaseScene s;
    RigidBody* a = s.Make({0, 0, 0}, 2);
    s.world.AddBody(a);
    s.Run();
    RigidBody* b = s.Make({1, 0, 0}, 2);
    s.world.AddBody(b);  // waits in the pending arrays
    // The only body in the main arrays goes while b is still pending, so the flush must empty the
    // former without losing the latter.
    s.world.RemoveBody(a);
    RigidBody* c = s.Make({2, 0, 0}, 2);
    s.world.AddBody(c);  // flushes: the main arrays are empty again
    s.Run();
    EXPECT_EQ(RecordedPairs(s.world), BruteForcePairs(s.world));
    EXPECT_TRUE(s.world.HasPair(b->registryIndex, c->registryIndex));
}

TEST(WorldBroadphase, PairPoolListsStayOrderedAndGrowInSteps) {
    PhysicsWorld w;
    w.RemovePair(3, 4);  // nothing recorded: nothing happens
    EXPECT_EQ(w.pairCount, 0);
    // Slots are taken in order, so slot i holds the pair (i, i + 1). The 2049th pair is one more
    // than the first capacity of 2048 and forces one growth, to 3072.
    for (int32_t i = 0; i < 2049; ++i) w.AddPair(i + 1, i);
    EXPECT_EQ(w.pairCapacity, 3072);
    EXPECT_EQ(w.pairCount, 2049);
    w.RemovePair(0, 1);     // slot 0
    w.RemovePair(2049, 2048);  // the last used slot
    w.RemovePair(500, 501);
    // Counts the slots of a list, or gives -1 as soon as a slot number fails to rise.
    auto ordered = [&](int32_t head) {
        int32_t prev = -1, n = 0;
        for (int32_t s = head; s >= 0; s = w.pairs[s].listLink, ++n) {
            if (s <= prev) return -1;
            prev = s;
        }
        return n;
    };
    EXPECT_EQ(ordered(w.usedPairHead), 2046);
    // 2049 pairs less 3 leave 2046 used, and 3072 - 2046 = 1026 free, counting both the three
    // released slots and those never used.
    EXPECT_EQ(ordered(w.freePairHead), 3072 - 2046);
    EXPECT_EQ(w.freePairHead, 0);
    EXPECT_FALSE(w.HasPair(500, 501));
    EXPECT_TRUE(w.HasPair(502, 501));
    w.AddPair(7, 9);  // takes slot 0 again and heads the used list
    EXPECT_EQ(w.usedPairHead, 0);
    EXPECT_TRUE(w.HasPair(9, 7));
    EXPECT_EQ(GrowCapacity(0, kPairPoolFirstCapacity), 2048);
    EXPECT_EQ(GrowCapacity(3072, kPairPoolFirstCapacity), 4096);
    EXPECT_EQ(GrowCapacity(4096, kPairPoolFirstCapacity), 6144);
}

TEST(WorldBroadphase, SortableKeysOrderLikeFloats) {
    const float values[] = {-1e30f, -5.5f, -1.0f, -0.0f, 0.0f, 1e-30f, 0.25f, 3.0f, 1e30f};
    for (size_t i = 0; i + 1 < sizeof values / sizeof values[0]; ++i)
        EXPECT_LE(SortableKey(values[i]), SortableKey(values[i + 1])) << values[i];
    // The loop above accepts equal keys, as -0 and 0 may have, so a constant key would pass it.
    // This strict check uses two negatives because their raw float bits sort the wrong way round.
    EXPECT_LT(SortableKey(-5.5f), SortableKey(-1.0f));
}

}  // namespace
