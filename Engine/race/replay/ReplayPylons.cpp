// Loose bodies in the replay: a ring of 1 MB of blocks, one block per recorded frame, that holds a
// record for every body that moves, for every slot whose state changed and, every 16 KB, a key block
// with all 128 slots. A frame is rebuilt by walking back from its block to the last key block, each
// slot taking the newest record found for it.
//
// Blocks are addressed by their running byte position (all bytes ever written); a block is in the
// ring while its position is not older than the oldest block kept. Everything read back from the ring
// is checked: a block whose header does not fit its place is never read, so a damaged ring cannot
// make the decoder read out of bounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cars/AutoStruct.h"
#include "cars/loosebodies/SinglePylons.h"
#include "core/RaceState.h"
#include "race/replay/ReplayInternal.h"

using namespace replaybytes;

namespace {

constexpr int32_t kMaxBlockBytes = kPylonBlockHeader + kReplayPylons * kPylonRecordBytes;

uint8_t gPylonRing[kPylonRingBytes];
int32_t gPylonFramePosition[kReplayMaxFrames];  // running byte position of each frame's block
int64_t gWritten = 0;   // running count of all bytes written
int64_t gOldest = 0;    // running position of the oldest block held
int64_t gLastKey = 0;   // running position of the last key block
int16_t gLastState[kReplayPylons] = {};
uint8_t gBlock[kMaxBlockBytes];

void CopyIn(int64_t position, const uint8_t* data, int32_t bytes) {
    const int32_t at = static_cast<int32_t>(position % kPylonRingBytes);
    const int32_t first = std::min(bytes, kPylonRingBytes - at);
    std::memcpy(gPylonRing + at, data, static_cast<size_t>(first));
    if (first < bytes) std::memcpy(gPylonRing, data + first, static_cast<size_t>(bytes - first));
}

void CopyOut(int64_t position, uint8_t* data, int32_t bytes) {
    const int32_t at = static_cast<int32_t>(position % kPylonRingBytes);
    const int32_t first = std::min(bytes, kPylonRingBytes - at);
    std::memcpy(data, gPylonRing + at, static_cast<size_t>(first));
    if (first < bytes) std::memcpy(data + first, gPylonRing, static_cast<size_t>(bytes - first));
}

struct BlockHeader {
    uint32_t frame;  // low 16 bits of the frame number
    int32_t count;
};

// The header of the block at a running position; false when no whole block of at most 128 records
// starts there.
bool ReadHeader(int64_t position, BlockHeader& h) {
    if (position < gOldest || position + kPylonBlockHeader > gWritten) return false;
    uint8_t bytes[kPylonBlockHeader];
    CopyOut(position, bytes, kPylonBlockHeader);
    h.frame = bytes[0] | (bytes[1] << 8);
    h.count = static_cast<int16_t>(static_cast<uint16_t>(bytes[2] | (bytes[3] << 8)));
    if (h.count < 0 || h.count > kReplayPylons) return false;
    return position + kPylonBlockHeader + static_cast<int64_t>(h.count) * kPylonRecordBytes <= gWritten;
}

// Copies the block at a running position into the staging buffer.
bool ReadPylonBlock(int64_t position, BlockHeader& h) {
    if (!ReadHeader(position, h)) return false;
    CopyOut(position, gBlock, kPylonBlockHeader + h.count * kPylonRecordBytes);
    return true;
}

void AppendPylonBlock(const uint8_t* block, int32_t bytes) {
    // Drop the oldest blocks until the new one fits.
    while (gWritten + bytes - gOldest > kPylonRingBytes) {
        BlockHeader h;
        if (!ReadHeader(gOldest, h)) {
            gOldest = gWritten;  // nothing readable is left
            break;
        }
        gOldest += kPylonBlockHeader + static_cast<int64_t>(h.count) * kPylonRecordBytes;
    }
    CopyIn(gWritten, block, bytes);
    gWritten += bytes;
}

void WriteRecord(Writer& w, int32_t slot, const PylonRecord& r) {
    w.u16(static_cast<uint32_t>(slot & 0xFF) | (static_cast<uint32_t>((r.node + 1) & 0xFF) << 8));
    w.u16((static_cast<uint32_t>(r.state & 0xFF) << 8) | static_cast<uint32_t>(r.kind & 0xFF));
    w.i16(r.source);
    w.i16(Trunc16(r.extra));
    WriteRotation(w, r.orientation);
    w.vec(r.position);
}

// One record of the staging buffer: its slot (may be out of range in a damaged ring) and values.
int32_t ReadRecord(Reader& r, PylonRecord& out) {
    const uint32_t first = r.u16();
    const uint32_t second = r.u16();
    out.node = static_cast<int16_t>(static_cast<int32_t>((first >> 8) & 0xFF) - 1);
    out.state = static_cast<int16_t>(std::max<int32_t>(static_cast<int8_t>(static_cast<uint8_t>(second >> 8)), 0));
    out.kind = static_cast<int16_t>(second & 0xFF);
    out.source = static_cast<int16_t>(r.i16());
    out.extra = static_cast<float>(r.i16()) / 16384.0f;
    ReadRotation(r, out.orientation);
    out.position = r.vec();
    return static_cast<int32_t>(first & 0xFF);
}

PylonRecord FreeRecord() { return PylonRecord{}; }

bool SameBody(const PylonRecord& a, const PylonRecord& b) {
    return a.source == b.source && a.node == b.node && a.kind == b.kind;
}

// A body that has just appeared starts from where its scenery object stood.
void ResolvePylonSourcePose(PylonRecord& r) {
    if (r.kind > 2) return;
    Vec3 position;
    Mat3 stored;
    float scale = 1.0f;
    if (!LooseBodySourcePose(r.kind, r.source, r.node, position, stored, scale)) return;
    r.position = position;
    r.orientation = stored;
    r.extra = scale;
}

PylonRecord Blend(const PylonRecord& a, const PylonRecord& b, float t) {
    PylonRecord o = a;
    o.state = 1;
    o.position = a.position + (b.position - a.position) * t;
    o.extra = a.extra + (b.extra - a.extra) * t;
    for (int i = 0; i < 9; ++i) o.orientation.m[i] = a.orientation.m[i] + (b.orientation.m[i] - a.orientation.m[i]) * t;
    OrthonormalizeBasis(o.orientation);
    return o;
}

}  // namespace

