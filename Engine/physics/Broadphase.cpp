// Sweep and prune over x and z: sorted endpoint arrays per axis and a hash set of the body pairs that
// overlap on both, kept up to date where endpoints cross.
#include <cstring>
#include <new>

#include "Platform/win/Time.h"
#include "physics/PhysicsWorld.h"

namespace {

// The sign bit of an endpoint id marks a max endpoint and the low 31 bits hold the body index, so
// 0x80000005 is the max endpoint of body 5 and 5 is its min.
inline bool IsMax(int32_t id) { return id < 0; }
inline int32_t BodyOf(int32_t id) { return id & 0x7FFFFFFF; }

// Expects the two indices already ordered; otherwise one pair could hash to two different buckets.
// The closing mask acts as a modulo as long as kPairHashSize is a power of two. Different pairs
// may share a bucket, so the chain walks still compare both indices.
uint32_t PairBucket(uint32_t lower, uint32_t higher) {
    uint32_t key = (higher << 16) | lower;
    key += ~(key << 15);
    key ^= key >> 10;
    key += key << 3;
    key ^= key >> 6;
    key += ~(key << 11);
    key ^= key >> 16;
    return key & (kPairHashSize - 1);
}

inline void OrderPair(int32_t& a, int32_t& b) {
    if (static_cast<uint32_t>(a) > static_cast<uint32_t>(b)) {
        const int32_t t = a;
        a = b;
        b = t;
    }
}

// Ranks are positions in the sorted array, so comparing them gives the same answer as comparing
// bounds without reading the bodies. Both entries must have ranks in the same array: pending
// bodies store negated positions, which mean nothing next to main ranks.
inline bool OverlapX(const RegistryEntry& p, const RegistryEntry& q) {
    return p.xMinRank < q.xMaxRank && p.xMaxRank > q.xMinRank;
}
inline bool OverlapZ(const RegistryEntry& p, const RegistryEntry& q) {
    return p.zMinRank < q.zMaxRank && p.zMaxRank > q.zMinRank;
}

inline void SetRank(RegistryEntry& e, int32_t id, bool xAxis, int32_t rank) {
    if (xAxis) {
        if (IsMax(id)) e.xMaxRank = rank;
        else e.xMinRank = rank;
    } else {
        if (IsMax(id)) e.zMaxRank = rank;
        else e.zMinRank = rank;
    }
}

// Removes the entry at position pos from a list, keeping the order of the others.
inline void RemoveFromList(int32_t* list, int32_t& count, int32_t value) {
    // The search goes by value. A body that is not in the list leaves both the list and its count
    // unchanged.
    int32_t k = 0;
    while (k < count && list[k] != value) ++k;
    if (k == count) return;
    for (; k + 1 < count; ++k) list[k] = list[k + 1];
    --count;
}

}  // namespace

void HeapSortEndpoints(Endpoint* a, int32_t n) {
    HeapSortByKey(a, n, [](const Endpoint& e) { return e.key; });
}

// ---- pair set -----------------------------------------------------------------------------------------

