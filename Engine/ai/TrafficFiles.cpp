/*
 * Reads the street list and the traffic vehicle files into the traffic globals and a
 * TrafficVehicleType, and writes the text of both formats. Each reader opens a TextReader, steps
 * line by line and takes tokens strictly by position, so values without use are still read to
 * reach the next one. A street list is one header line and then its entries; a vehicle file is a
 * name line and then pairs of keyword and value line, which ReadSection handles in whatever order
 * they come. The writers mirror that token order, so a changed column must change on both sides.
 */
#include "ai/TrafficFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/FileLayer.h"
#include "core/Log.h"
#include "core/Random.h"
#include "core/RaceState.h"

float gTrafficViewDistance = 0.0f;
float gTrafficNearDistance = 0.0f;
int32_t gTrafficDensityPercent = 50;
std::vector<StreetListEntry> gStreetList;
int32_t gStreetListCount = 0;

namespace {

// A list naming more entries than any town could use is cut here; entries beyond the lines that
// follow the header are dropped.
constexpr int32_t kMaxStreetListEntries = 256;

// Cuts a name that is too long to size - 1 characters and still terminates it.
void CopyName(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src);
}

bool Token(TextReader& r) { return TextReader::NextToken(&r); }
int32_t IntToken(TextReader& r) {
    TextReader::NextToken(&r);
    return TextReader::TokenInt(&r);
}
float FloatToken(TextReader& r) {
    TextReader::NextToken(&r);
    return TextReader::TokenFloat(&r);
}

}  // namespace

int32_t ReadStreetList(const char* name, bool reload) {
    char path[160];
    std::snprintf(path, sizeof path, "Traffic\\Streets\\%s.slt", name != nullptr ? name : "");
    return ReadStreetListFile(path, reload);
}

// With reload set the capacity stays as it was, while the distances, the density and the entries
// are taken from the file again.
int32_t ReadStreetListFile(const char* path, bool reload) {
    gStreetList.clear();
    TextReader r;
    if (!TextReader::Open(&r, path)) return 0;
    if (!TextReader::NextLine(&r)) {
        if (!reload) gTrafficCapacity = 0;
        return 0;
    }
    // Read even on a reload, because the view distance is the token after it.
    const int32_t capacity = IntToken(r);
    if (!reload) {
        gTrafficCapacity = std::max(capacity, 0);
        if ((gGameType == 1 || gGameType == 2) && gTrafficCapacity > kTrafficCapacityLimitRace)
            gTrafficCapacity = kTrafficCapacityLimitRace;
    }
    // Both distances are stored at ten times the file's number: 150 becomes 1500.
    gTrafficViewDistance = FloatToken(r) * 10.0f;
    int32_t count = IntToken(r);
    if (!reload) gStreetListCount = count;
    FloatToken(r);  // a second distance without effect
    gTrafficNearDistance = FloatToken(r) * 10.0f;
    // A near distance of 0 asks for the default, a quarter beyond the view distance: 1500 gives
    // 1875.
    if (gTrafficNearDistance == 0.0f) gTrafficNearDistance = 1.25f * gTrafficViewDistance;
    IntToken(r);  // flags without effect
    // The density is optional; without it the percentage already set stays, which is 50 if no list
    // has changed it.
    if (Token(r)) gTrafficDensityPercent = std::clamp(TextReader::TokenInt(&r), 0, 100);

    if (count < 1) {
        if (!reload) gTrafficCapacity = 0;
        gStreetListCount = 0;
        return 0;
    }
    count = std::min(count, kMaxStreetListEntries);
    for (int32_t i = 0; i < count && TextReader::NextLine(&r); ++i) {
        // Value initialisation leaves the horn and siren names empty when the line ends before
        // them.
        StreetListEntry e{};
        Token(r);
        CopyName(e.typeName, sizeof e.typeName, r.token);
        e.speedFactor = FloatToken(r);
        FloatToken(r);  // a second factor without effect
        IntToken(r);    // a class without effect
        e.maxCount = static_cast<int16_t>(IntToken(r));
        // Stays -1 for an entry without a siren; the flag is read only after a siren name.
        e.sirenFlag = -1;
        if (Token(r)) CopyName(e.hornName, sizeof e.hornName, r.token);
        if (Token(r)) {
            CopyName(e.sirenName, sizeof e.sirenName, r.token);
            e.sirenFlag = static_cast<int16_t>(IntToken(r));
        }
        gStreetList.push_back(e);
    }
    // The count compared here is already cut to the limit, so a header naming 300 entries followed
    // by 256 good lines gives no warning.
    if (static_cast<int32_t>(gStreetList.size()) < count)
        LogWarning("traffic", "street list %s names %d entries but holds %d", path, count,
             static_cast<int>(gStreetList.size()));
    // Replaces the header's count with the entries really held, on a reload too, so that it
    // matches the size of the list.
    gStreetListCount = static_cast<int32_t>(gStreetList.size());
    if (gStreetListCount == 0 && !reload) gTrafficCapacity = 0;
    return gStreetListCount;
}

