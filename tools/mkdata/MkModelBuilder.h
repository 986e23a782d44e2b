// The model writer of the demo content: builds MOX models with their material files part by part, and
// writes small procedural pictures as PTX files. Sizes are file units (ten to a metre); y is up.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MkData.h"
#include "core/MathLib.h"
#include "render/Ptx.h"
#include "world/MaterialFile.h"
#include "world/MoxFormat.h"

namespace mkmodels {

inline constexpr float kPi = 3.14159265f;

struct Material {
    int32_t diffuse;
    uint8_t shaderByte = 0;
    uint8_t blendClass = kBlendOpaque;
    uint8_t flagBits = 0;
    const char* texture = "";
    int16_t alpha = 0;
    int32_t specular = 0x808080;
    int32_t reflect = 0;  // the environment's reflection colour (0: reflects nothing)
};

// Builds one model: parts are filled one at a time (contiguous vertices and triangles), nodes name
// runs of parts. Triangles are wound so that they face along the normal they are given.
class ModelBuilder {
public:
    explicit ModelBuilder(uint32_t version = kMoxVersionPoints) { mox_.version = version; }

    int32_t AddMaterial(const Material& m) {
        MaterialFileEntry e{};
        const int32_t id = 100 + static_cast<int32_t>(entries_.size());
        InitModelMaterial(e.material, id, "");
        ModelMaterial& mm = e.material;
        mm.diffuse = m.diffuse;
        // A paint's ambient colour stays when the car is painted: neutral, so that any paint keeps its
        // hue in the shade.
        mm.ambient = (m.flagBits & kMatFlagPainted) ? 0xB0B0B0 : m.diffuse;
        mm.specular = m.specular;
        mm.reflect2 = m.reflect;
        mm.shaderByte = m.shaderByte;
        mm.blendClass = m.blendClass;
        mm.flagBits = m.flagBits;
        mm.alpha = m.alpha;
        mm.texFlags[0] = 0x11;  // wrap in u and v
        mm.texScaleU = mm.texScaleV = 1.0f;
        std::snprintf(mm.textureNames[0], sizeof mm.textureNames[0], "%s", m.texture);
        entries_.push_back(e);
        mox_.materialIds.push_back(id);
        return static_cast<int32_t>(entries_.size()) - 1;
    }

    void BeginPart(int32_t material) {
        part_ = {material, 0, static_cast<int32_t>(mox_.indices.size() / 3), 0, static_cast<int32_t>(mox_.vertices.size()), 0};
    }
    int32_t EndPart() {
        part_.triangleCount = static_cast<int32_t>(mox_.indices.size() / 3) - part_.firstTriangle;
        part_.lastVertex = static_cast<int32_t>(mox_.vertices.size()) - 1;
        mox_.parts.push_back(part_);
        return static_cast<int32_t>(mox_.parts.size()) - 1;
    }

    uint32_t Vertex(Vec3 p, Vec3 n, float u, float v) {
        MoxVertex x{};
        x.position[0] = p.x, x.position[1] = p.y, x.position[2] = p.z;
        x.normal[0] = n.x, x.normal[1] = n.y, x.normal[2] = n.z;
        x.uv[0] = u, x.uv[1] = v;
        mox_.vertices.push_back(x);
        return static_cast<uint32_t>(mox_.vertices.size() - 1);
    }

    // A flat polygon (convex, corners in order) facing along n.
    void Face(const std::vector<Vec3>& corners, Vec3 n, float uvScale = 0.1f) {
        const Vec3 ax = std::fabs(n.y) > 0.7f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 tu = Normal(Cross(ax, n)), tv = Cross(n, tu);
        std::vector<uint32_t> ids;
        for (const Vec3& c : corners) ids.push_back(Vertex(c, n, Dot(c, tu) * uvScale, Dot(c, tv) * uvScale));
        for (size_t i = 1; i + 1 < ids.size(); ++i) Triangle(ids[0], ids[i], ids[i + 1], n);
    }