void PhysicsWorld::AddPair(int32_t a, int32_t b) {
    OrderPair(a, b);
    const uint32_t bucket = PairBucket(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    if (freePairHead < 0) {
        // The pool is full. Links are slot indices, not pointers, so the old slots can be copied
        // as raw bytes and stay valid. The new slots are chained in ascending order behind them.
        // If the allocation fails, the old pool stays as it was and the pair is not recorded.
        const int32_t newCapacity = GrowCapacity(pairCapacity, kPairPoolFirstCapacity);
        BroadphasePair* p = new (std::nothrow) BroadphasePair[static_cast<size_t>(newCapacity)];
        if (!p) return;
        if (pairCapacity > 0) std::memcpy(p, pairs, sizeof(BroadphasePair) * static_cast<size_t>(pairCapacity));
        for (int32_t s = pairCapacity; s < newCapacity; ++s)
            p[s] = BroadphasePair{0, 0, kPairSlotFree, s + 1 < newCapacity ? s + 1 : -1};
        freePairHead = pairCapacity;
        delete[] pairs;
        pairs = p;
        pairCapacity = newCapacity;
    }
    const int32_t s = freePairHead;
    BroadphasePair& slot = pairs[s];
    freePairHead = slot.listLink;
    // The free list is in ascending order, so s is the lowest free slot and each slot below it is
    // in use. That makes s - 1 the predecessor in the used list. With slots 0, 1 and 3 used, slot
    // 2 takes over the link 1 -> 3 and slot 1 then points to 2.
    if (s > 0) {
        slot.listLink = pairs[s - 1].listLink;
        pairs[s - 1].listLink = s;
    } else {
        slot.listLink = usedPairHead;
        usedPairHead = s;
    }
    slot.lower = a;
    slot.higher = b;
    slot.bucketLink = pairHash[bucket];
    pairHash[bucket] = s;
    ++pairCount;
}

void PhysicsWorld::RemovePair(int32_t a, int32_t b) {
    OrderPair(a, b);
    const uint32_t bucket = PairBucket(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    int32_t prev = -1, s = pairHash[bucket];
    while (s >= 0 && !(pairs[s].lower == a && pairs[s].higher == b)) {
        prev = s;
        s = pairs[s].bucketLink;
    }
    // A pair that is not in the set is ignored.
    if (s < 0) return;
    BroadphasePair& slot = pairs[s];
    if (prev < 0)
        pairHash[bucket] = slot.bucketLink;
    else
        pairs[prev].bucketLink = slot.bucketLink;
    // bucketLink doubles as the free mark that the two downward scans below test, so it is
    // overwritten only after the bucket chain has been joined around the slot. listLink is
    // likewise read before the free list reuses it.
    slot.bucketLink = kPairSlotFree;
    const int32_t successor = slot.listLink;
    // Used-list predecessor: the nearest used slot below (the used list is in slot order).
    if (usedPairHead == s) {
        usedPairHead = successor;
    } else {
        int32_t p = s - 1;
        while (p >= 0 && pairs[p].bucketLink == kPairSlotFree) --p;
        if (p >= 0) pairs[p].listLink = successor;
    }
    // Free list in slot order: after the nearest free slot below, else at the head.
    int32_t f = s - 1;
    while (f >= 0 && pairs[f].bucketLink != kPairSlotFree) --f;
    // Keeping the free list sorted is what lets AddPair find its used-list predecessor without a
    // search.
    if (f < 0) {
        slot.listLink = freePairHead;
        freePairHead = s;
    } else {
        slot.listLink = pairs[f].listLink;
        pairs[f].listLink = s;
    }
    --pairCount;
}

bool PhysicsWorld::HasPair(int32_t a, int32_t b) const {
    OrderPair(a, b);
    for (int32_t s = pairHash[PairBucket(static_cast<uint32_t>(a), static_cast<uint32_t>(b))]; s >= 0;
         s = pairs[s].bucketLink)
        if (pairs[s].lower == a && pairs[s].higher == b) return true;
    return false;
}

// ---- endpoints of added and removed bodies ---------------------------------------------------------------

bool PhysicsWorld::GrowPending() {
    const int32_t newCapacity = GrowCapacity(pendingCapacity, kPendingFirstCapacity);
    // One block serves both axes, x in the first half and z in the second. With a new capacity of
    // 8 it holds 16 endpoints and z starts at 8, so z has to be copied to its new offset
    // separately. pendingBlock is the pointer that gets deleted; pendingX and pendingZ only point
    // into it.
    Endpoint* block = new (std::nothrow) Endpoint[2 * static_cast<size_t>(newCapacity)];
    if (!block) return false;
    if (pendingCount > 0) {
        std::memcpy(block, pendingX, sizeof(Endpoint) * static_cast<size_t>(pendingCount));
        std::memcpy(block + newCapacity, pendingZ, sizeof(Endpoint) * static_cast<size_t>(pendingCount));
    }
    delete[] pendingBlock;
    pendingBlock = block;
    pendingX = block;
    pendingZ = block + newCapacity;
    pendingCapacity = newCapacity;
    return true;
}

void PhysicsWorld::RemoveEndpoints(int32_t index, RegistryEntry& e) {
    // A pending body stores its positions negated. Its max sits at position 1 or later, so
    // xMaxRank is below 0, whereas xMinRank can be 0 for the first pending body and would not tell
    // the two cases apart.
    const bool pending = e.xMaxRank < 0;
    if (!pending && mainCount > 0) {
        // Sorted endpoints are only marked here. Their positions and ranks must survive until
        // FlushRemovedEndpoints, which uses them to find the pairs this body still has.
        // removedCount counts endpoints per axis, hence 2 for a body.
        mainX[e.xMinRank].key = mainX[e.xMaxRank].key = kRemovedEndpointKey;
        mainZ[e.zMinRank].key = mainZ[e.zMaxRank].key = kRemovedEndpointKey;
        removedCount += 2;
        return;
    }
    // Unsorted endpoints (pending ones, or the main arrays before their first sort) sit at the same
    // positions on both axes and are taken out by moving the later ones down.
    Endpoint* x = pending ? pendingX : mainX;
    Endpoint* z = pending ? pendingZ : mainZ;
    const int32_t p = pending ? -e.xMinRank : e.xMinRank;
    (void)index;
    // The min is at p and the max at p + 1 on both axes, so one index serves x and z. Removing the
    // body at p = 2 from 6 endpoints moves 4 and 5 down to 2 and 3, and the ranks of the moved
    // body follow.
    for (int32_t k = p; k + 2 < pendingCount; ++k) {
        x[k] = x[k + 2];
        z[k] = z[k + 2];
        RegistryEntry& moved = registry[BodyOf(x[k].id)];
        const int32_t rank = pending ? -k : k;
        if (IsMax(x[k].id))
            moved.xMaxRank = moved.zMaxRank = rank;
        else
            moved.xMinRank = moved.zMinRank = rank;
    }
    pendingCount -= 2;
}

void PhysicsWorld::FlushRemovedEndpoints() {
    if (removedCount > 0) {
        const int32_t n = mainCount;
        int32_t* live = activeList;
        int32_t liveCount = 0;
        // Both lists share activeList. Half the surviving endpoints is the number of surviving
        // bodies, which bounds the live part: with n = 10 and 4 removed endpoints, live has 3
        // places and gone begins at 3.
        int32_t* gone = activeList + (n - removedCount) / 2;
        int32_t goneCount = 0;
        int32_t out = 0;
        for (int32_t k = 0; k < n; ++k) {
            // Sweeps z in its previous order, removed endpoints included, to find the overlaps
            // that were recorded as pairs. A removed body is checked against open bodies of both
            // kinds, a surviving one against removed bodies only, so pairs between survivors stay.
            const Endpoint ep = mainZ[k];
            const int32_t body = BodyOf(ep.id);
            if (ep.key == kRemovedEndpointKey) {
                if (IsMax(ep.id)) {
                    RemoveFromList(gone, goneCount, body);
                } else {
                    const RegistryEntry& e = registry[body];
                    for (int32_t j = 0; j < liveCount; ++j)
                        if (OverlapX(registry[live[j]], e)) RemovePair(live[j], body);
                    for (int32_t j = 0; j < goneCount; ++j)
                        if (OverlapX(registry[gone[j]], e)) RemovePair(gone[j], body);
                    gone[goneCount++] = body;
                }
            } else {
                if (IsMax(ep.id)) {
                    RemoveFromList(live, liveCount, body);
                    registry[body].zMaxRank = out;
                } else {
                    const RegistryEntry& e = registry[body];
                    for (int32_t j = 0; j < goneCount; ++j)
                        if (OverlapX(registry[gone[j]], e)) RemovePair(gone[j], body);
                    live[liveCount++] = body;
                    registry[body].zMinRank = out;
                }
                mainZ[out++] = ep;
            }
        }
        // x is compacted after the z sweep because the sweep tests overlap with the old x ranks.
        // The z ranks could be rewritten on the way since it does not read them.
        out = 0;
        for (int32_t k = 0; k < n; ++k) {
            const Endpoint ep = mainX[k];
            if (ep.key == kRemovedEndpointKey) continue;
            SetRank(registry[BodyOf(ep.id)], ep.id, true, out);
            mainX[out++] = ep;
        }
        mainCount -= removedCount;
        removedCount = 0;
        // With every sorted body gone, bodies still waiting in the pending arrays move to the main
        // arrays: while the main count is 0 new bodies are written there, behind the waiting ones.
        if (mainCount == 0 && pendingCount > 0) {
            for (int32_t k = 0; k < pendingCount; ++k) {
                mainX[k] = pendingX[k];
                mainZ[k] = pendingZ[k];
                RegistryEntry& e = registry[BodyOf(pendingX[k].id)];
                if (IsMax(pendingX[k].id))
                    e.xMaxRank = e.zMaxRank = k;
                else
                    e.xMinRank = e.zMinRank = k;
            }
        }
    }
    // Merge the deferred entries into the free list; both are in ascending order. Nothing deferred
    // leaves the free list as it is (it would be walked whole for nothing).
    if (deferredFreeHead < 0) return;
    // The sweep above still reads registry entries of removed bodies, so entries become available
    // for reuse only after it.
    int32_t d = deferredFreeHead;
    deferredFreeHead = -1;
    int32_t head = -1, tail = -1, f = freeHead;
    while (d >= 0 || f >= 0) {
        int32_t take;
        // The smaller index goes first: deferred 2, 7 and free 4, 9 become 2, 4, 7, 9.
        if (f < 0 || (d >= 0 && d < f)) {
            take = d;
            d = registry[d].next;
        } else {
            take = f;
            f = registry[f].next;
        }
        if (tail < 0)
            head = take;
        else
            registry[tail].next = take;
        tail = take;
    }
    if (tail >= 0) registry[tail].next = -1;
    freeHead = head;
}

// Refreshes the keys in place and leaves the order alone, so the arrays may be unsorted afterwards
// until RunBroadphase runs. Ranks tell where each endpoint lies; for a pending body the factor -1
// turns them back into positions.
void PhysicsWorld::WriteEndpointKeys() {
    for (int32_t i = usedHead; i >= 0; i = registry[i].next) {
        const RegistryEntry& e = registry[i];
        const RigidBody* b = e.body;
        Endpoint* x = mainX;
        Endpoint* z = mainZ;
        int32_t s = 1;
        if (e.xMaxRank < 0) {
            x = pendingX;
            z = pendingZ;
            s = -1;
        }
        x[s * e.xMinRank].key = SortableKey(b->boundsMin.x);
        x[s * e.xMaxRank].key = SortableKey(b->boundsMax.x);
        z[s * e.zMinRank].key = SortableKey(b->boundsMin.z);
        z[s * e.zMaxRank].key = SortableKey(b->boundsMax.z);
    }
}

// ---- the run ------------------------------------------------------------------------------------------------

void PhysicsWorld::SortAxis(Endpoint* a, bool xAxis) {
    for (int32_t i = 1; i < mainCount; ++i) {
        const Endpoint e = a[i];
        if (e.key >= a[i - 1].key) continue;
        const int32_t eBody = BodyOf(e.id);
        int32_t j = i - 1;
        while (j >= 0 && a[j].key > e.key) {
            const Endpoint f = a[j];
            const int32_t fBody = BodyOf(f.id);
            a[j + 1] = f;
            SetRank(registry[fBody], f.id, xAxis, j + 1);
            // A min that drops below another body's max starts an overlap on this axis; a max that
            // drops below a min ends one. The pair set changes only if the bodies also overlap on
            // the other axis, whose ranks stay fixed during this sort.
            if (!IsMax(e.id) && IsMax(f.id)) {
                if (xAxis ? OverlapZ(registry[eBody], registry[fBody]) : OverlapX(registry[eBody], registry[fBody]))
                    AddPair(eBody, fBody);
            } else if (IsMax(e.id) && !IsMax(f.id)) {
                if (xAxis ? OverlapZ(registry[eBody], registry[fBody]) : OverlapX(registry[eBody], registry[fBody]))
                    RemovePair(eBody, fBody);
            }
            --j;
        }
        a[j + 1] = e;
        SetRank(registry[eBody], e.id, xAxis, j + 1);
    }
}

void PhysicsWorld::SweepZ(const Endpoint* z, int32_t count) {
    int32_t open = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t body = BodyOf(z[k].id);
        if (IsMax(z[k].id)) {
            RemoveFromList(activeList, open, body);
            continue;
        }
        // The open bodies are those whose z interval contains this min, so x alone is left to
        // test. The x ranks must be final before the sweep starts.
        for (int32_t j = 0; j < open; ++j)
            if (OverlapX(registry[activeList[j]], registry[body])) AddPair(activeList[j], body);
        activeList[open++] = body;
    }
}

void PhysicsWorld::InsertPending() {
    const int32_t p = pendingCount;
    if (p <= 0) return;
    // With nothing sorted yet, the new endpoints were written straight to the main arrays. They
    // are sorted there and a single sweep finds the pairs.
    if (mainCount == 0) {
        HeapSortEndpoints(mainX, p);
        HeapSortEndpoints(mainZ, p);
        for (int32_t k = 0; k < p; ++k) {
            SetRank(registry[BodyOf(mainX[k].id)], mainX[k].id, true, k);
            SetRank(registry[BodyOf(mainZ[k].id)], mainZ[k].id, false, k);
        }
        mainCount = p;
        SweepZ(mainZ, p);
        pendingCount = 0;
        return;
    }
    const int32_t n = mainCount;
    HeapSortEndpoints(pendingX, p);
    HeapSortEndpoints(pendingZ, p);
    // x: merge from the back; on equal keys the existing endpoint stays above the new one.
    {
        // Merging from the back needs no extra buffer, since out stays above the unread main
        // entries. Main 1, 4, 6 with new 4, 5 gives 1, new 4, old 4, 5, 6. The loop ends with the
        // last new endpoint, leaving the 1 where it was with its rank unchanged.
        int32_t ia = n - 1, ib = p - 1, out = n + p - 1;
        while (ib >= 0) {
            Endpoint placed;
            if (ia >= 0 && mainX[ia].key >= pendingX[ib].key)
                placed = mainX[ia--];
            else
                placed = pendingX[ib--];
            mainX[out] = placed;
            SetRank(registry[BodyOf(placed.id)], placed.id, true, out);
            --out;
        }
    }
    // z: the same merge, recording the pairs between new and existing bodies on the way down.
    {
        int32_t* existing = activeList;
        int32_t existingOpen = 0;
        // At most n / 2 existing bodies can be open at once, so the new ones are listed behind
        // that many places.
        int32_t* added = activeList + n / 2;
        int32_t addedOpen = 0;
        int32_t ia = n - 1, ib = p - 1, out = n + p - 1;
        while (ib >= 0) {
            Endpoint placed;
            bool isNew;
            if (ia >= 0 && mainZ[ia].key >= pendingZ[ib].key) {
                placed = mainZ[ia--];
                isNew = false;
            } else {
                placed = pendingZ[ib--];
                isNew = true;
            }
            mainZ[out] = placed;
            const int32_t body = BodyOf(placed.id);
            SetRank(registry[body], placed.id, false, out);
            --out;
            // Going downwards, a max opens a body and its min closes it. Each opening body is
            // tested against the open ones of the other kind; pairs among new bodies are left to
            // the SweepZ call below. x was merged first, so OverlapX sees final ranks.
            if (IsMax(placed.id)) {
                if (isNew) {
                    for (int32_t j = 0; j < existingOpen; ++j)
                        if (OverlapX(registry[existing[j]], registry[body])) AddPair(existing[j], body);
                    added[addedOpen++] = body;
                } else {
                    for (int32_t j = 0; j < addedOpen; ++j)
                        if (OverlapX(registry[added[j]], registry[body])) AddPair(added[j], body);
                    existing[existingOpen++] = body;
                }
            } else if (isNew) {
                RemoveFromList(added, addedOpen, body);
            } else {
                RemoveFromList(existing, existingOpen, body);
            }
        }
        // The remaining existing endpoints are already in place; the bodies still open among them
        // can no longer meet a new body.
    }
    mainCount = n + p;
    SweepZ(pendingZ, p);
    pendingCount = 0;
}

void PhysicsWorld::RunBroadphase() {
    const uint64_t t0 = Platform::QueryCounter();
    // Removal comes first because it relies on the order and ranks of the last run, which the
    // sorts change. The sort of x works against the old z ranks and the sort of z against the new
    // x ranks, so each crossing is judged with a settled other axis. Insertion comes last because
    // the merge needs sorted main arrays.
    FlushRemovedEndpoints();
    if (mainCount > 1) {
        SortAxis(mainX, true);
        SortAxis(mainZ, false);
    }
    InsertPending();
    const uint64_t t1 = Platform::QueryCounter();
    // Elapsed time in milliseconds.
    broadphaseTime = static_cast<float>(static_cast<double>(t1 - t0) * 1000.0 /
                                        static_cast<double>(Platform::QueryCounterFrequency()));
}