bool ReadTrafficVehicleFile(const char* typeName, TrafficVehicleType& type) {
    char path[200];
    std::snprintf(path, sizeof path, "Traffic\\%s\\_%s.trf", typeName, typeName);
    return ReadTrafficVehicleFileAt(path, typeName, type);
}

namespace {

// The derived values of the torque curve: engine braking and inertia from the largest point, and
// the braking share added back so that full throttle gives the file's torque at every point.
void PrepareTorqueCurve(TrafficVehicleType& t) {
    // The peak is taken before the curve is changed, so maxTorque is the file's own. Point i
    // stands for i x 1000 rpm and 0.10471204 turns rpm into rad/s: a peak of 500 gives an engine
    // braking of 0.3, and point 2 gains 2000 x 0.3 x 0.1047, about 62.8. Points at 0 stay 0. A
    // second run on the same curve would add the share again.
    float m = 0.0f;
    for (float v : t.torqueCurve) m = std::max(m, v);
    t.maxTorque = m;
    t.engineBraking = 0.0006f * m;
    t.engineInertia = 0.0005f * m;
    for (int i = 0; i < kTrafficTorquePoints; ++i)
        if (t.torqueCurve[i] > 0.0f) t.torqueCurve[i] += static_cast<float>(i) * 1000.0f * t.engineBraking * 0.10471204f;
}

// Reads the value line of one keyword. False makes the caller give up the whole file; values
// stored before the failure remain in t.
bool ReadSection(TextReader& r, const char* key, TrafficVehicleType& t) {
    auto need = [&](float& out) {
        if (!Token(r)) return false;
        out = TextReader::TokenFloat(&r);
        return true;
    };
    auto needVec = [&](Vec3& v) { return need(v.x) && need(v.y) && need(v.z); };
    if (std::strcmp(key, "REIF") == 0) {
        float rest;
        if (!need(t.frontHalfTrack) || !need(t.rearHalfTrack) || !need(t.frontAxle) || !need(t.rearAxle) ||
            !need(t.wheelRadius))
            return false;
        // Five more values must be present though nothing keeps them, so the line needs ten in
        // all.
        for (int i = 0; i < 5; ++i)
            if (!need(rest)) return false;
        return true;
    }
    if (std::strcmp(key, "NMKU") == 0) {
        // A short line is allowed: the points it does not give must be 0, not left from an earlier
        // read.
        std::fill(std::begin(t.torqueCurve), std::end(t.torqueCurve), 0.0f);
        for (int i = 0; i < kTrafficTorquePoints && Token(r); ++i) t.torqueCurve[i] = TextReader::TokenFloat(&r);
        PrepareTorqueCurve(t);
        return true;
    }
    if (std::strcmp(key, "GETR") == 0) {
        float unused;
        if (!need(unused) || !Token(r)) return false;
        const int32_t gears = TextReader::TokenInt(&r);
        if (gears < 0) return false;
        // A gearbox with more gears than a traffic car keeps is cut down to the stored ones: only their
        // ratios are read, and whatever follows on the line is passed over.
        t.gearCount = std::min(gears, kTrafficMaxGears);
        // The line holds two ratios more than it has gears, so 4 gears take 6 values.
        for (int32_t i = 0; i < t.gearCount + 2; ++i)
            if (!need(t.gearRatios[i])) return false;
        return true;
    }
    if (std::strcmp(key, "GRIP") == 0) {
        float ignored;
        if (!need(ignored) || !need(ignored) || !need(t.mass)) return false;
        t.fixedFactor = 1.0f;
        return true;
    }
    if (std::strcmp(key, "LITS") == 0) return needVec(t.tailLight) && needVec(t.headLight);
    if (std::strcmp(key, "SOUN") == 0) {
        if (!need(t.engineRefRpm)) return false;
        CopyName(t.engineSoundName, sizeof t.engineSoundName, Token(r) ? r.token : "nixlalla");
        return true;
    }
    if (std::strcmp(key, "VCAM") == 0) return need(t.cameraValues[0]) && need(t.cameraValues[1]);
    // Accepted without looking at its values; otherwise the keyword would fall through to the
    // failure at the end.
    if (std::strcmp(key, "KLAS") == 0) return true;
    if (std::strcmp(key, "TOPS") == 0) {
        float kmh;
        if (!need(kmh)) return false;
        float v = kmh * 0.2777778f;
        // Decided on the file's speed, before the random factor: 80 km/h is 22.2 m/s and counts as
        // slow whatever is drawn. The factor then runs from 0.8 to 1.199, so 100 km/h (27.8 m/s)
        // ends between about 22.2 and 33.3, and two reads of one file can differ.
        t.slowVehicle = v < 22.5f ? 1 : 0;
        v *= 0.8f + 0.001f * static_cast<float>(NextRandom() % 400);
        t.topSpeed = v;
        return true;
    }
    if (std::strcmp(key, "BLINK") == 0) {
        t.indicatorPeriod = Token(r) ? TextReader::TokenFloat(&r) : 1.0f;
        // Written as a negated comparison so that a NaN also falls back to 1, along with zero and
        // negative periods.
        if (!(t.indicatorPeriod > 0.0f)) t.indicatorPeriod = 1.0f;
        return true;
    }
    if (std::strcmp(key, "TRAILER") == 0) {
        struct Pair {
            int32_t weight;
            std::string name;
        };
        std::vector<Pair> pairs;
        int64_t sum = 0;
        while (Token(r)) {
            const int32_t w = TextReader::TokenInt(&r);
            // A weight without a name ends the list and does not count towards the sum.
            if (!Token(r)) break;
            pairs.push_back({w, r.token});
            sum += w;
        }
        t.trailerName[0] = 0;
        if (sum > 0) {
            const int64_t pick = (NextRandom() / 3) % sum;
            int64_t running = 0;
            for (size_t i = 0; i < pairs.size(); ++i) {
                running += pairs[i].weight;
                // The first pair means no trailer: its name is ignored and trailerName stays
                // empty. With weights 3, 1, 1 the pick is 0 to 4; 0 to 2 give none, 3 the second
                // pair and 4 the third. The strict comparison keeps a pair of weight 0 from being
                // chosen.
                if (running > pick) {
                    if (i > 0) CopyName(t.trailerName, sizeof t.trailerName, pairs[i].name.c_str());
                    break;
                }
            }
        }
        return true;
    }
    return false;  // not a keyword of the file
}

}  // namespace

