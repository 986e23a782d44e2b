// The demo models with their material files and textures: the demo car (a body with cabin, glass
// and lamps, four wheels with tyres and rims), the scenery objects (a pylon, a crate, a house with a
// gable roof), a plain sky dome with its cloud picture, the debris pieces and the object values. Sizes are file units
// (ten to a metre); y is up and the car points along +z.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MkData.h"
#include "render/Ptx.h"
#include "core/MathLib.h"
#include "world/MaterialFile.h"
#include "world/MoxFormat.h"
#include "world/SkyDome.h"

namespace {

constexpr float kPi = 3.14159265f;

struct Material {
    int32_t diffuse;
    uint8_t shaderByte = 0;
    uint8_t blendClass = kBlendOpaque;
    uint8_t flagBits = 0;
    const char* texture = "";
    int16_t alpha = 0;
    int32_t specular = 0x808080;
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
        mm.ambient = m.diffuse;
        mm.specular = m.specular;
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

// Pictures: small procedural textures written as PTX files.
using Picture = std::vector<uint32_t>;

uint32_t Shade(uint32_t argb, float k) {
    auto ch = [&](int s) { return static_cast<uint32_t>(std::min(255.0f, ((argb >> s) & 255u) * k)) << s; };
    return (argb & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

Picture Planks(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const bool gap = (y % (n / 4)) == 0 || x < 2 || x >= n - 2;
            const float grain = 0.85f + 0.15f * std::sin(static_cast<float>(x) * 0.7f + static_cast<float>(y / (n / 4)) * 2.0f);
            px[y * n + x] = gap ? 0xFF3A2A18u : Shade(0xFFB08850u, grain);
        }
    return px;
}

Picture Tiles(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t row = y / 8;
            const bool edge = (y % 8) == 7 || ((x + row * 4) % 8) == 0;
            px[y * n + x] = edge ? 0xFF5A1E14u : Shade(0xFFB0402Au, 0.9f + 0.1f * static_cast<float>((x * 7 + y * 3) % 5) / 4.0f);
        }
    return px;
}

Picture Plaster(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) px[y * n + x] = Shade(0xFFE8DCC0u, 0.92f + 0.08f * static_cast<float>((x * 13 + y * 29) % 7) / 6.0f);
    return px;
}

// The tyre's side wall: dark rubber with a lighter lettering ring.
Picture TyreWall(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            px[y * n + x] = (r > 0.36f && r < 0.40f && (static_cast<int>(std::atan2(dy, dx) * 20) & 1)) ? 0xFF707070u : 0xFF1C1C1Cu;
        }
    return px;
}

// Sky from the top (v = 0) to the horizon (v = 0.8): deep blue to pale, with soft clouds.
Picture Clouds(uint32_t n) {
    Picture px(static_cast<size_t>(n) * n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const float v = static_cast<float>(y) / n, u = static_cast<float>(x) / n;
            const float t = std::min(1.0f, v / 0.8f);
            const float cloud = std::max(0.0f, std::sin(u * 2 * kPi * 3.0f) * std::sin(v * kPi * 5.0f) - 0.3f) * 1.4f;
            const float r = 60 + 140 * t, g = 110 + 110 * t, b = 200 + 40 * t;
            auto mix = [&](float c) { return static_cast<uint32_t>(std::min(255.0f, c + (245 - c) * std::min(cloud, 1.0f))); };
            px[y * n + x] = 0xFF000000u | (mix(r) << 16) | (mix(g) << 8) | mix(b);
        }
    return px;
}

bool WritePicture(const std::string& dir, const std::string& path, uint32_t n, const Picture& px) {
    const std::string file = BuildPtxFromArgb(n, n, px, 0);
    return mkdata::WriteBytes(dir, path, file.data(), file.size());
}

