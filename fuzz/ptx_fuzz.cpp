// PTX textures (and the environment cross image read beside them) from arbitrary bytes: the loaders
// must refuse what does not fit the texture, never read or write past it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Platform/gfx/Gfx.h"
#include "render/Renderer.h"
#include "render/Texture.h"

namespace {

std::string gFile;

bool Setup() {
    const char* dir = fuzzsupport::TempFolderName();
    if (dir[0] == 0 || chdir(dir) != 0) return false;
    gFile = "input.PTX";
    gD3D = Gfx::CreateSystem(32, Gfx::Backend::Null);
    Gfx::System* sys = gD3D;
    Gfx::PresentParams pp{};
    pp.backBufferWidth = 64;
    pp.backBufferHeight = 64;
    pp.windowed = 1;
    if (sys->CreateDevice(0, 1, nullptr, Gfx::kCreateMultithreaded, pp, &gRenderDevice) != Gfx::kOk) return false;
    gRenderDevice->CreateCubeTexture(64, 1, 0, Gfx::kFmtA8R8G8B8, Gfx::kPoolManaged, &gEnvCrossCube);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = Setup();
    if (!ready || size < 1) return 0;
    FILE* f = std::fopen(gFile.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    // The first byte picks the loader and the size limit, so skipped levels are reached too.
    const int32_t limits[4] = {8192, 512, 16, 1};
    gTextureSizeLimit = limits[data[0] & 3];
    if (data[0] & 0x80) {
        LoadCubeCrossTga(gFile.c_str());
    } else {
        uint32_t value = 0;
        Gfx::Texture* t = LoadPtx(gFile.c_str(), &value);
        if (t) {
            Gfx::BaseTexture* b = t;
            ReleaseTexture(b);
        }
        int32_t w, h;
        ReadPtxSize(gFile.c_str(), w, h);
    }
    return 0;
}