bool ReadTrafficVehicleFileAt(const char* path, const char* typeName, TrafficVehicleType& type) {
    TextReader r;
    if (!TextReader::Open(&r, path)) return false;
    // Quotes carry no meaning in this file: they are dropped before anything is read.
    char* w = r.text;
    // Compacts the text in place; the write position never overtakes the read position.
    for (const char* p = r.text; *p != 0; ++p)
        if (*p != '"') *w++ = *p;
    *w = 0;

    if (!TextReader::NextLine(&r) || r.line[0] != '!') return false;
    // Steps over the '!' so that the type name is the first token. It is compared without regard
    // to case and kept in the file's spelling.
    r.tokenCursor = r.line + 1;
    TextReader::NextToken(&r);
    if (strcasecmp(r.token, typeName) != 0) return false;
    CopyName(type.typeName, sizeof type.typeName, r.token);

    // Defaults for what the file may leave out, needed because the caller's record may hold older
    // values. Fields not set here or by a section keep what the caller passed in.
    type.trailerName[0] = 0;
    type.slowVehicle = 0;
    type.indicatorPeriod = 1.0f;
    type.frontWheelHeight = type.rearWheelHeight = 0.0f;
    if (type.engineSoundName[0] == 0) CopyName(type.engineSoundName, sizeof type.engineSoundName, "nixlalla");

    while (TextReader::NextLine(&r)) {
        if (r.line[0] != '#') return false;
        char key[16];
        CopyName(key, sizeof key, r.line + 1);
        // A keyword of 16 or more characters was cut by the copy and is refused rather than
        // matched in its short form.
        if (std::strlen(r.line + 1) >= sizeof key) return false;
        if (!TextReader::NextLine(&r)) return false;  // a keyword needs its value line
        if (!ReadSection(r, key, type)) return false;
    }
    type.massShare = 0.55f;
    // Only known after all sections are read, since it depends on the trailer that was drawn.
    type.rampTrailer = std::strcmp(type.trailerName, "aufl_schanze") == 0 ? 1 : 0;
    return true;
}