bool WriteCar(const std::string& dir) {
    ModelBuilder b;
    const int32_t paint = b.AddMaterial({0xC01818, 0, kBlendOpaque, kMatFlagPainted, "", 0, 0xFFFFFF});
    const int32_t trim = b.AddMaterial({0x202020});
    const int32_t glass = b.AddMaterial({0x203040, 0, kBlendBlended, 0, "", 45, 0xFFFFFF});
    const int32_t lamp = b.AddMaterial({0xFFFFE0});
    const int32_t rear = b.AddMaterial({0xD00000});

    // Lower body: the hood slopes down towards the nose, the boot a little towards the tail.
    b.BeginPart(paint);
    const Vec3 body[8] = {{-9, 2, -22}, {9, 2, -22}, {9, 2, 22}, {-9, 2, 22}, {-9, 8, -21}, {9, 8, -21}, {8.5f, 7, 21}, {-8.5f, 7, 21}};
    b.Hexahedron(body);
    // Cabin: narrower at the roof, the windscreen and rear window raked.
    const Vec3 cabin[8] = {{-8, 8, -12}, {8, 8, -12}, {8, 8, 8}, {-8, 8, 8}, {-6.5f, 13, -8}, {6.5f, 13, -8}, {6.5f, 13, 3}, {-6.5f, 13, 3}};
    b.Hexahedron(cabin);
    b.EndPart();
    b.BeginPart(trim);
    b.Box({0, 3, 22.3f}, {17, 2, 0.8f});   // front bumper
    b.Box({0, 3, -22.3f}, {17, 2, 0.8f});  // rear bumper
    const int32_t trimPart = b.EndPart();
    b.BeginPart(glass);
    b.Face({{-7.9f, 8.2f, 8.1f}, {7.9f, 8.2f, 8.1f}, {6.4f, 12.8f, 3.1f}, {-6.4f, 12.8f, 3.1f}}, {0, 0.7f, 0.7f});       // windscreen
    b.Face({{-7.9f, 8.2f, -12.1f}, {7.9f, 8.2f, -12.1f}, {6.4f, 12.8f, -8.1f}, {-6.4f, 12.8f, -8.1f}}, {0, 0.7f, -0.7f});  // rear
    b.Face({{8.05f, 8.5f, -11}, {8.05f, 8.5f, 7}, {6.6f, 12.6f, 2.5f}, {6.6f, 12.6f, -7.5f}}, {1, 0.3f, 0});
    b.Face({{-8.05f, 8.5f, -11}, {-8.05f, 8.5f, 7}, {-6.6f, 12.6f, 2.5f}, {-6.6f, 12.6f, -7.5f}}, {-1, 0.3f, 0});
    const int32_t glassPart = b.EndPart();
    b.BeginPart(lamp);
    b.Box({-6, 6, 21.4f}, {3, 1.2f, 0.6f});
    b.Box({6, 6, 21.4f}, {3, 1.2f, 0.6f});
    const int32_t lampPart = b.EndPart();
    b.BeginPart(rear);
    b.Box({-6.5f, 6.5f, -21.6f}, {3, 1.2f, 0.6f});
    b.Box({6.5f, 6.5f, -21.6f}, {3, 1.2f, 0.6f});
    b.EndPart();
    const int32_t root = b.AddNode("Body", 0, trimPart + 1, {0, 0, 0});
    const int32_t windows = b.AddNode("Windows", glassPart, 1, {0, 0, 0});
    const int32_t lights = b.AddNode("Lights", lampPart, 2, {0, 0, 0});
    b.Link(root, windows);
    b.Link(root, lights);
    b.AddPoint(7, {-6, 6, 22}, 4.0f, 0xFFFFF8E0u, lights);
    b.AddPoint(7, {6, 6, 22}, 4.0f, 0xFFFFF8E0u, lights);
    b.AddPoint(7, {-6.5f, 6.5f, -22}, 2.5f, 0xFFFF2000u, lights);
    b.AddPoint(7, {6.5f, 6.5f, -22}, 2.5f, 0xFFFF2000u, lights);
    if (!b.Write(dir, "Autos\\Demo\\Demo.mox")) return false;

    // The wheels: a tyre (tread band and side walls) and a five-spoke rim, the axle along x.
    const char* wheels[4] = {"Autos\\Demo\\Demo_r_vl.mox", "Autos\\Demo\\Demo_r_vr.mox", "Autos\\Demo\\Demo_r_hl.mox",
                             "Autos\\Demo\\Demo_r_hr.mox"};
    for (int w = 0; w < 4; ++w) {
        const float side = (w % 2 == 0) ? -1.0f : 1.0f;  // the outer face points away from the car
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
        if (!wb.Write(dir, wheels[w])) return false;
    }
    return WritePicture(dir, "Autos\\Demo\\Textures\\reifen_seite1.PTX", 64, TyreWall(64));
}

