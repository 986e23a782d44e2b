// Material files from arbitrary text, read for a fixed model with three materials the ways the game
// reads them (a colour set, a random colour set, a vinyl), with the textures they name resolved:
// names must stay in their fields and below the data folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Platform/gfx/Gfx.h"
#include "core/Log.h"
#include "render/Ptx.h"
#include "render/Renderer.h"
#include "world/ModelDraw.h"
#include "world/ModelStore.h"

namespace {

// Setup runs once: it creates a null render device, a few small textures and a model of three
// triangles, each with its own material. Each run writes the input next to that model as its
// material file and loads the model twice, with load options taken from the input's length. It
// then paints the first copy, builds the constants of its materials and frees both. A failed setup
// makes every run return at once.
bool Setup() {
    LogSetStderrLevel(LogLevel::Off);
    const std::string dir = fuzzsupport::TempFolder();
    if (dir.empty() || chdir(dir.c_str()) != 0) return false;
    gD3D = Gfx::CreateSystem(32, Gfx::Backend::Null);
    Gfx::System* sys = gD3D;
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    pp.windowed = 1;
    if (!sys || sys->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice) != Gfx::kOk) return false;
    // The parent folder comes first, because mkdir does not create missing parents.
    mkdir("tex", 0700);
    mkdir("tex/Vinyls", 0700);
    const std::string tex = BuildPtxFromArgb(4, 4, std::vector<uint32_t>(16, 0xFF808080u), 1);
    // With these files in place, a material that names one of them gets as far as loading a real
    // texture.
    for (const char* name : {"tex/a.PTX", "tex/b.PTX", "tex/Vinyls/V1.PTX"})
        fuzzsupport::WriteAll(name, reinterpret_cast<const uint8_t*>(tex.data()), tex.size());
    MoxFile m;
    m.version = kMoxVersionNodes;
    m.materialIds = {1, 2, 3};
    for (int p = 0; p < 3; ++p) {
        for (int v = 0; v < 3; ++v) {
            MoxVertex x{};
            x.position[0] = static_cast<float>(v);
            x.position[1] = static_cast<float>(p);
            x.uv[0] = 0.5f;
            m.vertices.push_back(x);
            m.indices.push_back(static_cast<uint32_t>(p * 3 + v));
        }
        // Part p covers one triangle and its own three vertices; for p = 2 the entry is {2, 0, 2,
        // 1, 6, 8}, ending with its first and last vertex.
        m.parts.push_back({p, 0, p, 1, p * 3, p * 3 + 2});
    }
    MoxNode n = MakeMoxNode("Body");
    // The single node takes in all three parts.
    n.partCount = 3;
    m.nodes.push_back(n);
    const std::string bytes = EncodeMox(m);
    return fuzzsupport::WriteAll("m.mox", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready || !fuzzsupport::WriteAll("m.MTL", data, size)) return 0;
    // The options come from the length, so that every byte stays material text. A length of 35
    // gives parameter 0, the flag set and vinyl 1; across lengths the parameter runs from -1 to
    // 15.
    gModelLoadParam = static_cast<int32_t>(size % 17) - 1;
    gModelLoadFlag = (size & 1) != 0;
    gModelVinylIndex = (size & 2) ? 1 : 0;
    std::snprintf(gModelVinylName, sizeof gModelVinylName, "%s", "V1");
    const int32_t a = LoadModel("m.mox", "tex");
    const int32_t b = LoadModel("m.mox", "tex");  // shares what a loaded
    // A negative result means that the load failed, and it must not be used as an index into
    // gModels.
    if (a >= 0) {
        SetModelPaint(a, 0x3366CC, (size & 4) != 0);
        // One block is reused and overwritten for each material, as only the building of the
        // constants is being tried.
        float block[40];
        for (int32_t i = 0; i < gModels[a]->materialCount; ++i) {
            BuildMaterialConstants(gModels[a]->materials[i], true, 0.5f, block);
            (void)DrawBlendClass(gModels[a]->materials[i], 0.5f);
        }
    }
    // Both loads are given back, so that the next run reads its new material file and does not
    // share a model left from this one.
    FreeModel(a);
    FreeModel(b);
    return 0;
}