    void Triangle(uint32_t a, uint32_t b, uint32_t c, Vec3 n) {
        const Vec3 pa = Pos(a), pb = Pos(b), pc = Pos(c);
        // Front faces run clockwise on screen, where the cross product of the edges faces the viewer.
        if (Dot(Cross(pb - pa, pc - pa), n) < 0) std::swap(b, c);
        mox_.indices.insert(mox_.indices.end(), {a, b, c});
    }

    // A box given by its eight corners: bottom four then top four, each ring x-z counter-clockwise
    // seen from above starting at (-x, -z).
    void Hexahedron(const Vec3 c[8]) {
        Vec3 centre{0, 0, 0};
        for (int i = 0; i < 8; ++i) centre += c[i] * 0.125f;
        const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (const auto& f : faces) {
            std::vector<Vec3> q = {c[f[0]], c[f[1]], c[f[2]], c[f[3]]};
            const Vec3 mid = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
            Vec3 n = Normal(Cross(q[1] - q[0], q[2] - q[0]));
            if (Dot(n, mid - centre) < 0) n = n * -1.0f;
            Face(q, n);
        }
    }

    // A four-cornered panel (corners in order round it) facing along n, cut into a grid of cells about
    // `cell` units across that share their corners: a body panel that can take a dent anywhere, not
    // only at its corners.
    void Panel(const Vec3 q[4], Vec3 n, float cell, float uvScale = 0.1f) {
        const int nu = std::max(1, static_cast<int>(std::ceil(std::max(Length(q[1] - q[0]), Length(q[2] - q[3])) / cell)));
        const int nv = std::max(1, static_cast<int>(std::ceil(std::max(Length(q[3] - q[0]), Length(q[2] - q[1])) / cell)));
        const Vec3 ax = std::fabs(n.y) > 0.7f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        const Vec3 tu = Normal(Cross(ax, n)), tv = Cross(n, tu);
        const uint32_t first = static_cast<uint32_t>(mox_.vertices.size());
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu; ++i) {
                const float s = static_cast<float>(i) / nu, t = static_cast<float>(j) / nv;
                const Vec3 p = (q[0] * (1 - s) + q[1] * s) * (1 - t) + (q[3] * (1 - s) + q[2] * s) * t;
                Vertex(p, n, Dot(p, tu) * uvScale, Dot(p, tv) * uvScale);
            }
        const auto at = [&](int i, int j) { return first + static_cast<uint32_t>(j * (nu + 1) + i); };
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) {
                Triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), n);
                Triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), n);
            }
    }
    // The box of Hexahedron with every face cut into cells of about `cell` units (see Panel).
    void Hexahedron(const Vec3 c[8], float cell) {
        Vec3 centre{0, 0, 0};
        for (int i = 0; i < 8; ++i) centre += c[i] * 0.125f;
        const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (const auto& f : faces) {
            const Vec3 q[4] = {c[f[0]], c[f[1]], c[f[2]], c[f[3]]};
            const Vec3 mid = (q[0] + q[1] + q[2] + q[3]) * 0.25f;
            Vec3 n = Normal(Cross(q[1] - q[0], q[2] - q[0]));
            if (Dot(n, mid - centre) < 0) n = n * -1.0f;
            Panel(q, n, cell);
        }
    }

    void Box(Vec3 centre, Vec3 size) {
        const Vec3 h = size * 0.5f;
        const Vec3 c[8] = {centre + Vec3{-h.x, -h.y, -h.z}, centre + Vec3{h.x, -h.y, -h.z}, centre + Vec3{h.x, -h.y, h.z},
                           centre + Vec3{-h.x, -h.y, h.z},  centre + Vec3{-h.x, h.y, -h.z}, centre + Vec3{h.x, h.y, -h.z},
                           centre + Vec3{h.x, h.y, h.z},    centre + Vec3{-h.x, h.y, h.z}};
        Hexahedron(c);
    }

    // A ring band around the x axis from radius r0 at x0 to r1 at x1, or a cone/frustum along y.
    void BandX(float x0, float x1, float r0, float r1, int sides, float uScale) {
        for (int i = 0; i < sides; ++i) {
            const float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
            const Vec3 d0{0, std::cos(a0), std::sin(a0)}, d1{0, std::cos(a1), std::sin(a1)};
            const float slope = (r0 - r1) / std::max(std::fabs(x1 - x0), 0.01f);
            const Vec3 n = Normal((d0 + d1) * 0.5f + Vec3{x1 > x0 ? slope : -slope, 0, 0});
            const uint32_t a = Vertex(Vec3{x0, 0, 0} + d0 * r0, n, uScale * i, 0);
            const uint32_t b = Vertex(Vec3{x0, 0, 0} + d1 * r0, n, uScale * (i + 1), 0);
            const uint32_t c = Vertex(Vec3{x1, 0, 0} + d1 * r1, n, uScale * (i + 1), 1);
            const uint32_t d = Vertex(Vec3{x1, 0, 0} + d0 * r1, n, uScale * i, 1);
            Triangle(a, b, c, n);
            Triangle(a, c, d, n);
        }
    }
    // A flat annulus at x between r0 and r1 facing along +x or -x.
    void DiscX(float x, float r0, float r1, int sides, float facing) {
        const Vec3 n{facing, 0, 0};
        for (int i = 0; i < sides; ++i) {
            const float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
            const Vec3 d0{0, std::cos(a0), std::sin(a0)}, d1{0, std::cos(a1), std::sin(a1)};
            auto uv = [&](Vec3 p) { return std::pair<float, float>{0.5f + p.y * 0.15f, 0.5f + p.z * 0.15f}; };
            const Vec3 p[4] = {Vec3{x, 0, 0} + d0 * r0, Vec3{x, 0, 0} + d1 * r0, Vec3{x, 0, 0} + d1 * r1, Vec3{x, 0, 0} + d0 * r1};
            uint32_t id[4];
            for (int k = 0; k < 4; ++k) id[k] = Vertex(p[k], n, uv(p[k]).first, uv(p[k]).second);
            if (r0 > 0.0f) Triangle(id[0], id[1], id[2], n);
            Triangle(id[0], id[2], id[3], n);
        }
    }
    void FrustumY(float y0, float y1, float r0, float r1, int sides) {
        for (int i = 0; i < sides; ++i) {
            const float a0 = 2 * kPi * i / sides, a1 = 2 * kPi * (i + 1) / sides;
            const Vec3 d0{std::cos(a0), 0, std::sin(a0)}, d1{std::cos(a1), 0, std::sin(a1)};
            const Vec3 n = Normal((d0 + d1) * 0.5f + Vec3{0, (r0 - r1) / (y1 - y0), 0});
            Face({d0 * r0 + Vec3{0, y0, 0}, d1 * r0 + Vec3{0, y0, 0}, d1 * r1 + Vec3{0, y1, 0}, d0 * r1 + Vec3{0, y1, 0}}, n);
        }
        if (r1 > 0.0f) {
            std::vector<Vec3> top;
            for (int i = 0; i < sides; ++i) top.push_back(Vec3{std::cos(2 * kPi * i / sides) * r1, y1, std::sin(2 * kPi * i / sides) * r1});
            Face(top, {0, 1, 0});
        }
    }

    int32_t AddNode(const char* name, int32_t firstPart, int32_t partCount, Vec3 translation) {
        MoxNode n = MakeMoxNode(name);
        n.firstPart = static_cast<int16_t>(firstPart);
        n.partCount = static_cast<int16_t>(partCount);
        n.matrix[12] = translation.x;
        n.matrix[13] = translation.y;
        n.matrix[14] = translation.z;
        mox_.nodes.push_back(n);
        return static_cast<int32_t>(mox_.nodes.size()) - 1;
    }
    // Links child below parent (appended to the end of the parent's child list).
    void Link(int32_t parent, int32_t child) {
        mox_.nodes[static_cast<size_t>(child)].parent = static_cast<int16_t>(parent);
        int16_t* slot = &mox_.nodes[static_cast<size_t>(parent)].firstChild;
        while (*slot >= 0) slot = &mox_.nodes[static_cast<size_t>(*slot)].nextSibling;
        *slot = static_cast<int16_t>(child);
    }
    void AddPoint(int32_t type, Vec3 at, float size, uint32_t colour, int32_t node, float v1 = 0, float v2 = 0) {
        MoxPoint p{};
        p.type = type;
        p.values[0] = size;
        p.values[1] = v1;
        p.values[2] = v2;
        p.colour = colour;
        p.node = static_cast<int16_t>(node);
        for (int i = 0; i < 4; ++i) p.matrix[i * 5] = 1.0f;
        p.matrix[12] = at.x, p.matrix[13] = at.y, p.matrix[14] = at.z;
        mox_.points.push_back(p);
    }

    bool Write(const std::string& dir, const std::string& path) const {
        const std::string bytes = EncodeMox(mox_);
        std::string mtl = path.substr(0, path.rfind('.')) + ".MTL";
        const std::string text = WriteMaterialFile(entries_);
        return mkdata::WriteBytes(dir, path, bytes.data(), bytes.size()) && mkdata::WriteText(dir, mtl, text);
    }

    MoxFile& mox() { return mox_; }