void ResetPylonRing() {
    gWritten = gOldest = gLastKey = 0;
    std::fill(std::begin(gLastState), std::end(gLastState), static_cast<int16_t>(0));
}

int64_t PylonRingWritten() { return gWritten; }
int64_t PylonRingOldest() { return gOldest; }
uint8_t* PylonRingData() { return gPylonRing; }

void CapturePylonSnapshot(PylonSnapshot& out) {
    for (int32_t i = 0; i < kReplayPylons; ++i) {
        const SinglePylon& p = gPylons[i];
        PylonRecord& r = out.slots[i];
        if (!p.active || p.sourceList < 0 || p.sourceList > 3) {
            r = FreeRecord();
            continue;
        }
        r.state = p.asleep ? 2 : 1;
        // A body with no scenery source names its model.
        r.source = p.sourceList <= 2 ? p.objectIndex : p.model;
        r.node = p.node;
        r.kind = p.sourceList;
        r.position = p.storedPosition;
        r.extra = p.pylonScale;
        r.orientation = p.storedOrientation;
    }
}

void InterpolatePylonSnapshots(PylonSnapshot& out, PylonSnapshot& previous, const PylonSnapshot& current, float t) {
    for (int32_t i = 0; i < kReplayPylons; ++i) {
        PylonRecord& a = previous.slots[i];
        const PylonRecord& b = current.slots[i];
        PylonRecord& o = out.slots[i];
        if (a.state == 0 && b.state == 0) {
            o = a;
        } else if (a.state != 0 && b.state == 0) {
            o = b;
        } else if (a.state == 0 || !SameBody(a, b)) {
            // A new body in the slot: the earlier side becomes its start at the scenery's place.
            a = b;
            ResolvePylonSourcePose(a);
            previous.frame = -1;
            o = Blend(a, b, t);
        } else if (a.state == 2 && b.state == 2) {
            o = a;
        } else {
            o = Blend(a, b, t);
        }
    }
}