bool WriteScenery(const std::string& dir) {
    const std::string objects = "Scenarios\\Demo\\V1\\Objects\\";
    {  // Pylon: an orange cone with a white band on a square foot.
        ModelBuilder b;
        const int32_t orange = b.AddMaterial({0xFF6A00});
        const int32_t white = b.AddMaterial({0xF4F4F4});
        const int32_t black = b.AddMaterial({0x181818});
        b.BeginPart(black);
        b.Box({0, 0.25f, 0}, {3.6f, 0.5f, 3.6f});
        b.EndPart();
        b.BeginPart(orange);
        b.FrustumY(0.5f, 2.2f, 1.6f, 1.05f, 16);
        b.FrustumY(3.3f, 5.0f, 0.75f, 0.3f, 16);
        b.EndPart();
        b.BeginPart(white);
        b.FrustumY(2.2f, 3.3f, 1.05f, 0.75f, 16);
        b.EndPart();
        b.AddNode("Pylon", 0, 3, {0, 0, 0});
        if (!b.Write(dir, objects + "Pylon.mox")) return false;
    }
    {  // Crate: a plank box with darker corner posts.
        ModelBuilder b;
        const int32_t wood = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "planks.tga"});
        const int32_t post = b.AddMaterial({0x4A3420});
        b.BeginPart(wood);
        b.Box({0, 5, 0}, {10, 10, 10});
        b.EndPart();
        b.BeginPart(post);
        for (int i = 0; i < 4; ++i) b.Box({(i & 1) ? 4.8f : -4.8f, 5, (i & 2) ? 4.8f : -4.8f}, {0.8f, 10.2f, 0.8f});
        b.EndPart();
        b.AddNode("Crate", 0, 2, {0, 0, 0});
        if (!b.Write(dir, objects + "Crate.mox")) return false;
    }
    {  // House: plastered walls, a tiled gable roof, a door and four windows; a chimney on the roof.
        ModelBuilder b;
        const int32_t wall = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "plaster.tga"});
        const int32_t roof = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "rooftiles.tga"});
        const int32_t door = b.AddMaterial({0x5A3418});
        const int32_t window = b.AddMaterial({0x304860, 0, kBlendOpaque, 0, "", 0, 0xFFFFFF});
        b.BeginPart(wall);
        b.Box({0, 15, 0}, {60, 30, 40});
        // Gable ends.
        b.Face({{-30, 30, -20}, {-30, 30, 20}, {-30, 45, 0}}, {-1, 0, 0});
        b.Face({{30, 30, -20}, {30, 30, 20}, {30, 45, 0}}, {1, 0, 0});
        b.Box({15, 47, 8}, {5, 14, 5});  // chimney
        b.EndPart();
        b.BeginPart(roof);
        b.Face({{-32, 29, -22}, {32, 29, -22}, {32, 45.5f, 0}, {-32, 45.5f, 0}}, {0, 0.8f, -0.6f});
        b.Face({{-32, 29, 22}, {32, 29, 22}, {32, 45.5f, 0}, {-32, 45.5f, 0}}, {0, 0.8f, 0.6f});
        b.EndPart();
        b.BeginPart(door);
        b.Face({{-4, 0, 20.1f}, {4, 0, 20.1f}, {4, 18, 20.1f}, {-4, 18, 20.1f}}, {0, 0, 1});
        b.EndPart();
        b.BeginPart(window);
        for (float x : {-20.0f, -12.0f, 12.0f, 20.0f})
            b.Face({{x - 3, 12, 20.1f}, {x + 3, 12, 20.1f}, {x + 3, 20, 20.1f}, {x - 3, 20, 20.1f}}, {0, 0, 1});
        for (float x : {-15.0f, 15.0f})
            b.Face({{x - 3, 12, -20.1f}, {x + 3, 12, -20.1f}, {x + 3, 20, -20.1f}, {x - 3, 20, -20.1f}}, {0, 0, -1});
        b.EndPart();
        b.AddNode("House", 0, 4, {0, 0, 0});
        if (!b.Write(dir, objects + "House.mox")) return false;
    }
    const std::string textures = "Scenarios\\Demo\\V1\\Objects\\";
    return WritePicture(dir, textures + "planks.PTX", 64, Planks(64)) && WritePicture(dir, textures + "plaster.PTX", 64, Plaster(64)) &&
           WritePicture(dir, textures + "rooftiles.PTX", 64, Tiles(64));
}