private:
    static Vec3 Normal(Vec3 v) {
        const float l = Length(v);
        return l > 0 ? v * (1.0f / l) : Vec3{0, 1, 0};
    }
    Vec3 Pos(uint32_t i) const {
        const float* p = mox_.vertices[i].position;
        return {p[0], p[1], p[2]};
    }

    MoxFile mox_;
    std::vector<MaterialFileEntry> entries_;
    MoxPart part_{};
};

using Picture = std::vector<uint32_t>;

inline uint32_t Shade(uint32_t argb, float k) {
    auto ch = [&](int s) { return static_cast<uint32_t>(std::min(255.0f, ((argb >> s) & 255u) * k)) << s; };
    return (argb & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}


// The tyre's side wall: dark rubber with a lighter lettering ring.
inline Picture TyreWall(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            px[y * n + x] = (r > 0.36f && r < 0.40f && (static_cast<int>(std::atan2(dy, dx) * 20) & 1)) ? 0xFF707070u : 0xFF1C1C1Cu;
        }
    return px;
}

inline bool WritePicture(const std::string& dir, const std::string& path, uint32_t n, const Picture& px) {
    const std::string file = BuildPtxFromArgb(n, n, px, 0);
    return mkdata::WriteBytes(dir, path, file.data(), file.size());
}