// ---- writers ----

namespace {

// Rounds to three decimals: 2.5 gives "2.5", 3 gives "3.0" and 0.0004 gives "0.0".
std::string Num(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.3f", static_cast<double>(v));
    // Trim trailing zeros, keep at least one digit after the point.
    std::string s = b;
    while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

std::string Vec(const Vec3& v) { return Num(v.x) + ", " + Num(v.y) + ", " + Num(v.z); }

}  // namespace

// Distances are written in the file's scale, before the reader's factor of ten. A negative density
// is left out, and the reader then keeps the percentage it has.
std::string StreetListText(const StreetListHeader& h, const std::vector<StreetListLine>& lines) {
    std::string s = "; capacity, view distance, entries, (unused), near distance, flags, density\r\n";
    s += std::to_string(h.capacity) + ", " + Num(h.viewDistance) + ", " + std::to_string(lines.size()) + ", 0, " +
         Num(h.nearDistance) + ", 0";
    if (h.densityPercent >= 0) s += ", " + std::to_string(h.densityPercent);
    s += "\r\n; type, speed factor, (unused), (unused), max count, horn, siren, siren flag\r\n";
    for (const StreetListLine& l : lines) {
        s += l.typeName + ", " + Num(l.speedFactor) + ", 1.0, 0, " + std::to_string(l.maxCount);
        if (!l.hornName.empty() || !l.sirenName.empty()) s += ", " + l.hornName;
        if (!l.sirenName.empty()) s += ", " + l.sirenName + ", " + std::to_string(l.sirenFlag);
        s += "\r\n";
    }
    return s;
}

// The spec holds file values, not loaded ones: a torque curve taken from a loaded type would get
// the braking share twice, and its top speed is in m/s with the random factor already in it.
std::string TrafficVehicleFileText(const TrafficVehicleSpec& v) {
    std::string s = "!" + v.typeName + "\r\n";
    s += "#REIF\r\n" + Num(v.frontHalfTrack) + ", " + Num(v.rearHalfTrack) + ", " + Num(v.frontAxle) + ", " +
         Num(v.rearAxle) + ", " + Num(v.wheelRadius) + ", 0, 0, 0, 0, 0\r\n";
    s += "#NMKU\r\n";
    for (size_t i = 0; i < v.torqueCurve.size(); ++i) s += (i ? ", " : "") + Num(v.torqueCurve[i]);
    s += "\r\n";
    // Fewer than two ratios cannot form a valid line, so the section is left out; six ratios are
    // written as 4 gears.
    if (v.gearRatios.size() >= 2) {
        // The reader keeps at most kTrafficMaxGears gears and reads only their ratios.
        const size_t gears = std::min(v.gearRatios.size() - 2, static_cast<size_t>(kTrafficMaxGears));
        s += "#GETR\r\n0, " + std::to_string(gears);
        for (size_t i = 0; i < gears + 2; ++i) s += ", " + Num(v.gearRatios[i]);
        s += "\r\n";
    }
    s += "#GRIP\r\n1.0, 1.0, " + Num(v.mass) + "\r\n";
    s += "#LITS\r\n" + Vec(v.tailLight) + ", " + Vec(v.headLight) + "\r\n";
    s += "#SOUN\r\n" + Num(v.engineRefRpm) + (v.engineSound.empty() ? "" : ", " + v.engineSound) + "\r\n";
    s += "#VCAM\r\n" + Num(v.cameraValues[0]) + ", " + Num(v.cameraValues[1]) + "\r\n";
    s += "#TOPS\r\n" + Num(v.topSpeedKmh) + "\r\n";
    // Without this section the reader uses a period of 1.
    if (v.indicatorPeriod > 0.0f) s += "#BLINK\r\n" + Num(v.indicatorPeriod) + "\r\n";
    if (!v.trailers.empty()) {
        s += "#TRAILER\r\n";
        for (size_t i = 0; i < v.trailers.size(); ++i)
            s += (i ? ", " : "") + std::to_string(v.trailers[i].first) + ", " + v.trailers[i].second;
        s += "\r\n";
    }
    return s;
}