// The sky: the cloud picture the dome of the world drawing shows, and the same dome as a model
// (no trees on its horizon) for views that draw the sky as an object.
bool WriteSky(const std::string& dir) {
    if (!WritePicture(dir, "Scenarios\\Demo\\V1\\Clouds\\hemispherical_001.PTX", 128, Clouds(128))) return false;
    SkyVertex verts[kSkyDomeVertices];
    uint16_t idx[kSkyDomeTriangles * 3];
    BuildSkyDomeGeometry(verts, idx);
    ModelBuilder b;
    const int32_t sky = b.AddMaterial({0xFFFFFF, 1, kBlendOpaque, 0, "hemispherical_001.tga"});
    b.BeginPart(sky);
    for (const SkyVertex& v : verts) {
        const Vec3 p{v.x, v.y, v.z};
        b.Vertex(p * (1.0f / 16.0f), p * (-1.0f / kSkyDomeRadius), v.u, v.v);
    }
    // Seen from inside: keep the winding that faces the centre.
    for (int32_t t = 0; t < kSkyDomeTriangles; ++t) {
        const Vec3 n = Vec3{verts[idx[t * 3]].x, verts[idx[t * 3]].y, verts[idx[t * 3]].z} * -1.0f;
        b.Triangle(idx[t * 3], idx[t * 3 + 1], idx[t * 3 + 2], n);
    }
    b.EndPart();
    b.AddNode("Sky", 0, 1, {0, 0, 0});
    return b.Write(dir, "Scenarios\\Demo\\V1\\Clouds\\SkyDome.mox");
}

// Debris: twelve shards, each its own node placed around the origin; the node's offset is the
// shard's launch direction and its turn the spin it flies with.
bool WriteDebris(const std::string& dir) {
    ModelBuilder b(kMoxVersionNodes);
    b.AddMaterial({0x6A6A70, 0, kBlendOpaque, 0, "", 0, 0xC0C0C0});
    for (int i = 0; i < 12; ++i) {
        const float a = 2 * kPi * i / 12;
        const float s = 0.6f + 0.25f * static_cast<float>(i % 3);
        // The vertices stand where the shard starts: 20 times its launch offset out from the centre.
        const Vec3 offset{0.25f * std::cos(a), 0.3f + 0.05f * (i % 4), 0.25f * std::sin(a)};
        b.BeginPart(0);
        Vec3 c[8] = {{-s, -0.2f, -s}, {s, -0.2f, -0.6f * s}, {0.7f * s, -0.2f, s}, {-0.8f * s, -0.2f, 0.5f * s},
                     {-0.5f * s, 0.2f, -0.4f * s}, {0.4f * s, 0.2f, -0.3f * s}, {0.3f * s, 0.2f, 0.5f * s}, {-0.4f * s, 0.2f, 0.2f * s}};
        for (Vec3& v : c) v += offset * 20.0f;
        b.Hexahedron(c);
        const int32_t part = b.EndPart();
        const int32_t node = b.AddNode("Shard", part, 1, offset);
        // A small turn about a tilted axis gives each shard its spin.
        const float t = 0.3f + 0.1f * (i % 5);
        float* m = b.mox().nodes[static_cast<size_t>(node)].matrix;
        m[0] = std::cos(t), m[1] = std::sin(t), m[4] = -std::sin(t), m[5] = std::cos(t);
        if (i > 0) b.mox().nodes[static_cast<size_t>(i - 1)].nextSibling = static_cast<int16_t>(node);
    }
    return b.Write(dir, "stdstuff\\truemmer.mox");
}

bool WriteModelContent(const std::string& dir) {
    for (const char* folder : {"Autos", "Autos\\Demo", "Autos\\Demo\\Textures", "Scenarios", "Scenarios\\Demo", "Scenarios\\Demo\\V1",
                               "Scenarios\\Demo\\V1\\Objects", "Scenarios\\Demo\\V1\\Clouds", "stdstuff"})
        if (!mkdata::MakeDir(dir, folder)) return false;
    // The points a car earns for knocking an object over, by model name (the chunk runs as Lua source).
    const char* values = "-- points per knocked-over object, by model file name\nPylon = 10\nCrate = 25\n";
    return WriteCar(dir) && WriteScenery(dir) && WriteSky(dir) && WriteDebris(dir) &&
           mkdata::WriteText(dir, "stdstuff\\ObjValues.lc", values);
}

}  // namespace

MKDATA_WRITER(models, WriteModelContent);