void PackPylonBlock(const PylonSnapshot& s, int32_t frame) {
    if (frame < 0 || frame >= kReplayMaxFrames) return;
    gPylonFramePosition[frame] = static_cast<int32_t>(gWritten);
    const bool key = gWritten - gLastKey >= kPylonKeyBlockSpacing || gLastKey == 0;
    if (key) gLastKey = gWritten;
    Writer w{gBlock + kPylonBlockHeader};
    int32_t count = 0;
    for (int32_t i = 0; i < kReplayPylons; ++i) {
        const PylonRecord& r = s.slots[i];
        if (key || r.state == 1 || r.state != gLastState[i]) {
            WriteRecord(w, i, r);
            ++count;
        }
        gLastState[i] = r.state;
    }
    Writer h{gBlock};
    h.u16(static_cast<uint32_t>(frame) & 0xFFFF);
    h.i16(count);
    AppendPylonBlock(gBlock, kPylonBlockHeader + count * kPylonRecordBytes);
}

bool DecodePylonFrame(PylonSnapshot& slot, int32_t n) {
    if (slot.frame == n) return true;
    if (n < 0 || n >= std::min(gReplayFrameCount, kReplayMaxFrames)) return false;
    BlockHeader h;
    if (!ReadHeader(gPylonFramePosition[n], h) || h.frame != (static_cast<uint32_t>(n) & 0xFFFF)) return false;
    bool open[kReplayPylons];
    std::fill(std::begin(open), std::end(open), true);
    int32_t filled = 0;
    for (int32_t m = n; m >= 0 && filled < kReplayPylons; --m) {
        if (!ReadPylonBlock(gPylonFramePosition[m], h) || h.frame != (static_cast<uint32_t>(m) & 0xFFFF)) break;
        Reader r{gBlock + kPylonBlockHeader, gBlock + kPylonBlockHeader + h.count * kPylonRecordBytes};
        for (int32_t k = 0; k < h.count && r.ok; ++k) {
            PylonRecord rec;
            const int32_t index = ReadRecord(r, rec);
            if (index >= kReplayPylons || !open[index]) continue;
            slot.slots[index] = rec;
            open[index] = false;
            ++filled;
        }
    }
    // Slots no block told of (a ring that lost its key block) stay free.
    for (int32_t i = 0; i < kReplayPylons; ++i)
        if (open[i]) slot.slots[i] = FreeRecord();
    slot.frame = n;
    return true;
}

int32_t OldestPylonKeyFrame() {
    int64_t position = gOldest;
    BlockHeader h;
    while (ReadHeader(position, h)) {
        if (h.count == kReplayPylons) return static_cast<int32_t>(h.frame);
        position += kPylonBlockHeader + static_cast<int64_t>(h.count) * kPylonRecordBytes;
    }
    return -1;
}

void ShowPylonSnapshot(const PylonSnapshot& s) {
    // The first pass empties the pool (showing the objects its bodies came from), the second hides the
    // scenery the kick history has knocked over by the replay clock.
    ResetPylons();
    ResetPylons();
    int32_t n = 0;
    for (int32_t i = 0; i < kReplayPylons; ++i) {
        const PylonRecord& r = s.slots[i];
        if (r.state == 0) continue;
        if (PlaceReplayPylon(i, r.kind, r.source, r.node, r.position, r.orientation, r.extra)) ++n;
    }
    gNumPylons = n;
}

void SaveLivePylons() { KeepPylonsForReplay(); }
void RestoreLivePylons() { GiveBackKeptPylons(); }