// A wheel: a tyre (tread band and side walls, texture "reifen_seite1.tga") and a five-spoke rim, the
// axle along x; side -1 for a left wheel, +1 for a right one (the outer face points away from the car).
inline bool WriteWheelModel(const std::string& dir, const std::string& path, float side) {
    ModelBuilder wb;
    const int32_t tyre = wb.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "reifen_seite1.tga", 0, 0x202020});
    const int32_t rim = wb.AddMaterial({0xB8BCC4, 0, kBlendOpaque, 0, "", 0, 0xFFFFFF});
    wb.BeginPart(tyre);
    wb.BandX(-1.1f, 1.1f, 3.3f, 3.3f, 20, 0.25f);
    wb.DiscX(1.1f, 2.2f, 3.3f, 20, 1.0f);
    wb.DiscX(-1.1f, 2.2f, 3.3f, 20, -1.0f);
    wb.EndPart();
    wb.BeginPart(rim);
    wb.BandX(-0.9f, 0.9f, 2.2f, 2.2f, 20, 0.25f);
    wb.DiscX(side * 0.6f, 0.0f, 0.6f, 10, side);  // hub
    for (int s = 0; s < 5; ++s) {
        const float a = 2 * kPi * s / 5;
        const Vec3 dir{0, std::cos(a), std::sin(a)};
        const Vec3 perp{0, -std::sin(a), std::cos(a)};
        const Vec3 c0 = Vec3{side * 0.5f, 0, 0} + perp * 0.3f, c1 = Vec3{side * 0.5f, 0, 0} - perp * 0.3f;
        wb.Face({c0, c1, c1 + dir * 2.1f, c0 + dir * 2.1f}, {side, 0, 0});
    }
    wb.EndPart();
    wb.AddNode("Wheel", 0, 2, {0, 0, 0});
    return wb.Write(dir, path);
}

}  // namespace mkmodels
